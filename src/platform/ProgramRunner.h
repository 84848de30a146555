#ifndef VARNO_PLATFORM_PROGRAMRUNNER_H_
#define VARNO_PLATFORM_PROGRAMRUNNER_H_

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
};

// Starts a child program and waits for it. The arguments go to the program
// as they are, one word each, through no shell; a program name without "/"
// is looked up in PATH. Standard input is /dev/null and the child has no
// controlling terminal (a session of its own), so it can neither wait for
// the keyboard nor receive the terminal's Ctrl-C. With a non-empty
// `directory` the child starts there; ours stays where it is.
class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  virtual ProgramOutcome RunProgram(const std::string& program,
                                    const std::vector<std::string>& arguments,
                                    const std::string& directory = "") = 0;
};

class PosixProgramRunner : public ProgramRunner {
 public:
  ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& directory = "") override;
};

// The runner of this process, for platforms built without a test double.
ProgramRunner& RealProgramRunner();

#endif  // VARNO_PLATFORM_PROGRAMRUNNER_H_
