/*
 * Chooses an indirect route for netmail and recognizes mail that goes in circles.
 * ChooseNetmailRoute first rules out mail that has to go direct, then takes the first route line
 * with a matching pattern and fills `via` with its system and flavour. NetmailLoopReason reads the
 * Via lines in the text and returns a log line, or an empty string when the mail may go on. `via`
 * is written only when the result is true.
 */
#include "route/NetmailRoute.h"

#include <string_view>

#include "foundation/Bits.h"
#include "foundation/MessageAttributes.h"
#include "foundation/Numbers.h"
#include "run/Links.h"
#include "run/RouteLines.h"

namespace {

// 20 Via lines still pass; the 21st makes a loop.
constexpr int kMostViaLines = 20;

// Zone 0 matches any zone, so 0:250/20 equals 2:250/20; net, node and point must agree exactly.
bool SameSystem(const NetAddress& a, const NetAddress& b) {
  return (a.zone == 0 || b.zone == 0 || a.zone == b.zone) && a.net == b.net && a.node == b.node &&
         a.point == b.point;
}

// The via link's flavour where an area lists it with one.
std::uint8_t FlavourOfLink(const RunContext& ctx, const NetAddress& link) {
  std::uint8_t flavour = ctx.settings.flavour;
  for (const AreaEntry* area = ctx.areas.head.get(); area != nullptr; area = area->next.get()) {
    // The callback returns false to stop at the link, and the negation turns that early stop into
    // "found".
    bool found = !ForEachLink(area->links, [&](const LinkEntry& e) {
      if (!SameSystem(link, NetAddress{e.zone, e.net, e.node, e.point})) return true;
      if (e.flavour != kFlavourNormal) flavour = e.flavour;
      return false;
    });
    // A listing that gives only the default flavour does not end the search, as a later area may
    // name another one.
    if (found && flavour != ctx.settings.flavour) break;
  }
  return flavour;
}

// The first address on a Via line: "^AVia 2:250/20 @20270103..." as
// FTS-4009 writes it, or "^AVia: Program @2:250/20.0 ..." as we and others
// do. False without one.
bool ViaAddress(std::string_view line, NetAddress& address) {
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '@')) ++at;
    std::size_t end = line.find(' ', at);
    if (end == std::string_view::npos) end = line.size();
    std::string word(line.substr(at, end - at));
    std::size_t colon = word.find(':');
    std::size_t slash = word.find('/');
    // A word counts as an address only with a colon that is not its first character and a slash
    // after it; "Program" is passed over.
    if (colon != std::string::npos && slash != std::string::npos && colon < slash && colon > 0) {
      // Cuts what follows the address: "2:250/20@net" becomes "2:250/20".
      std::size_t last = word.find_first_not_of("0123456789:/.");
      if (last != std::string::npos) word.resize(last);
      std::int16_t pointNet = 0;
      ParseAddress(word, address, pointNet);
      // The first word shaped like an address decides; if it parses to net 0 and node 0, later
      // words are not tried.
      return address.net != 0 || address.node != 0;
    }
    at = end;
  }
  return false;
}

}  // namespace

bool ChooseNetmailRoute(RunContext& ctx, const NetAddress& destination, std::uint16_t attribute,
                        bool crashOrHold, const NetAddress* cameFrom, LinkEntry& via) {
  const RunSettings& s = ctx.settings;
  if (s.routeLines.empty() || crashOrHold) return false;
  // Mail that carries or asks for files goes direct.
  for (int bit : {kFileAttachedBit, kFileRequestBit, kFileUpdateBit}) {
    if (TestWordBit(attribute, bit)) return false;
  }
  const NetAddress& d = destination;
  if (AddressInList(d.zone, d.net, d.node, d.point, s.ownAddresses) || IsOwnPoint(ctx, d)) return false;
  // A point's mail goes to its boss; when that is a link, directly.
  if (IsLink(ctx, d) || (d.point != 0 && IsLink(ctx, NetAddress{d.zone, d.net, d.node, 0}))) return false;
  for (const RouteLine& line : s.routeLines) {
    // Skips only this line, so a later one may still route the mail through another system.
    if (cameFrom != nullptr && SameSystem(line.via, *cameFrom)) continue;
    for (const RoutePattern& p : line.patterns) {
      // Order matters: a broad pattern on an early line hides a narrower one further down.
      if (!RoutePatternMatches(p, d)) continue;
      via = LinkEntry{line.via.zone, line.via.net, line.via.node, line.via.point, 0, false, FlavourOfLink(ctx, line.via)};
      return true;
    }
  }
  return false;
}

std::string NetmailLoopReason(const RunContext& ctx, const MessageText& text) {
  const std::string_view body = text.view();
  int count = 0;
  for (std::size_t at = body.find("\x01Via"); at != std::string_view::npos; at = body.find("\x01Via", at + 1)) {
    // Counts only at the start of the text or of a line, not when quoted inside one.
    if (at > 0 && body[at - 1] != '\r' && body[at - 1] != '\n') continue;
    std::size_t end = body.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = body.size();
    // The marker is 4 characters long, the control byte and "Via"; the colon that some programs
    // add is dropped next.
    std::string_view line = body.substr(at + 4, end - at - 4);
    if (!line.empty() && line[0] == ':') line.remove_prefix(1);
    ++count;
    NetAddress passed;
    if (ViaAddress(line, passed) &&
        AddressInList(passed.zone, passed.net, passed.node, passed.point, ctx.settings.ownAddresses)) {
      return " Routing loop - netmail has passed " + AddressText(passed) + " already";
    }
  }
  // Reached only when no line names one of our addresses, so this catches loops among other
  // systems.
  if (count > kMostViaLines) return " Routing loop - netmail carries " + IntToText(static_cast<std::int16_t>(count)) + " Via lines";
  return "";
}
