#ifndef VARNO_OUTBOUND_BUSYFLAG_H_
#define VARNO_OUTBOUND_BUSYFLAG_H_

#include <cstdint>
#include <string>

#include "run/RunContext.h"

// Holds the binkley-style busy flag "nnnnnnnn.bsy" of one node while its
// outbound files (packets, flow files, bundles, request file) are touched.
// The flag is created exclusively and holds our process id; a flag of a
// process that has ended is taken over (level 4), and so is one without an
// id that was last changed before the machine started (a power loss can
// leave it so: it is never forced). Holding the same node
// twice in one run is counted, not refused. The flag is removed when the
// last holder goes, on every way out.
class NodeBusyFlag {
 public:
  // A point of ours (point not 0) has its flag in its node's point directory.
  NodeBusyFlag(RunContext& ctx, std::int16_t zone, std::int16_t net, std::int16_t node, std::int16_t point = 0);
  ~NodeBusyFlag();
  NodeBusyFlag(const NodeBusyFlag&) = delete;
  NodeBusyFlag& operator=(const NodeBusyFlag&) = delete;

  // False when another process holds the node (logged at level 4) or the
  // flag could not be created; the caller leaves the node alone.
  bool held() const { return held_; }

 private:
  RunContext& ctx_;
  std::string path_;
  bool held_ = false;
};

// Removes the flags in the outbound directories whose process has ended (a
// killed run's, or one whose removal failed) or that were left without an
// id before the machine started, each with a level-4 line; one
// that cannot be removed gets a level-2 line. Flags of points are taken over
// when their point is next sent to.
void RemoveEndedBusyFlags(RunContext& ctx);

#endif  // VARNO_OUTBOUND_BUSYFLAG_H_
