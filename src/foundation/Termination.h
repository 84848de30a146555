#ifndef VARNO_FOUNDATION_TERMINATION_H_
#define VARNO_FOUNDATION_TERMINATION_H_

#include "platform/DosError.h"

// Ends a run: thrown by FatalError, by an I/O error nobody can handle, by the
// keyed-file engine and on a user break; main catches it and runs the exit
// procedure once. `code` is the termination code (1 to 206 DOS and run-time
// errors, 207 + level for fatal errors, 249 to 254 keyed-file errors, 255 user
// break).
struct RunTermination {
  int code;
};

inline constexpr int kUserBreakCode = 255;

// Ends the run with the DOS error number of a failed I/O step.
inline void RequireIo(const IoResult& result) {
  if (!result.ok()) throw RunTermination{result.code()};
}

#endif  // VARNO_FOUNDATION_TERMINATION_H_
