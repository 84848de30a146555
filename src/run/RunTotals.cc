/*
 * Finds a link's totals by linear search, ignoring points, or appends a zeroed entry; appending
 * can invalidate references returned earlier.
 */
#include "run/RunTotals.h"

LinkTotals& TotalsFor(RunTotals& totals, std::int16_t zone, std::int16_t net, std::int16_t node) {
  for (LinkTotals& entry : totals.links) {
    if (entry.link.zone == zone && entry.link.net == net && entry.link.node == node) return entry;
  }
  LinkTotals& entry = totals.links.emplace_back();
  entry.link = NetAddress{zone, net, node, 0};
  return entry;
}
