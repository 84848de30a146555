#ifndef VARNO_RUN_PACKETWRITERSTATE_H_
#define VARNO_RUN_PACKETWRITERSTATE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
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

// SEEN-BY and PATH lines as made for one copy of the message in hand, with
// what they were made from besides the message's own lists.
struct MadeAddressLines {
  std::int16_t originZone = 0;
  std::int16_t destZone = 0;
  bool toPointNet = false;     // the destination's net is one of our point nets
  std::int16_t destNet = 0;    // compared only when toPointNet
  std::vector<LinkEntry> seenByAdded;
  bool pathAdded = false;
  LinkEntry pathEntry;
  std::vector<std::uint8_t> lines;
};

// The lines made for the copies of one message so far: most links of an
// area get the same lines, which then are made once per message. Valid only
// while the message's lists stay as they are; `used` is set to 0 before the
// message's first copy.
struct AddressLineMemo {
  std::vector<MadeAddressLines> made;
  std::size_t used = 0;
};

// Buffers of the working-packet writer and the echomail forwarding, kept for
// the whole run so that a message costs no allocation once they have grown.
struct PacketWriterState {
  std::vector<std::uint8_t> bytes;       // one packed message, built for one write
  std::vector<LinkEntry> seenByAdded;    // own addresses merged into a copy's SEEN-BY
  std::vector<LinkEntry> targets;        // links that get a copy of the message in hand
  std::string tail;                      // a local message's tail with the origin facing one link
  // Working-packet paths made so far, by flavour (normal, crash, hold) and
  // zone, net, node and point of the packet's node; made for `namesFor`.
  std::unordered_map<std::uint64_t, std::string> names[3];
  std::string namesFor;
  // The screen line of a copy, " (zone:net/node.point)", by link address.
  std::unordered_map<std::uint64_t, std::string> copyLines;
  AddressLineMemo addressLines;          // of the echomail copies of the message in hand
  // Runs before a working packet is handed over for the message in hand:
  // the toss ends its unit there, so that the next one starts with this
  // message. Unset, a hand-over ends nothing.
  std::function<void()> beforeHandOver;
};

#endif  // VARNO_RUN_PACKETWRITERSTATE_H_
