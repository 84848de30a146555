#ifndef VARNO_PLATFORM_PROGRAMRUNNER_H_
#define VARNO_PLATFORM_PROGRAMRUNNER_H_

#include <string>
#include <vector>

// How a child program ended.
struct ProgramOutcome {
  bool started = false;    // false: the program could not be executed
  bool signalled = false;  // ended by a signal
  int exitCode = 0;        // valid when started and not signalled
};

// Starts a child program with an argument list (no shell), standard input
// from /dev/null, and waits for it.
class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  virtual ProgramOutcome RunProgram(const std::string& program,
                                    const std::vector<std::string>& arguments) = 0;
};

class PosixProgramRunner : public ProgramRunner {
 public:
  ProgramOutcome RunProgram(const std::string& program,
                            const std::vector<std::string>& arguments) override;
};

// The runner of this process, for platforms built without a test double.
ProgramRunner& RealProgramRunner();

#endif  // VARNO_PLATFORM_PROGRAMRUNNER_H_
