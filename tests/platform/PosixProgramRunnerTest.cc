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

TEST(PosixProgramRunnerTest, DirectoryStandardInputSignalAndStartError) {
  PosixProgramRunner runner;
  // The child starts in the directory asked for; ours stays.
  EXPECT_EQ(runner.RunProgram("sh", {"-c", "test \"$(pwd)\" = /tmp"}, "/tmp").exitCode, 0);
  // Standard input is /dev/null: a reader sees its end at once.
  EXPECT_EQ(runner.RunProgram("sh", {"-c", "read line; test $? -ne 0"}).exitCode, 0);
  ProgramOutcome killed = runner.RunProgram("sh", {"-c", "kill -TERM $$"});
  EXPECT_TRUE(killed.signalled);
  EXPECT_EQ(killed.signal, 15);
  ProgramOutcome missing = runner.RunProgram("no-such-program-anywhere", {});
  EXPECT_FALSE(missing.started);
  EXPECT_NE(missing.startError, DosError::None);
  // A program that is there but not executable could not be started either;
  // it is not an exit code of 127.
  EXPECT_FALSE(runner.RunProgram("/etc/hostname", {}).started);
  EXPECT_FALSE(runner.RunProgram("", {}).started);
}
