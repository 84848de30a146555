#ifndef VARNO_MESSAGE_MESSAGEBODY_H_
#define VARNO_MESSAGE_MESSAGEBODY_H_

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/LinkChunk.h"
#include "run/MessageRecord.h"
#include "run/PacketWriterState.h"
#include "run/RunContext.h"

// The body of an outgoing copy of the message in hand, as packets and
// message files carry it, and the addresses a copy is written with.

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
  // Lines made for earlier copies of the same message, reused when this
  // copy shows the same; none: made afresh.
  AddressLineMemo* addressLines = nullptr;
};

// The copy that changes nothing.
MessageCopy CopyOf(const MessageRecord& message);

// Point-net form for the wire: a destination that is a point of ours known
// by one of our point nets becomes pointnet/point, any other destination is
// rewritten by the origin's point net, and then the origin by the
// destination's net as it now stands.
void RewritePointNets(const RunSettings& settings, LinkEntry& origin, LinkEntry& destination);
inline void RewritePointNets(const RunContext& ctx, LinkEntry& origin, LinkEntry& destination) {
  RewritePointNets(ctx.settings, origin, destination);
}

// Appends the body of a packed message or message file to `out`: AREA line
// for echomail, INTL (for echomail only with `intlForEcho`, toward another
// zone than our first address's), FMPT and TOPT lines, the text, the note
// line with CR LF, the tail, for echomail the SEEN-BY and PATH lines, and one
// NUL. NUL bytes inside text, note line and tail are left out so that the
// body ends at its own NUL.
void AppendMessageBody(const RunSettings& settings, const MessageCopy& copy, bool intlForEcho,
                       std::vector<std::uint8_t>& out);
inline void AppendMessageBody(RunContext& ctx, const MessageCopy& copy, bool intlForEcho,
                              std::vector<std::uint8_t>& out) {
  AppendMessageBody(ctx.settings, copy, intlForEcho, out);
}

#endif  // VARNO_MESSAGE_MESSAGEBODY_H_
