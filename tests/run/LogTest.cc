#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "run/Log.h"
#include "support/FaultFileSystems.h"
#include "support/RunFixture.h"

namespace {

class LogTest : public RunFixture {};

// Where a line of each level goes when the screen is no terminal.
TEST_F(LogTest, ErrorsReachStandardErrorOnceWhenTheScreenIsAFile) {
  const struct {
    const char* name;
    bool terminal;
    bool errorSeparate;
    int screenLevel;
    std::string screen;
    std::string errors;
  } kCases[] = {
      {"terminal", true, true, 6, "\a\a\a\aone\n\a\a\atwo\n\athree\n", ""},
      {"pipe, stderr elsewhere", false, true, 6, "one\ntwo\nthree\n", "one\ntwo\n"},
      {"pipe, stderr the same file", false, false, 6, "one\ntwo\nthree\n", ""},
      {"QS0, stderr the same file", false, false, 0, "", "one\ntwo\n"},
      {"QS1, stderr elsewhere", false, true, 1, "one\n", "one\ntwo\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    console.Clear();
    console.terminal = c.terminal;
    console.errorSeparate = c.errorSeparate;
    ctx.settings.screenLogLevel = static_cast<std::int16_t>(c.screenLevel);
    LogLine(ctx, 1, "one");
    LogLine(ctx, 2, "two");
    LogLine(ctx, 4, "three");
    EXPECT_EQ(c.screen, Screen());
    EXPECT_EQ(c.errors, console.errors());
  }
}

// A counter drawn with CR and backspaces reads in a file as the terminal
// showed it, one line per step.
TEST_F(LogTest, CountersBecomeLinesInAFile) {
  console.terminal = false;
  for (int i = 1; i <= 2; ++i) {
    console.Write("\r");
    LogLine(ctx, 6, "Net Mail: " + std::to_string(i) + "     \b\b\b\b\b", false);
    LogLine(ctx, 6, " - Tossed");
  }
  console.Write("\r");
  EXPECT_EQ("Net Mail: 1 - Tossed\nNet Mail: 2 - Tossed\n", Screen());
}

// The log stays open for the run: one write per line, each at the end of
// the file even when another program (a refused second run) appends between
// two lines, and a ^Z that closed the file is written over.
TEST_F(LogTest, EachLineIsOneWriteAtTheEndOfTheLog) {
  WriteFile("Varno.log", "old\r\n\x1a");
  KillingFileSystem watching(files, 0);
  RunContext run(Platform{watching, clock, console, userBreak});
  run.run.logFile = ctx.run.logFile;
  LogLine(run, 1, "one");
  std::ofstream(Path("Varno.log"), std::ios::app) << "other\r\n";
  LogLine(run, 4, "two");
  LogLine(run, 3, "three");
  CloseLogFile(run);
  EXPECT_EQ((std::vector<std::string>{"old", "! 05 Mar 14:02:33 VN-H one", "other", ": 05 Mar 14:02:33 VN-H two",
                                      "# 05 Mar 14:02:33 VN-H three"}),
            LogLines());
  const std::string log = "write " + Path("Varno.log");
  EXPECT_EQ((std::vector<std::string>{"truncate " + Path("Varno.log"), log, log, log}), watching.log());
}

// A log that cannot be opened loses its lines and nothing else; once it can
// be, the next line goes in.
TEST_F(LogTest, AMissingLogDirectoryLosesLinesUntilItIsThere) {
  ctx.run.logFile = Path("logs/Varno.log");
  LogLine(ctx, 1, "lost");
  EXPECT_FALSE(FileThere("logs/Varno.log"));
  MakeDir("logs");
  LogLine(ctx, 1, "kept");
  CloseLogFile(ctx);
  EXPECT_EQ("! 05 Mar 14:02:33 VN-H kept\r\n", ReadFile("logs/Varno.log"));
}

}  // namespace
