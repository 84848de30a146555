#ifndef VARNO_TESTS_SUPPORT_PROCESSRUNNER_H_
#define VARNO_TESTS_SUPPORT_PROCESSRUNNER_H_

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// Runs a program in a directory and collects its standard output (a pipe)
// and its standard error (a file of its own).
struct ProcessResult {
  int exitCode = -1;  // -1 if it did not exit normally
  std::string output;
  std::string errors;
};

// `whileRunning`, if given, is called with the child's pid once it has
// started, before its output is read to the end.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& directory,
                         const std::function<void(pid_t)>& whileRunning = nullptr);

#endif  // VARNO_TESTS_SUPPORT_PROCESSRUNNER_H_
