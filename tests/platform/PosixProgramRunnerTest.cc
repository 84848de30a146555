#include <gtest/gtest.h>

#include "platform/ProgramRunner.h"
#include "platform/System.h"

TEST(PosixProgramRunnerTest, ExitCodesSignalsAndProgramsThatCannotStart) {
  PosixProgramRunner runner;
  ProgramOutcome ok = runner.RunProgram("sh", {"-c", "exit 0"});
  EXPECT_TRUE(ok.started);
  EXPECT_EQ(ok.exitCode, 0);
  ProgramOutcome failed = runner.RunProgram("sh", {"-c", "exit 3"});
  EXPECT_TRUE(failed.started);
  EXPECT_EQ(failed.exitCode, 3);
  ProgramOutcome killed = runner.RunProgram("sh", {"-c", "kill -9 $$"});
  EXPECT_TRUE(killed.started);
  EXPECT_TRUE(killed.signalled);
  // An argument with shell characters reaches the program as it is.
  ProgramOutcome literal = runner.RunProgram("test", {"$(false)", "=", "$(false)"});
  EXPECT_EQ(literal.exitCode, 0);
  EXPECT_FALSE(runner.RunProgram("/nonexistent/program", {}).started);
}

TEST(PosixSystemTest, OwnProcessIsAliveAndBootIdIsSteady) {
  PosixSystem system;
  EXPECT_TRUE(system.ProcessAlive(system.ProcessId()));
  EXPECT_FALSE(system.ProcessAlive(0));
  EXPECT_EQ(system.BootId(), system.BootId());
}
