#ifndef VARNO_MESSAGE_ADDRESSLINES_H_
#define VARNO_MESSAGE_ADDRESSLINES_H_

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/LinkChunk.h"
#include "run/RunContext.h"

// SEEN-BY and ^APATH lines of an echomail copy, appended to `out`. Lines hold
// at most 70 characters before their CR and each begins with a full
// net/node; a net is repeated only when it changes. Nothing is written for
// an empty list.

inline constexpr std::size_t kAddressLineMax = 70;

// SEEN-BY for a copy to a link at destZone:destNet, from our address in
// originZone. `seenBy` is sorted; `added` (sorted too) is merged in without
// repeats. A link that is one of our points, addressed by our point net,
// sees the entries of that point net as pointnet/point. Otherwise the
// entries of the link's zone without a point are written, and a link in
// another zone also gets our first own address, in its place by net.
void WriteSeenByLines(const RunContext& ctx, const LinkChain& seenBy, std::span<const LinkEntry> added,
                      std::int16_t originZone, std::int16_t destZone, std::int16_t destNet,
                      std::vector<std::uint8_t>& out);

// ^APATH for a copy to a link at destNet: the entries in order, then
// `appended` if given. Points are written only to our own points (as point
// net / point) and left out otherwise.
void WritePathLines(const RunContext& ctx, const LinkChain& path, const LinkEntry* appended,
                    std::int16_t destNet, std::vector<std::uint8_t>& out);

#endif  // VARNO_MESSAGE_ADDRESSLINES_H_
