#include "outbound/SendPackets.h"

#include <memory>
#include <vector>

#include "foundation/Address.h"
#include "foundation/OutboundFileNames.h"
#include "foundation/Termination.h"
#include "outbound/AnnounceFile.h"
#include "outbound/Bundles.h"
#include "outbound/BusyFlag.h"
#include "outbound/Cleanup.h"
#include "outbound/OutboundNames.h"
#include "outbound/PacketFiles.h"
#include "packet/BadFiles.h"
#include "packet/WorkingPacket.h"
#include "run/Log.h"

namespace {

// A packet taken into work, its node's flag held until it is in place.
struct TakenPacket {
  std::unique_ptr<NodeBusyFlag> busy;
  std::string work;
  std::string target;
  std::int16_t zone = 0, net = 0, node = 0, point = 0;
  std::uint8_t flavour = 0;
  bool ended = false;  // handed over with its end word
};

// Work packets are moved, get their end words, and only then take names a
// mailer reads, with one forcing between each step for all of them: after
// a power loss no mailer sees a packet cut short, and no prepared packet
// has an end word already.
void EndTaken(RunContext& ctx, const std::vector<TakenPacket>& taken) {
  if (taken.empty()) return;
  RequireIo(ctx.files().ForceWrittenFiles());
  bool given = false;
  for (const TakenPacket& t : taken) {
    if (t.ended) continue;
    GiveEndWord(ctx, t.work);
    given = true;
  }
  if (given) RequireIo(ctx.files().ForceWrittenFiles());
}

// PlaceFinishedPacket for a packet EndTaken forced: under whatever name it
// took, only that name is left to force.
bool Place(RunContext& ctx, const TakenPacket& t) {
  std::string placed;
  if (!PlaceFinishedPacket(ctx, t.work, t.target, &placed)) return false;
  ctx.units.AlreadyForced(placed);
  return true;
}

// A waiting packet moved into work under the name it will take in
// `directory`: the node's own name in OMMM mode, else a new packet name.
void TakeWaitingPacket(RunContext& ctx, const WaitingPacket& f, const std::string& directory,
                       const std::string& nodeName, TakenPacket& t, std::vector<TakenPacket>& taken) {
  const bool ommm = ctx.settings.ommmMode;
  std::string stem = ommm ? std::string() : NewPacketStem(ctx, directory, ".PKT");
  t.target = ommm ? directory + nodeName + PacketExtension(t.flavour) : directory + stem + ".PKT";
  LogLine(ctx, 5, "Copying " + f.path);
  LogLine(ctx, 5, " to     " + t.target);
  t.work = MoveIntoWork(ctx, f.path, t.flavour, stem);
  t.ended = f.queued;
  if (!t.work.empty()) taken.push_back(std::move(t));
}

}  // namespace

void SendPreparedPackets(RunContext& ctx) {
  // What the writer holds open is read and moved from here on.
  CloseWorkingPackets(ctx);
  LogLine(ctx, 6, " ");
  RecoverInterruptedPass(ctx);
  if (ctx.settings.pktArchive) {
    ArchivePass(ctx);
  } else {
    PlainPass(ctx);
  }
  PointPass(ctx);
}

void PointPass(RunContext& ctx) {
  const RunSettings& s = ctx.settings;
  std::vector<TakenPacket> taken;
  for (const WaitingPacket& f : WaitingPackets(ctx, true)) {
    TakenPacket t;
    ParseDestinationFileName(f.name, t.zone, t.net, t.node, t.flavour, &t.point);
    std::string directory;
    if (!EnsurePointDirectory(ctx, t.zone, t.net, t.node, directory)) {
      LogLine(ctx, 4, "OutBound Directory Missing or Bad Zone Number");
      RenameBadFile(ctx, "Pkt", f.path);
      continue;
    }
    t.busy = std::make_unique<NodeBusyFlag>(ctx, t.zone, t.net, t.node, t.point);
    if (!t.busy->held()) continue;
    if (FileSizeOf(ctx, f.path) < 0) continue;
    TakeWaitingPacket(ctx, f, directory, NodeName(0, t.point), t, taken);
  }
  EndTaken(ctx, taken);
  for (const TakenPacket& t : taken) {
    if (!s.ommmMode) AnnounceFile(ctx, t.target, t.zone, t.net, t.node, t.flavour, t.point);
    if (!Place(ctx, t)) MoveBack(ctx, t.work, t.flavour);
  }
}

void PlainPass(RunContext& ctx) {
  const RunSettings& s = ctx.settings;
  PlainCleanup(ctx);
  std::vector<TakenPacket> taken;
  for (const WaitingPacket& f : WaitingPackets(ctx, false)) {
    CheckUserBreak(ctx);
    TakenPacket t;
    ParseDestinationFileName(f.name, t.zone, t.net, t.node, t.flavour);
    std::string directory;
    if (!EnsureOutboundDirectory(ctx, t.zone, directory)) {
      LogLine(ctx, 4, "OutBound Directory Missing or Bad Zone Number");
      RenameBadFile(ctx, "Pkt", f.path);
      continue;
    }
    t.busy = std::make_unique<NodeBusyFlag>(ctx, t.zone, t.net, t.node);
    if (!t.busy->held()) continue;
    if (FileSizeOf(ctx, f.path) < 0) continue;  // merged by the cleanup
    TakeWaitingPacket(ctx, f, directory, NodeName(t.net, t.node), t, taken);
  }
  EndTaken(ctx, taken);
  for (const TakenPacket& t : taken) {
    // The cleanup deletes a .PKT that no attach message names: the message
    // is there before the packet.
    if (!s.ommmMode) AnnounceFile(ctx, t.target, t.zone, t.net, t.node, t.flavour);
    if (Place(ctx, t)) {
      ++TotalsFor(ctx.totals, t.zone, t.net, t.node).packets;
    } else {
      MoveBack(ctx, t.work, t.flavour);
    }
  }
}
