#ifndef VARNO_OUTBOUND_SENDPACKETS_H_
#define VARNO_OUTBOUND_SENDPACKETS_H_

#include "run/RoomMaker.h"
#include "run/RunContext.h"

// Hands the prepared packets in ArchivePath to the mailer: the archive pass
// with PA, else the plain pass (OMMM: into the node's .OUT/.CUT/.HUT; else a
// uniquely named .PKT with a file-attach message). Both begin by taking back
// what a killed pass left and by cleaning the outbound. A node whose busy
// flag another process holds keeps its prepared packets for a later pass.
void SendPreparedPackets(RunContext& ctx);

// The plain pass alone.
void PlainPass(RunContext& ctx);

// The packets of our 4D points, after either pass: plain packets (never
// bundles) in the node's point directory "NNNNnnnn.pnt/", as "0000pppp.OUT"
// (.CUT, .HUT) under OMMM, else a .PKT with a file-attach message naming
// the point; the point's busy flag beside them.
void PointPass(RunContext& ctx);

// The disk-space guard's way to make room.
class OutboundRoomMaker : public RoomMaker {
 public:
  void SendWaitingPackets(RunContext& ctx) override { SendPreparedPackets(ctx); }
};

#endif  // VARNO_OUTBOUND_SENDPACKETS_H_
