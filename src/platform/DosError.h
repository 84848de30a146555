#ifndef VARNO_PLATFORM_DOSERROR_H_
#define VARNO_PLATFORM_DOSERROR_H_

#include <cstdint>
#include <string>

// Error numbers in the form the rest of the system expects: MS-DOS and
// run-time error codes, so that error texts and exit codes stay meaningful.
enum class DosError : std::uint16_t {
  None = 0,
  InvalidFunction = 1,
  FileNotFound = 2,
  PathNotFound = 3,
  TooManyOpenFiles = 4,
  AccessDenied = 5,
  InvalidHandle = 6,
  NotEnoughMemory = 8,
  InvalidAccessCode = 12,
  FileExists = 80,
  ReadPastEnd = 100,
  DiskFull = 101,
  FileNotOpen = 103,
  WriteProtected = 150,
  DeviceWriteFault = 160,
  DeviceReadFault = 161,
  HardwareFailure = 162,
};

// The outcome of one platform call: the DOS error number and the file it
// concerned.
struct IoResult {
  DosError error = DosError::None;
  std::string name;

  bool ok() const { return error == DosError::None; }
  int code() const { return static_cast<int>(error); }
};

inline IoResult IoOk() { return {}; }
inline IoResult IoFail(DosError error, std::string name) { return {error, std::move(name)}; }

#endif  // VARNO_PLATFORM_DOSERROR_H_
