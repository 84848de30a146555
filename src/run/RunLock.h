#ifndef VARNO_RUN_RUNLOCK_H_
#define VARNO_RUN_RUNLOCK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/System.h"

// One run at a time: varno and compress both hold "varno.lck" in the
// directory of the signature file while they work. The file holds the
// owner's process id and the machine's boot id as one text line.

inline constexpr const char* kRunLockName = "varno.lck";

// Exit code of a run that found the lock held by a live process. Above the
// signature engine's 42 to 47, and no DOS error number our file system reports.
inline constexpr int kRunLockBusyCode = 48;

enum class RunLockOutcome {
  Taken,       // the lock was free
  TakenOver,   // the lock named a process that is gone (or another boot)
  Busy,        // a live process holds it; nothing was changed
};

struct RunLockResult {
  RunLockOutcome outcome = RunLockOutcome::Busy;
  std::int32_t ownerPid = 0;  // the previous owner for TakenOver and Busy
  std::string path;
  // Names a killed run left behind while taking the lock, now removed.
  std::vector<std::string> leftoversRemoved;
};

// Takes the lock in `directory` (ending in "/"). A lock is taken over when
// its process no longer exists, when it was written in another boot of the
// machine, or when it names this very process (a process id reused after the
// owner died). I/O failures other than the lock being there end the run
// (RunTermination with the DOS error). Once the lock is ours, the private
// names of runs that died while taking it ("varno.lck.<pid>",
// "varno.lck.old<pid>" of a process that is gone) are removed.
RunLockResult TakeRunLock(FileSystem& files, System& system, const std::string& directory);

// Removes the lock if it is still ours; never throws.
void ReleaseRunLock(FileSystem& files, System& system, const std::string& directory);

#endif  // VARNO_RUN_RUNLOCK_H_
