#ifndef VARNO_RUN_POINTNETMAP_H_
#define VARNO_RUN_POINTNETMAP_H_

#include <cstdint>

#include "foundation/LinkChunk.h"
#include "run/RunContext.h"

// Completes settings.pointNetMap from the point nets of the own addresses and
// then of every area link (the first entry for a point net wins), gives every
// own address and link its point net (FromPointNet), and shows one "Mapping"
// line per map entry on the screen. Call once, after the area file is read.
void BuildPointNetMap(RunContext& ctx);

// Gives `address` the point net the map holds for its node, or 0. An address
// written in point-net form (net = a mapped point net) is turned back into the
// point of its node: 1:900/7 becomes 1:234/5.7 when 1:234/5 has point net 900.
// Zones are not compared.
void FromPointNet(const RunContext& ctx, LinkEntry& address);
// The same with the map itself.
void FromPointNet(const LinkChain& pointNetMap, LinkEntry& address);

// Turns a point address into its point-net form when `pointNet` is its point
// net (and above 0): 1:234/5.7 with point net 900 becomes 1:900/7. Otherwise
// leaves it alone.
void ToPointNet(LinkEntry& address, std::int16_t pointNet);

// A link entry with these fields and clear flag bytes.
LinkEntry MakeAddress(std::int16_t zone, std::int16_t net, std::int16_t node, std::int16_t pointNet,
                      std::int16_t point);

#endif  // VARNO_RUN_POINTNETMAP_H_
