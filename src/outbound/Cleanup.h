#ifndef VARNO_OUTBOUND_CLEANUP_H_
#define VARNO_OUTBOUND_CLEANUP_H_

#include <cstdint>
#include <string>

#include "run/RunContext.h"

// The outbound cleanup that opens each pass: what the mailer has sent is
// deleted or truncated, what still waits receives the newly prepared mail
// of its destination, what is no longer announced but unsent is announced
// again. Each node is touched only under its busy flag.

// Plain pass: waiting packets (OMMM: *.?UT, else *.PKT) of every outbound
// directory.
void PlainCleanup(RunContext& ctx);

// Archive pass: the bundles of every outbound directory, weekday by weekday
// from tomorrow's code to today's (`today` 0 = Sunday).
void ArchiveCleanup(RunContext& ctx, int today);

// Appends the prepared packet of the waiting packet's destination and
// `flavour`, if there is one, to the waiting packet.
void MergeWaitingPackets(RunContext& ctx, const std::string& waiting, std::uint8_t flavour);

#endif  // VARNO_OUTBOUND_CLEANUP_H_
