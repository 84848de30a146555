#ifndef VARNO_PLATFORM_PROGRAMRUNNER_H_
#define VARNO_PLATFORM_PROGRAMRUNNER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/DosError.h"

// How a child program ended.
struct ProgramOutcome {
  bool started = false;                   // false: the program could not be executed
  DosError startError = DosError::None;   // why, when not started
  bool signalled = false;                 // ended by a signal: a failure
  int signal = 0;                         // which, when signalled
  int exitCode = 0;                       // valid when started and not signalled
  bool timedOut = false;                  // killed at the time limit: a failure
  bool interrupted = false;               // stopped for a user break: a failure
  std::string output;                     // the last 2 KB the child wrote to stdout and stderr
};

// What a call may be asked besides the command.
struct ProgramLimits {
  int seconds = 0;  // the child's process group is killed after this long; 0: no limit
  // Asked while the child runs; true stops it: SIGTERM to its process group,
  // SIGKILL 10 seconds later if it is still there.
  std::function<bool()> stopRequested;
  // Told the child's process id (its process group) as soon as it runs, so a
  // record can name it for a run that comes after a kill.
  std::function<void(std::int32_t)> started;
};

// Ends the process group `group` (SIGKILL) and waits until no process of it
// is left; false when it could not be told.
bool KillProcessGroup(std::int32_t group);
// True while any process of the group lives.
bool ProcessGroupAlive(std::int32_t group);

// Starts a child program and waits for it. The arguments go to the program
// as they are, one word each, through no shell; a program name without "/"
// is looked up in PATH. Standard input is /dev/null and the child has no
// controlling terminal (a session of its own), so it can neither wait for
// the keyboard nor receive the terminal's Ctrl-C. Its standard output and
// error go to a pipe of ours, never to our screen; the last 2 KB are kept.
// With a non-empty `directory` the child starts there; ours stays where it is.
class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  virtual ProgramOutcome RunProgram(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    const std::string& directory = "",
                                    const ProgramLimits& limits = {}) = 0;
};

class PosixProgramRunner : public ProgramRunner {
 public:
  ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& directory = "", const ProgramLimits& limits = {}) override;
};

// The runner of this process, for platforms built without a test double.
ProgramRunner& RealProgramRunner();

#endif  // VARNO_PLATFORM_PROGRAMRUNNER_H_
