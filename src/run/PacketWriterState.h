#ifndef VARNO_RUN_PACKETWRITERSTATE_H_
#define VARNO_RUN_PACKETWRITERSTATE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/LinkChunk.h"

// The open working packets of a run, as the run sees them: the writer lives
// on the packet floor; whatever else reads, moves or appends to a working
// packet closes them first, so that no stale size is written behind.
class OpenWorkingPackets {
 public:
  virtual ~OpenWorkingPackets() = default;
  virtual void CloseAll() = 0;
};

// Buffers of the working-packet writer and the echomail forwarding, kept for
// the whole run so that a message costs no allocation once they have grown.
struct PacketWriterState {
  std::vector<std::uint8_t> bytes;       // one packed message, built for one write
  std::vector<LinkEntry> seenByAdded;    // own addresses merged into a copy's SEEN-BY
  std::vector<LinkEntry> targets;        // links that get a copy of the message in hand
  std::string tail;                      // a local message's tail with the origin facing one link
  std::string name;                      // the working packet of the copy in hand
};

#endif  // VARNO_RUN_PACKETWRITERSTATE_H_
