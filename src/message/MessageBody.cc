/*
 * Turns one copy's view of a message record into the bytes of its body, adding them at the end of
 * the caller's buffer. CopyOf fills a copy with the record's own values, which can then be changed
 * for that copy alone. AppendMessageBody writes the control lines, the text, the tail and the
 * closing NUL in that order. For echomail the address lines go in before the NUL, and copies of
 * one message can share them through a memo.
 */
#include "message/MessageBody.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/Address.h"
#include "message/AddressLines.h"
#include "message/OwnAddress.h"
#include "run/PointNetMap.h"

namespace {

// Through byte pointers: an insert of chars into bytes would copy them one at a time.
void Append(std::vector<std::uint8_t>& out, std::string_view bytes) {
  const auto* from = reinterpret_cast<const std::uint8_t*>(bytes.data());
  out.insert(out.end(), from, from + bytes.size());
}

// A NUL inside would end the body early for every reader of the packet.
void AppendWithoutNuls(std::vector<std::uint8_t>& out, std::string_view bytes) {
  while (!bytes.empty()) {
    const void* nul = std::memchr(bytes.data(), 0, bytes.size());
    const std::size_t run = nul == nullptr ? bytes.size() : static_cast<std::size_t>(static_cast<const char*>(nul) - bytes.data());
    Append(out, bytes.substr(0, run));
    // Steps over the run and the NUL behind it; the last run has none. For "ab", NUL, "cd" the
    // runs are 2 and 2 bytes long, and 3 and then 2 bytes are removed.
    bytes.remove_prefix(run == bytes.size() ? run : run + 1);
  }
}

void AppendNumber(std::vector<std::uint8_t>& out, std::int16_t value) {
  // The longest value, -32768, takes 6 characters and a NUL, so it fits.
  char digits[8];
  const int n = std::snprintf(digits, sizeof digits, "%d", value);
  Append(out, std::string_view(digits, static_cast<std::size_t>(n)));
}

void AppendZoneNetNode(std::vector<std::uint8_t>& out, const LinkEntry& a) {
  AppendNumber(out, a.zone);
  out.push_back(':');
  AppendNumber(out, a.net);
  out.push_back('/');
  AppendNumber(out, a.node);
}

// Compares the point net as well, which the sorted SEEN-BY insert ignores: entries that differ
// only there do not share made lines.
bool SameAddress(const LinkEntry& a, const LinkEntry& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point && a.pointNet == b.pointNet;
}

bool SameEntries(std::span<const LinkEntry> a, std::span<const LinkEntry> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameAddress);
}

void WriteAddressLines(const RunSettings& settings, const MessageRecord& m, const MessageCopy& copy,
                       std::vector<std::uint8_t>& out) {
  WriteSeenByLines(settings, m.seenBy, copy.seenByAdded, copy.origin.zone, copy.destination.zone,
                   copy.destination.net, out);
  WritePathLines(settings, m.path, copy.pathAdded, copy.destination.net, out);
}

// A bound on the kinds of lines remembered for one message: an area whose
// links need more (many zones or point nets) gets the rest made afresh
// rather than searched for.
constexpr std::size_t kMostMadeLines = 8;

