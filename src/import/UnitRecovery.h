#ifndef VARNO_IMPORT_UNITRECOVERY_H_
#define VARNO_IMPORT_UNITRECOVERY_H_

#include "run/RunContext.h"

// Tells the run's units what they watch (the base's record files, MSGINFO,
// the files with a durability of their own), then finishes or undoes the
// group of units an interrupted run left (run/UNITS.md). Call right after the
// settings are read and the run lock is taken, before the signature file and
// the base are opened. When the base was written by another program since,
// nothing is undone and the run ends at level 2.
void RecoverUnits(RunContext& ctx);

// The group of one packet: opened before its first effect, ended with one
// forcing round, its done mark, MSGINFO and the deletion of the packet when it
// was tossed to its end.
void BeginPacketGroup(RunContext& ctx, const std::string& packet, std::int32_t start);
void EndPacketGroup(RunContext& ctx, bool usedUp);

// For the exit procedure, before the signature file and the base close: a
// group past its mark is finished; any other is left for the next run to
// undo, and neither the signature file nor MSGINFO may count its work.
void AbandonUnits(RunContext& ctx);

#endif  // VARNO_IMPORT_UNITRECOVERY_H_
