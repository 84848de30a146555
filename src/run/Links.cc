/*
 * Decides whether an address belongs to a system this one deals with, by comparing it with the
 * area links, the password file and our own addresses. IsLink goes through the areas in memory
 * first and turns to the password file only when none matches. IsOwnPointLink joins both
 * questions, the cheap one first.
 */
#include "run/Links.h"

#include <string>
#include <vector>

#include "foundation/Text.h"
#include "foundation/TextFiles.h"
#include "run/Log.h"

namespace {

// Zone 0 is a wildcard only in `a`; a zone 0 in the entry matches nothing but another 0.
bool SameSystem(const NetAddress& a, const LinkEntry& e) {
  return (a.zone == 0 || e.zone == a.zone) && e.net == a.net && e.node == a.node && e.point == a.point;
}

bool PasswordFileLists(RunContext& ctx, const NetAddress& address) {
  const std::string& name = ctx.settings.passwordFile;
  if (name.empty()) return false;
  std::vector<std::string> lines;
  if (!ReadTextLines(ctx.files(), name, lines).ok()) {
    FatalError(ctx, 2, "Password File Disappeared - (" + name + ")");
  }
  std::int16_t primaryZone = 0;
  // Returning false stops the walk, so this takes the zone of the first own address. It completes
  // entries listed without a zone.
  ForEachLink(ctx.settings.ownAddresses, [&](const LinkEntry& primary) {
    primaryZone = primary.zone;
    return false;
  });
  for (const std::string& line : lines) {
    LinkEntry listed;
    ParseAddress(ExtractWord(line, 1), listed);
    if (listed.net == 0 && listed.node == 0) continue;
    if (listed.zone == 0) listed.zone = primaryZone;
    if (SameSystem(address, listed)) return true;
  }
  return false;
}

}  // namespace

bool IsLink(RunContext& ctx, const NetAddress& address) {
  for (const AreaEntry* area = ctx.areas.head.get(); area != nullptr; area = area->next.get()) {
    // ForEachLink gives false when the callback stopped it, which here means a match.
    if (!ForEachLink(area->links, [&](const LinkEntry& e) { return !SameSystem(address, e); })) return true;
  }
  return PasswordFileLists(ctx, address);
}

bool IsOwnPoint(const RunContext& ctx, const NetAddress& address) {
  if (address.point == 0) return false;
  // The point is looked up as 0, so 2:5/10.3 asks for 2:5/10.
  return AddressInList(address.zone, address.net, address.node, 0, ctx.settings.ownAddresses);
}

bool IsOwnPointLink(RunContext& ctx, const NetAddress& address) {
  return IsOwnPoint(ctx, address) && IsLink(ctx, address);
}