void AppendAddressLines(const RunSettings& settings, const MessageRecord& m, const MessageCopy& copy,
                        std::vector<std::uint8_t>& out) {
  AddressLineMemo* memo = copy.addressLines;
  if (memo == nullptr) {
    WriteAddressLines(settings, m, copy, out);
    return;
  }
  // The lines depend on the destination's net only where it is a point net
  // of ours.
  const bool toPointNet = IsOwnPointNet(settings.ownAddresses, copy.destination.net);
  // The record's own seenBy and path are not compared, so a memo holds for one message with those
  // lists unchanged. Destinations in one zone with nets 5020 and 5030 share lines if neither is an
  // own point net and the rest is equal; if either is one, they do not.
  auto same = [&](const MadeAddressLines& made) {
    return made.originZone == copy.origin.zone && made.destZone == copy.destination.zone &&
           made.toPointNet == toPointNet && (!toPointNet || made.destNet == copy.destination.net) &&
           made.pathAdded == (copy.pathAdded != nullptr) &&
           (copy.pathAdded == nullptr || SameAddress(made.pathEntry, *copy.pathAdded)) &&
           SameEntries(made.seenByAdded, copy.seenByAdded);
  };
  for (std::size_t i = 0; i < memo->used; ++i) {
    if (same(memo->made[i])) {
      out.insert(out.end(), memo->made[i].lines.begin(), memo->made[i].lines.end());
      return;
    }
  }
  if (memo->used == kMostMadeLines) {
    WriteAddressLines(settings, m, copy, out);
    return;
  }
  // An entry left past `used` is taken again: the fields compared above are all set below and its
  // lines cleared, so nothing old shows through.
  if (memo->used == memo->made.size()) memo->made.emplace_back();
  MadeAddressLines& made = memo->made[memo->used++];
  made.originZone = copy.origin.zone;
  made.destZone = copy.destination.zone;
  made.toPointNet = toPointNet;
  made.destNet = copy.destination.net;
  // Copied, since the copy holds only a view of the list, while later copies are compared with
  // this entry.
  made.seenByAdded.assign(copy.seenByAdded.begin(), copy.seenByAdded.end());
  made.pathAdded = copy.pathAdded != nullptr;
  made.pathEntry = copy.pathAdded != nullptr ? *copy.pathAdded : LinkEntry{};
  made.lines.clear();
  WriteAddressLines(settings, m, copy, made.lines);
  out.insert(out.end(), made.lines.begin(), made.lines.end());
}

}  // namespace

MessageCopy CopyOf(const MessageRecord& message) {
  MessageCopy copy;
  // The copy borrows the record and its tail, so the record must outlive it and keep that tail
  // unchanged.
  copy.message = &message;
  copy.origin = message.origin;
  copy.destination = message.destination;
  copy.attribute = message.header.attribute;
  copy.tail = message.tail;
  return copy;
}

void RewritePointNets(const RunSettings& settings, LinkEntry& origin, LinkEntry& destination) {
  if (destination.point > 0 && IsOwnPointNet(settings.ownAddresses, destination.pointNet)) {
    ToPointNet(destination, destination.pointNet);
  } else {
    ToPointNet(destination, origin.pointNet);
  }
  // Comes last: the fallback above reads the origin's point net before the origin is rewritten,
  // and this call needs the destination's final net.
  ToPointNet(origin, destination.net);
}

void AppendMessageBody(const RunSettings& settings, const MessageCopy& copy, bool intlForEcho,
                       std::vector<std::uint8_t>& out) {
  const MessageRecord& m = *copy.message;
  const LinkEntry& origin = copy.origin;
  const LinkEntry& destination = copy.destination;
  const std::int16_t firstZone = PrimaryAddress(settings).zone;
  const bool echomail = !m.areaTag.empty();
  // The kludges, the address lines and the tag, at a guess; a copy then
  // grows its buffer once at most.
  out.reserve(out.size() + m.text.length + m.noteLine.size() + copy.tail.size() + m.areaTag.size() + 1024);

  bool intl = false;
  if (echomail) {
    Append(out, "AREA:");
    Append(out, m.areaTag);
    out.push_back('\r');
    intl = intlForEcho && destination.zone != firstZone;
  } else {
    // With first zone 2, netmail from 2 to 2 goes without INTL, while 2 to 1 and also 1 to 1 carry
    // it.
    intl = !(destination.zone == firstZone && origin.zone == firstZone);
  }
  if (intl) {
    Append(out, "\x01INTL ");
    AppendZoneNetNode(out, destination);
    out.push_back(' ');
    AppendZoneNetNode(out, origin);
    out.push_back('\r');
  }
  // Points are netmail's business: echomail carries no FMPT or TOPT.
  if (!echomail && origin.point > 0) {
    // The literal is split because a hex escape takes in every hex digit that follows: joined, the
    // F would become part of the character's code.
    Append(out, "\x01" "FMPT ");
    AppendNumber(out, origin.point);
    out.push_back('\r');
  }
  if (!echomail && destination.point > 0) {
    Append(out, "\x01TOPT ");
    AppendNumber(out, destination.point);
    out.push_back('\r');
  }
  AppendWithoutNuls(out, m.text.view());
  if (!m.noteLine.empty()) {
    AppendWithoutNuls(out, m.noteLine);
    Append(out, "\r\n");
  }
  AppendWithoutNuls(out, copy.tail);
  // SplitTail looks for these lines behind the origin line, if there is one, so they follow the
  // tail.
  if (echomail) AppendAddressLines(settings, m, copy, out);
  out.push_back(0);
}
