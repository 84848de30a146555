#include <gtest/gtest.h>

#include "platform/ProgramRunner.h"
#include "platform/System.h"

#include <unistd.h>

#include <string>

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

TEST(PosixProgramRunnerTest, OutputIsCapturedAndOnlyItsLastTwoKilobytesKept) {
  PosixProgramRunner runner;
  ProgramOutcome quiet = runner.RunProgram("sh", {"-c", "echo out; echo err >&2"});
  EXPECT_EQ(quiet.output, "out\nerr\n");
  ProgramOutcome loud = runner.RunProgram("sh", {"-c", "i=0; while [ $i -lt 500 ]; do echo line$i; i=$((i+1)); done"});
  EXPECT_EQ(loud.output.size(), 2048u);
  EXPECT_EQ(loud.output.substr(loud.output.size() - 8), "line499\n");
}

TEST(PosixProgramRunnerTest, TimeLimitAndStopEndTheWholeProcessGroup) {
  PosixProgramRunner runner;
  std::int32_t group = 0;
  ProgramLimits limits;
  limits.seconds = 1;
  limits.started = [&](std::int32_t pid) { group = pid; };
  // The grandchild keeps the pipe open: the limit still ends it.
  ProgramOutcome hung = runner.RunProgram("sh", {"-c", "sleep 60 & sleep 60"}, "", limits);
  EXPECT_TRUE(hung.started);
  EXPECT_TRUE(hung.timedOut);
  EXPECT_GT(group, 1);
  EXPECT_FALSE(ProcessGroupAlive(group));

  int asked = 0;
  ProgramLimits stop;
  stop.stopRequested = [&] { return ++asked > 2; };
  ProgramOutcome stopped = runner.RunProgram("sh", {"-c", "sleep 60"}, "", stop);
  EXPECT_TRUE(stopped.interrupted);
  EXPECT_FALSE(stopped.timedOut);
  EXPECT_TRUE(stopped.signalled);
}

TEST(PosixProgramRunnerTest, OrphanedGroupIsKilled) {
  PosixProgramRunner runner;
  // setsid leaves the sleeper in a group of its own that outlives the call;
  // the shell ends only once the sleeper has its group (field 5 of its
  // stat), as the runner ends the shell's group with the shell.
  ProgramOutcome outcome = runner.RunProgram(
      "sh", {"-c", "setsid sleep 60 >/dev/null 2>&1 & p=$!; echo $p; "
                   "while [ -e /proc/$p ] && [ \"$(cut -d' ' -f5 /proc/$p/stat)\" != $p ]; do sleep 0.01; done"});
  std::int32_t orphan = std::stoi(outcome.output);
  ASSERT_TRUE(ProcessGroupAlive(orphan));
  EXPECT_TRUE(KillProcessGroup(orphan));
  EXPECT_FALSE(ProcessGroupAlive(orphan));
}
