#ifndef VARNO_RUN_DISKSPACE_H_
#define VARNO_RUN_DISKSPACE_H_

#include <cstdint>
#include <string>

#include "run/RunContext.h"

// Space that must stay free on a disk after a message is added to a file.
inline constexpr std::int64_t kDiskSpaceMargin = 61440;

// Opens `name` for reading and writing at its start, creating it empty when
// it is missing and never truncating it, after checking that its disk keeps
// the margin free behind the message in hand (free space less
// the packed size of the message in hand less twice the file's size must exceed the margin) and
// that the file is at most MaxPacketKB * 1024 bytes. When a check fails it
// closes the file (deleting it if empty) and, once, sends the waiting packets
// through ctx.roomMaker (only with NP, EP or PF on), then checks again. A
// guard called while that free-up runs only checks. Still failing ends the
// run at level 3; an I/O error opening or creating the file ends it too.
// The caller closes the returned handle; `size`, when given, receives the
// file's size as the check measured it, so the caller need not ask again.
FileHandle EnsureSpace(RunContext& ctx, const std::string& name, std::int64_t* size = nullptr);

#endif  // VARNO_RUN_DISKSPACE_H_
