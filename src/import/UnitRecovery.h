#ifndef VARNO_IMPORT_UNITRECOVERY_H_
#define VARNO_IMPORT_UNITRECOVERY_H_

#include <functional>

#include "run/RunContext.h"

// Tells the run's units what they watch (the base's record files, MSGINFO,
// the files with a durability of their own), then finishes or undoes the
// group of units an interrupted run left (run/UNITS.md). Call right after the
// settings are read and the run lock is taken, before the signature file and
// the base are opened. When the base was written by another program since,
// nothing is undone and the run ends at level 2.
void RecoverUnits(RunContext& ctx);

// The identity of a packet on disk (size, time, device and inode), for its
// unit.
UnitInput PacketInput(RunContext& ctx, const std::string& packet);

// The units of the toss: one per packet, grouped. BeginPacketUnit opens a
// group when none is open. EndPacketUnit ends the packet's unit (a packet
// used up is deleted once its group is done) and the group with it when the
// group is full (8 MiB of input or 5,000 messages).
void BeginPacketUnit(RunContext& ctx, const UnitInput& input);
void EndPacketUnit(RunContext& ctx, bool usedUp);
// Ends the open group, if any: one forcing round, its done mark, MSGINFO,
// then the deletion of its used-up packets. Call before anything makes the
// group's effects visible to a mailer.
void EndPacketGroup(RunContext& ctx);
// For a stop between two messages (the disk-space guard's free-up, a full
// group): ends the unit in hand before the message about to be read, ends
// its group as EndPacketGroup does, and goes on with the rest of the packet
// in a new unit of a new group. `between` runs with no group open (the
// free-up).
void EndGroupNow(RunContext& ctx, const std::function<void()>& between = {});

// Before the message in hand, inside a packet's unit: the unit ends before
// the message and a new unit of the same packet, in the same group, starts
// with it (a working packet the message would take past MaxPacketKB is
// then handed over: the queue is private, so the group need not end).
// Nothing when the unit starts with this message already.
void EndUnitBeforeMessage(RunContext& ctx);

// For the exit procedure, before the signature file and the base close: a
// group past its mark is finished; any other is left for the next run to
// undo, and neither the signature file nor MSGINFO may count its work.
void AbandonUnits(RunContext& ctx);

#endif  // VARNO_IMPORT_UNITRECOVERY_H_
