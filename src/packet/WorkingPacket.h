#ifndef VARNO_PACKET_WORKINGPACKET_H_
#define VARNO_PACKET_WORKINGPACKET_H_

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/LinkChunk.h"
#include "run/MessageRecord.h"
#include "run/RunContext.h"

// Working packets: one type-2 packet per destination node and flavour in
// ArchivePath, named by DestinationFileName, without the end word (the
// outbound adds it when it finishes the packet).

// One outgoing copy of a message: the record's text, names, date, tail and
// lists, with what a copy for one link or destination sets for itself. The
// record is not changed.
struct MessageCopy {
  const MessageRecord* message = nullptr;
  LinkEntry origin;
  LinkEntry destination;
  std::uint16_t attribute = 0;
  std::string_view tail;
  std::span<const LinkEntry> seenByAdded;  // sorted; merged into the SEEN-BY without repeats
  const LinkEntry* pathAdded = nullptr;    // appended to the PATH
};

// The copy that changes nothing.
MessageCopy CopyOf(const MessageRecord& message);

// Point-net form for the wire: a destination that is a point of ours known
// by one of our point nets becomes pointnet/point, any other destination is
// rewritten by the origin's point net, and then the origin by the
// destination's net as it now stands.
void RewritePointNets(const RunContext& ctx, LinkEntry& origin, LinkEntry& destination);

enum class PacketWrite {
  Written,
  BadDestination,  // zone, net or node outside 0..32767: logged at level 4, nothing written
};

// Appends the copy as one packed message to the working packet of its
// destination: flavour 1 or 9 as given, anything else the default flavour.
// A destination that is one of our points known by its point net goes to
// that net's node. A new packet gets its header, naming the node (point 0),
// in the same write as the message. A failed write cuts the packet back to
// its old length (a packet it created is removed) and then ends the run; the
// disk-space guard may end it at level 3 before.
PacketWrite WriteMessageToPacket(RunContext& ctx, const MessageCopy& copy, std::uint8_t flavour);
inline PacketWrite WriteMessageToPacket(RunContext& ctx, const MessageRecord& message, std::uint8_t flavour) {
  return WriteMessageToPacket(ctx, CopyOf(message), flavour);
}

// Appends the body of a packed message or message file to `out`: AREA line
// for echomail, INTL (for echomail only with `intlForEcho`, toward another
// zone than our first address's), FMPT and TOPT lines, the text, the note
// line with CR LF, the tail, for echomail the SEEN-BY and PATH lines, and one
// NUL. NUL bytes inside text, note line and tail are left out so that the
// body ends at its own NUL.
void AppendMessageBody(RunContext& ctx, const MessageCopy& copy, bool intlForEcho, std::vector<std::uint8_t>& out);

#endif  // VARNO_PACKET_WORKINGPACKET_H_
