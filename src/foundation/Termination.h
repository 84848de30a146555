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

// Termination codes with a meaning of their own.
inline constexpr int kHeapOverflowCode = 203;     // memory ran out
inline constexpr int kInvalidPointerCode = 204;   // any other exception
inline constexpr int kFatalErrorBase = 207;       // FatalError at level L ends with 207 + L
inline constexpr int kDosFatalCode = kFatalErrorBase + 1;            // "Dos Error"
inline constexpr int kConfigurationFatalCode = kFatalErrorBase + 2;  // "Configuration Error"
inline constexpr int kDiskSpaceFatalCode = kFatalErrorBase + 3;      // "Insufficient Disk Space"
inline constexpr int kUserBreakCode = 255;

// Exit codes of a run that ends well or on an I/O error.
inline constexpr int kExitIoError = 1;
inline constexpr int kExitNetmailTossed = 4;
inline constexpr int kExitEchomailTossed = 5;
inline constexpr int kExitBothTossed = 6;

// Ends the run with the DOS error number of a failed I/O step.
inline void RequireIo(const IoResult& result) {
  if (!result.ok()) throw RunTermination{result.code()};
}

#endif  // VARNO_FOUNDATION_TERMINATION_H_
