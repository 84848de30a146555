#ifndef VARNO_RUN_RUNSTATE_H_
#define VARNO_RUN_RUNSTATE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

// The log file, open from the first line written to it to the end of the
// run. A run that never reaches its exit procedure leaves it to the process's
// end, as its other files.
struct OpenLogFile {
  FileSystem* files = nullptr;  // the one it was opened on
  FileHandle handle = kNoFile;
};

// The state of one run of varno that the run sequence owns.
struct RunState {
  std::string version = "H 1.16";
  std::string logFile;                  // "<start directory>/Varno.log", max 78
  OpenLogFile log;                      // logFile, once a line went to it
  std::vector<std::string> parameters;  // command line, one entry per parameter
  std::string fatalText;                // the text of the FatalError that ended the run
  std::string screenLine;               // LogLine's screen text; its storage is kept from line to line
  std::int16_t netHighMsg = 0;
  std::int16_t dupHighMsg = 0;
  std::int16_t badHighMsg = 0;
  bool mailTossed = false;
  bool echoTossed = false;
  bool messageTextAllocated = false;
  bool lockHeld = false;     // this run holds "varno.lck"
  bool lockRefused = false;  // another run holds it: change nothing
  bool exiting = false;  // the exit procedure has begun: no more user breaks
};

#endif  // VARNO_RUN_RUNSTATE_H_
