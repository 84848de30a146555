/*
 * Keeps addresses in one form, the node with its point, and converts to and from the form in which
 * a point net stands in for the node. BuildPointNetMap first gathers the map from MAP settings,
 * own addresses and area links, then normalises the addresses through it with FromPointNet.
 * ToPointNet goes the other way and relies on the point net that FromPointNet stored in the
 * address.
 */
#include "run/PointNetMap.h"

#include <string>

#include "foundation/Numbers.h"
#include "run/Log.h"

namespace {

// The callback returns false on a match, which stops ForEachLink and makes it return false, hence
// the negation.
bool Mapped(const LinkChain& map, std::int16_t pointNet) {
  return !ForEachLink(map, [&](const LinkEntry& entry) { return entry.pointNet != pointNet; });
}

void CollectPointNets(LinkChain& map, const LinkChain& addresses) {
  ForEachLink(addresses, [&](const LinkEntry& entry) {
    if (entry.pointNet > 0 && !Mapped(map, entry.pointNet)) {
      LinkEntry& mapped = AddLinkEntry(map);
      mapped = MakeAddress(entry.zone, entry.net, entry.node, entry.pointNet, entry.point);
    }
    return true;
  });
}

void ApplyPointNets(const RunContext& ctx, LinkChain& addresses) {
  for (LinkChunk* chunk = addresses.get(); chunk != nullptr; chunk = chunk->next.get()) {
    for (int i = 0; i < chunk->count; ++i) FromPointNet(ctx, chunk->entries[static_cast<std::size_t>(i)]);
  }
}

}  // namespace

void BuildPointNetMap(RunContext& ctx) {
  RunSettings& s = ctx.settings;
  // Entries from MAP settings are already in the chain and own addresses come next, so an area
  // link cannot replace a point net mapped by either.
  CollectPointNets(s.pointNetMap, s.ownAddresses);
  for (const AreaEntry* area = ctx.areas.head.get(); area != nullptr; area = area->next.get()) {
    CollectPointNets(s.pointNetMap, area->links);
  }

  // Must wait until all point nets are collected: FromPointNet overwrites the pointNet of each
  // address, with 0 if the map has no entry for it, and would erase what the collecting reads.
  ApplyPointNets(ctx, s.ownAddresses);
  for (AreaEntry* area = ctx.areas.head.get(); area != nullptr; area = area->next.get()) {
    ApplyPointNets(ctx, area->links);
  }

  ForEachLink(s.pointNetMap, [&](const LinkEntry& m) {
    ScreenLine(ctx, "Mapping " + IntToText(m.zone) + ":" + IntToText(m.net) + "/" + IntToText(m.node) +
                        ".N to " + IntToText(m.zone) + ":" + IntToText(m.pointNet) + "/N");
    return true;
  });
}

void FromPointNet(const RunContext& ctx, LinkEntry& address) { FromPointNet(ctx.settings.pointNetMap, address); }

void FromPointNet(const LinkChain& pointNetMap, LinkEntry& address) {
  const LinkEntry* found = nullptr;
  bool byPointNet = false;
  ForEachLink(pointNetMap, [&](const LinkEntry& m) {
    // The node itself (or one of its points) before the point-net form, so
    // that a node whose net equals its own point net keeps its address.
    if (m.net == address.net && m.node == address.node) {
      found = &m;
    } else if (m.pointNet == address.net) {
      found = &m;
      byPointNet = true;
    }
    return found == nullptr;
  });
  if (found == nullptr) {
    address.pointNet = 0;
    return;
  }
  // The node number becomes the point, so it is copied before node is overwritten. With 100/3
  // mapped to point net 500, 500/12 gets point 12, then net 100 and node 3.
  if (byPointNet) {
    address.point = address.node;
    address.net = found->net;
    address.node = found->node;
  }
  address.pointNet = found->pointNet;
}

void ToPointNet(LinkEntry& address, std::int16_t pointNet) {
  // The node itself converts too: with point 0, 234/5 and point net 900 become 900/0.
  if (pointNet != address.pointNet || address.pointNet <= 0) return;
  address.net = address.pointNet;
  address.node = address.point;
  address.point = 0;
}

LinkEntry MakeAddress(std::int16_t zone, std::int16_t net, std::int16_t node, std::int16_t pointNet,
                      std::int16_t point) {
  LinkEntry entry;
  entry.zone = zone;
  entry.net = net;
  entry.node = node;
  entry.point = point;
  entry.pointNet = pointNet;
  return entry;
}
