#ifndef VARNO_TESTS_SUPPORT_RUNFIXTURE_H_
#define VARNO_TESTS_SUPPORT_RUNFIXTURE_H_

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/Termination.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/PosixFileSystem.h"
#include "platform/UserBreak.h"
#include "run/RunContext.h"
#include "support/FakeProgramRunner.h"
#include "support/TempDirectoryTest.h"

// A fresh run in a temporary directory: the real file system, a clock set to
// Mon 05 Mar 2007 14:02:33, a console that keeps its text and a user break
// that never fires, and child programs that are only recorded. The
// directory is the current directory for the test's lifetime (relative names
// such as "VARNO.CTL" land there) and is removed afterwards. The log file is dir + "Varno.log".
class RunFixture : public TempDirectoryTest {
 protected:
  RunFixture();
  ~RunFixture() override;

  // dir + name.
  std::string Path(const std::string& name) const { return dir + name; }
  void WriteFile(const std::string& name, const std::string& content) { Write(name, content); }
  std::string ReadFile(const std::string& name) const { return Read(name); }
  bool FileThere(const std::string& name) const { return There(name); }
  // Creates dir + name (and any missing parents); returns it with a "/".
  std::string MakeDir(const std::string& name);

  // The raw lines of the log file.
  std::vector<std::string> LogLines() const;
  // Each log line as its level character, a blank and the text, without the
  // time stamp: "* Address Not Defined!".
  std::vector<std::string> LogEntries() const;
  const std::string& Screen() const { return console.text(); }

  // Runs f and returns the termination code it threw, 0 if it returned.
  template <typename F>
  static int TerminationOf(F&& f) {
    try {
      std::forward<F>(f)();
    } catch (const RunTermination& termination) {
      return termination.code;
    }
    return 0;
  }

  PosixFileSystem files;
  FixedClock clock;
  CapturingConsole console;
  ManualUserBreak userBreak;
  FakeProgramRunner programs;  // child programs: recorded, never started
  RunContext ctx;

 private:
  std::string startDirectory_;
};

#endif  // VARNO_TESTS_SUPPORT_RUNFIXTURE_H_
