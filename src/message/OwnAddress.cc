/*
 * Searches the chain of own addresses with callbacks that return true to go on and false to stop
 * at a match.
 */
#include "message/OwnAddress.h"

LinkEntry ChooseOwnAddress(const RunContext& ctx, const NetAddress& destination) {
  const LinkEntry* primary = nullptr;
  const LinkEntry* zoneMatch = nullptr;
  const LinkEntry* netMatch = nullptr;
  const LinkEntry* nodeMatch = nullptr;
  ForEachLink(ctx.settings.ownAddresses, [&](const LinkEntry& own) {
    if (primary == nullptr) primary = &own;
    if (own.zone != destination.zone) return true;
    if (zoneMatch == nullptr) zoneMatch = &own;
    if (own.net != destination.net) return true;
    if (netMatch == nullptr) netMatch = &own;
    if (own.node != destination.node) return true;
    // Nothing ranks above a node match, so the walk ends here; the weaker matches each keep their
    // first hit.
    nodeMatch = &own;
    return false;
  });
  for (const LinkEntry* choice : {nodeMatch, netMatch, zoneMatch, primary}) {
    if (choice != nullptr) return *choice;
  }
  return LinkEntry{};
}

bool IsOwnPointNet(const LinkChain& ownAddresses, std::int16_t net) {
  if (net <= 0) return false;
  // The walk is cut short just when an address has this net, so the negated result means found.
  return !ForEachLink(ownAddresses, [&](const LinkEntry& own) { return own.pointNet != net; });
}
