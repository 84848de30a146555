#ifndef VARNO_RUN_DISKSPACE_H_
#define VARNO_RUN_DISKSPACE_H_

#include <cstdint>
#include <string>

#include "run/RunContext.h"

// The disk-space guard: before a file grows, its disk must keep the margin
// free behind the message in hand (free space less the packed size of the
// message less twice the file's size must exceed the margin), and a guarded
// file must be at most MaxPacketKB * 1024 bytes.
//
// Free space is measured once per directory and then kept as an account of
// what the run wrote there through the guard; it is measured again after
// every kRemeasureAfter bytes, or when the account comes within
// kRemeasureNear of the limit.

// Space that must stay free on a disk after a message is added to a file.
inline constexpr std::int64_t kDiskSpaceMargin = 61440;
inline constexpr std::int64_t kRemeasureAfter = std::int64_t{1} << 20;
inline constexpr std::int64_t kRemeasureNear = std::int64_t{4} << 20;

// The space check alone for `bytes` more on the disk of `path` beside a file
// of `size` bytes: "" when it passes (the bytes are then counted as
// written), else the failure's text for the log.
std::string CheckRoom(RunContext& ctx, const std::string& path, std::int64_t size, std::int64_t bytes);

// Free space is measured afresh at the next check (after a free-up, or when
// something outside the run may have changed it).
void ForgetFreeSpace(RunContext& ctx);

// Whether the guard may send the waiting packets now: never while a unit is
// open, since its effects must not reach a mailer before its group is done.
bool FreeUpAllowed(const RunContext& ctx);

// The guard's last lines, "<name>: <failure>; <what the free-up did>" at
// level 4 and "Insufficient Disk Space to add to <name>", ending the run at
// level 3 (exit 3).
[[noreturn]] void EndForLackOfSpace(RunContext& ctx, const std::string& name, const std::string& failure,
                                    const std::string& freeUp);

// Opens `name` for reading and writing at its start, creating it empty when
// it is missing and never truncating it, after both checks. When a check
// fails it closes the file (deleting it if empty) and, once, when
// FreeUpAllowed, sends the waiting packets through ctx.roomMaker (only with
// NP, EP or PF on), then checks again. A guard called while that free-up
// runs only checks. Still failing ends the run at level 3; an I/O error
// opening or creating the file ends it too. The caller closes the returned
// handle; `size`, when given, receives the file's size as the check
// measured it, so the caller need not ask again.
FileHandle EnsureSpace(RunContext& ctx, const std::string& name, std::int64_t* size = nullptr);

// The check before a new file of `bytes` in the directory `directory`
// (ending in "/"): the account alone, no system call but when the account
// asks for a new measurement. Failing, it frees up once as EnsureSpace
// does, then ends the run at level 3.
void EnsureRoomFor(RunContext& ctx, const std::string& directory, std::int64_t bytes);

// The check before a message is stored in the base: the probe file `name`
// (kept empty in BBSPath) is made once per run; after that the check costs
// no system call but when the account asks for a new measurement. Failing,
// it frees up as EnsureSpace does.
void ProbeSpace(RunContext& ctx, const std::string& name);

// Before the first effect of the message in hand: whether every disk it
// may grow keeps room for it (the base, each link's working packet, the
// message directories), with as many copies as the area with the most links
// can make. The toss ends its unit before a message that fails this and
// frees up (FreeUpBeforeMessage), so that the guard never frees up in the
// middle of a message.
bool RoomForMessage(RunContext& ctx);

// The free-up between two units: logs it, sends the waiting packets and
// checks the message again; still no room ends the run at level 3.
void FreeUpBeforeMessage(RunContext& ctx);

#endif  // VARNO_RUN_DISKSPACE_H_
