#include "message/MessageAddresses.h"

#include <cstring>

#include "foundation/Address.h"
#include "run/PointNetMap.h"

namespace {

constexpr std::uint8_t kLf = 10;
constexpr std::uint8_t kCr = 13;

bool KeywordAt(const MessageText& text, std::size_t p, const char* keyword) {
  if (p + 4 > text.length) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    std::uint8_t b = text.at(p + i);
    if (b >= 'a' && b <= 'z') b = static_cast<std::uint8_t>(b - 32);
    if (b != static_cast<std::uint8_t>(keyword[i])) return false;
  }
  return true;
}

bool IsAddressByte(std::uint8_t b) { return b == '.' || b == '/' || b == ':' || (b >= '0' && b <= '9'); }

// The run of address bytes at q (moving q past it).
std::string AddressRun(const MessageText& text, std::size_t& q) {
  std::size_t start = q;
  while (q <= text.length && IsAddressByte(text.at(q))) ++q;
  return std::string(reinterpret_cast<const char*>(text.data() + start - 1), q - start);
}

// The zone of the first entry naming net/node (directly, or as point net and
// point), if the address is in the list at all; else `fallback`.
std::int16_t ZoneIn(const LinkEntry& a, const LinkChain& list, std::int16_t fallback) {
  if (!AddressInList(0, a.net, a.node, a.point, list)) return fallback;
  std::int16_t zone = fallback;
  ForEachLink(list, [&](const LinkEntry& e) {
    if ((e.net == a.net && e.node == a.node) || (e.pointNet == a.net && e.point == a.node)) {
      zone = e.zone;
      return false;
    }
    return true;
  });
  return zone;
}

}  // namespace

void ResolveAddresses(const RunSettings& settings, MessageRecord& m, const AreaEntry* area) {
  const LinkChain& own = settings.ownAddresses;
  const bool netmail = m.areaTag.empty();
  m.origin = LinkEntry{0, m.header.origNet, m.header.origNode, 0, 0, false, 0};
  m.destination = LinkEntry{0, m.header.destNet, m.header.destNode, 0, 0, false, 0};

  MessageText& text = m.text;
  bool intlAccepted = false;
  // Only a ^A at a line start can begin an addressing line; the rest of the
  // text is passed over with memchr.
  for (std::size_t p = 1; p <= text.length;) {
    const void* hit = std::memchr(text.data() + p - 1, kKludgeMark, text.length - p + 1);
    if (hit == nullptr) break;
    p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - text.data()) + 1;
    std::uint8_t before = p > 1 ? text.at(p - 1) : kCr;
    if (before != kLf && before != kCr && before != kSoftCr) {
      ++p;
      continue;
    }
    if (KeywordAt(text, p + 1, "FMPT")) {
      std::int16_t n = TakeKludgeNumber(text, p);
      if (netmail) m.origin.point = n;
    } else if (KeywordAt(text, p + 1, "TOPT")) {
      std::int16_t n = TakeKludgeNumber(text, p);
      if (netmail) m.destination.point = n;
    } else if (KeywordAt(text, p + 1, "INTL")) {
      std::size_t q = p + 5;
      while (q <= text.length && (text.at(q) == ' ' || text.at(q) == ':' || text.at(q) == kSoftCr)) ++q;
      std::string first = AddressRun(text, q);
      while (q <= text.length && (text.at(q) == ' ' || text.at(q) == kSoftCr)) ++q;
      std::string second = AddressRun(text, q);
      TakeKludgeNumber(text, p);  // removes the line and its line end
      NetAddress to, from;
      std::int16_t pointNet = 0;
      ParseAddress(first, to, pointNet);
      ParseAddress(second, from, pointNet);
      if (netmail || AddressInList(to.zone, to.net, to.node, to.point, own) ||
          AddressInList(from.zone, from.net, from.node, from.point, own)) {
        intlAccepted = true;
        m.destination.zone = to.zone;
        m.destination.net = to.net;
        m.destination.node = to.node;
        if (to.point > 0) m.destination.point = to.point;
        m.origin.zone = from.zone;
        m.origin.net = from.net;
        m.origin.node = from.node;
        if (from.point > 0) m.origin.point = from.point;
      }
    }
    ++p;  // TakeKludgeNumber left p one before the byte that now stands there
  }
  // What is left counts as content unless it is all blanks, tabs and line
  // ends; other kludge lines count.
  bool hasContent = false;
  for (std::size_t p = 1; p <= text.length && !hasContent; ++p) {
    std::uint8_t b = text.at(p);
    hasContent = b != '\t' && b != kLf && b != kCr && b != ' ' && b != kSoftCr;
  }

  if (!intlAccepted) {
    std::int16_t firstOwnZone = own && own->count > 0 ? own->entries[0].zone : std::int16_t{0};
    if (!netmail) {
      m.destination.zone = ZoneIn(m.destination, own, firstOwnZone);
      m.origin.zone = area != nullptr ? ZoneIn(m.origin, area->links, m.destination.zone) : m.destination.zone;
    } else if (AddressInList(0, m.origin.net, m.origin.node, m.origin.point, own)) {
      m.origin.zone = ZoneIn(m.origin, own, firstOwnZone);
      m.destination.zone = m.origin.zone;
    } else {
      m.destination.zone = ZoneIn(m.destination, own, firstOwnZone);
      m.origin.zone = m.destination.zone;
    }
  }
  FromPointNet(settings.pointNetMap, m.origin);
  FromPointNet(settings.pointNetMap, m.destination);
  if (!hasContent) text.length = 0;
}
