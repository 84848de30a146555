#ifndef VARNO_TESTS_SUPPORT_FAKEPROGRAMRUNNER_H_
#define VARNO_TESTS_SUPPORT_FAKEPROGRAMRUNNER_H_

#include <functional>
#include <string>
#include <vector>

#include "platform/ProgramRunner.h"

// A program runner that starts nothing: it records every call and answers
// with `outcome`, after running `action` (if set) on the call, which may
// change files as the real program would.
class FakeProgramRunner : public ProgramRunner {
 public:
  struct Call {
    std::string program;
    std::vector<std::string> arguments;
    std::string directory;
    int seconds = 0;  // the time limit it was given
  };

  ProgramOutcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& directory = "", const ProgramLimits& limits = {}) override {
    calls.push_back({program, arguments, directory, limits.seconds});
    if (action) action(calls.back());
    return outcome;
  }

  static ProgramOutcome Exited(int code) {
    ProgramOutcome o;
    o.started = true;
    o.exitCode = code;
    return o;
  }

  std::vector<Call> calls;
  std::function<void(const Call&)> action;
  ProgramOutcome outcome = Exited(0);
};

#endif  // VARNO_TESTS_SUPPORT_FAKEPROGRAMRUNNER_H_
