#ifndef VARNO_OUTBOUND_BUNDLES_H_
#define VARNO_OUTBOUND_BUNDLES_H_

#include <cstdint>
#include <string>

#include "run/RunContext.h"

// Mail bundles: packets compressed by the archiver of ARCCOMMAND into files
// named after the distance of the destination from our primary address,
// with an extension of the weekday code and a sequence character.

// A destination of the outbound.
struct OutboundNode {
  std::int16_t zone = 0;
  std::int16_t net = 0;
  std::int16_t node = 0;
};

// The sequence character after `c`: "0".."9", "A".."Z", then "0" again.
char NextSequenceCharacter(char c);

// Puts the finished work packet `packet` into bundle `bundle` for `to`. The
// bundle is built under a temporary name beside it (the old bundle copied
// there, the archiver run on the copy, which must exit 0 and leave it
// larger) and put over the old one in one step; then the packet is deleted.
// The bundle is announced unless it already is: in attach mode before it
// appears, in OMMM mode (as "#" + bundle) after. False when the packet went
// back to be a prepared packet (no room by the estimate, the bundle's size
// limit, an archiver failure). A command without "%A" or "%F" or an archiver
// that cannot be started ends the run (configuration error).
bool AddToBundle(RunContext& ctx, const std::string& bundle, const std::string& packet,
                 std::uint8_t flavour, const OutboundNode& to);

// Puts the prepared packet of `to` and `flavour`, if there is one, into the
// existing bundle.
void AddWaitingPacketsToBundle(RunContext& ctx, const std::string& bundle, const OutboundNode& to,
                               std::uint8_t flavour);

// The archive pass: cleanup, then every prepared packet into today's next
// bundle of its destination.
void ArchivePass(RunContext& ctx);

#endif  // VARNO_OUTBOUND_BUNDLES_H_
