#ifndef VARNO_PLATFORM_SELFCHECK_H_
#define VARNO_PLATFORM_SELFCHECK_H_

// Reads the running program's own executable to its end; false if it cannot
// be opened or read (a damaged or vanished installation).
bool OwnExecutableReadable();

#endif  // VARNO_PLATFORM_SELFCHECK_H_
