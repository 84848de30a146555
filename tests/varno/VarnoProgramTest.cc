// Runs the built varno program as a sysop's batch script would.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/ProcessRunner.h"
#include "support/RunFixture.h"
#include "support/SampleNode.h"

namespace {

std::set<std::string> FilesUnder(const std::string& root) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    names.insert(entry.path().string());
  }
  return names;
}

class VarnoProgramTest : public RunFixture {};

TEST_F(VarnoProgramTest, SampleNodeRunWithoutSwitches) {
  WriteSampleNode(dir);
  ProcessResult result = RunProgram(VARNO_BINARY, {}, dir);
  EXPECT_EQ(0, result.exitCode) << result.output;
  EXPECT_NE(std::string::npos, result.output.find("Quarn Integrated Mail Processor, Version H 1.16"));
  EXPECT_NE(std::string::npos, result.output.find("Command Line Options:"));
  EXPECT_NE(std::string::npos, result.output.find("Message Area Report"));
  std::vector<std::string> log = LogEntries();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ("- VarnoH 1.16 --- begin Run", log.front());
  EXPECT_EQ("- VarnoH 1.16 --- Run complete", log.back());
  EXPECT_EQ(3u, log.size());  // and "Reading Control File", logged before LOGLEVEL can act
}

TEST_F(VarnoProgramTest, ConfigurationFaultTouchesNothingElse) {
  WriteSampleNode(dir, "ARCHIVEPATH " + dir + "missing\r\n");
  std::set<std::string> before = FilesUnder(dir);
  ProcessResult result = RunProgram(VARNO_BINARY, {"PI", "EI"}, dir);
  EXPECT_EQ(2, result.exitCode);
  std::set<std::string> after = FilesUnder(dir);
  after.erase(dir + "Varno.log");
  EXPECT_EQ(before, after);
  std::vector<std::string> log = LogEntries();
  ASSERT_EQ(5u, log.size());
  EXPECT_EQ("* Directory " + dir + "missing/ not found!", log[2]);
  EXPECT_EQ("! Configuration Error", log[3]);
}

TEST_F(VarnoProgramTest, SigtermDuringTheRunEndsThroughTheExitProcedure) {
  WriteSampleNode(dir);
  std::string control = ReadFile("VARNO.CTL");
  std::string fifo = dir + "CTL.FIFO";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  ProcessResult result = RunProgram(VARNO_BINARY, {"FC" + fifo}, dir, [&](pid_t pid) {
    // varno now waits for its control file; stop it in the middle of reading.
    int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::string half = control.substr(0, control.size() / 2);
    ASSERT_EQ(static_cast<ssize_t>(half.size()), ::write(fd, half.data(), half.size()));
    ::kill(pid, SIGTERM);
    std::string rest = control.substr(half.size());
    ASSERT_EQ(static_cast<ssize_t>(rest.size()), ::write(fd, rest.data(), rest.size()));
    ::close(fd);
  });
  EXPECT_EQ(255, result.exitCode);
  std::vector<std::string> log = LogEntries();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ("- VarnoH 1.16 --- begin Run", log.front());
  EXPECT_EQ("! --->> User Abort <<---", log[log.size() - 2]);
  EXPECT_EQ("- VarnoH 1.16 --- Run complete", log.back());
}

}  // namespace
