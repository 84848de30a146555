// Runs the built varno program as a sysop's batch script would.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "support/MailMaker.h"
#include "support/ProcessRunner.h"
#include "support/RunFixture.h"
#include "support/SampleNode.h"

namespace {

// Directories are listed too, each by its path with root in front, so a created or removed
// directory also shows in a comparison.
std::set<std::string> FilesUnder(const std::string& root) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    names.insert(entry.path().string());
  }
  return names;
}

// Every file under root with its bytes, the log file left out.
std::map<std::string, std::string> ContentsUnder(const std::string& root) {
  std::map<std::string, std::string> contents;
  for (const std::string& name : FilesUnder(root)) {
    // Leaves out directories and also a FIFO, where reading would wait for a writer. The log is
    // matched as root + "Varno.log", so root must end in a slash, as dir does.
    if (std::filesystem::is_regular_file(name) && name != root + "Varno.log") {
      std::ifstream in(name, std::ios::binary);
      contents[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return contents;
}

class VarnoProgramTest : public RunFixture {};

// Help, version and unknown options end before the node is looked at: no
// log, no lock, no signature file, MSGINFO.BBS unchanged.
TEST_F(VarnoProgramTest, OptionsAreSettledBeforeAnythingIsTouched) {
  WriteSampleNode(dir);
  const std::map<std::string, std::string> before = ContentsUnder(dir);
  const struct {
    std::string program;
    std::vector<std::string> arguments;
    int exitCode;
    std::string output;  // the start of standard output
    std::string errors;  // all of standard error
  } kCases[] = {
      {VARNO_BINARY, {"--help"}, 0, "Usage: varno [PARAMETERS...]\n", ""},
      {VARNO_BINARY, {"PI", "-h"}, 0, "Usage: varno [PARAMETERS...]\n", ""},
      {VARNO_BINARY, {"--version"}, 0, "varno H 1.16\n", ""},
      {VARNO_BINARY, {"EI", "-x"}, 2, "", "varno: unknown option -x (varno --help lists the parameters)\n"},
      {VARNO_BINARY, {"--toss"}, 2, "", "varno: unknown option --toss (varno --help lists the parameters)\n"},
      {COMPRESS_BINARY, {"--help"}, 0, "Usage: compress [B]\n", ""},
      {COMPRESS_BINARY, {"-h"}, 0, "Usage: compress [B]\n", ""},
      {COMPRESS_BINARY, {"--version"}, 0, "compress 1.01\n", ""},
      {COMPRESS_BINARY, {"-B"}, 2, "", "compress: unknown option -B (compress --help shows the usage)\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.program + " " + c.arguments.back());
    // compress works in the current directory: give it the signature directory.
    ProcessResult result = RunProgram(c.program, c.arguments, c.program == VARNO_BINARY ? dir : dir + "quarn");
    EXPECT_EQ(c.exitCode, result.exitCode);
    EXPECT_EQ(0u, result.output.rfind(c.output, 0)) << result.output;
    if (c.output.empty()) {
      EXPECT_EQ("", result.output);
    }
    EXPECT_EQ(c.errors, result.errors);
    EXPECT_EQ(before, ContentsUnder(dir));
    EXPECT_FALSE(FileThere("Varno.log"));
  }
}

// The check reads what a run reads and writes nothing: no log, no lock, no
// signature file, the base and the mail as they were.
TEST_F(VarnoProgramTest, CheckWritesNothing) {
  WriteSampleNode(dir, "PASWORDFILE p.pwd\r\nLOGLEVEL 6\r\n");
  WriteFile("in/00000001.PKT", PacketOf({2, 250, 20, 0}, {2, 250, 10, 0}, {TestMail{}}));
  TestMail netmail;
  WriteFile("mail/1.MSG", MessageFileOf(netmail));
  const std::set<std::string> names = FilesUnder(dir);
  const std::map<std::string, std::string> before = ContentsUnder(dir);
  ProcessResult result = RunProgram(VARNO_BINARY, {"--check", "PI", "EI", "NI", "PS"}, dir);
  EXPECT_EQ(8, result.exitCode) << result.output;
  EXPECT_NE(std::string::npos,
            result.output.find(dir + "VARNO.CTL:11: warning: unknown keyword PASWORDFILE; nearest keyword PASSWORDFILE\n"))
      << result.output;
  EXPECT_NE(std::string::npos, result.output.find("varno --check: 0 errors, 2 warnings, 0 notes\n")) << result.output;
  EXPECT_EQ(names, FilesUnder(dir));
  EXPECT_EQ(before, ContentsUnder(dir));
  EXPECT_FALSE(FileThere("Varno.log"));

  // A run would stop: exit 2, and still nothing written.
  WriteSampleNode(dir, "DUPPATH " + dir + "dups\r\n");
  const std::map<std::string, std::string> again = ContentsUnder(dir);
  ProcessResult stopped = RunProgram(VARNO_BINARY, {"--check"}, dir);
  EXPECT_EQ(2, stopped.exitCode) << stopped.output;
  EXPECT_NE(std::string::npos,
            stopped.output.find(dir + "VARNO.CTL:11: error: Directory " + dir + "dups/ not found!\n"))
      << stopped.output;
  EXPECT_EQ(again, ContentsUnder(dir));
  EXPECT_FALSE(FileThere("Varno.log"));
}

// With standard output a pipe: no bells, no carriage returns or backspaces,
// and the level-2 lines on standard error too (and only there under QS).
TEST_F(VarnoProgramTest, OutputIntoAPipeSuitsCron) {
  WriteSampleNode(dir, "XYZZY\r\n");
  for (int i = 1; i <= 3; ++i) {
    TestMail mail;
    mail.text = "Note " + std::to_string(i) + "\r";
    WriteFile("mail/" + std::to_string(i) + ".MSG", MessageFileOf(mail));
  }
  const std::string fault = "Unknown Control File Entry: XYZZY\n  " + dir + "VARNO.CTL:11: nearest keyword SYSOP\n";
  ProcessResult shown = RunProgram(VARNO_BINARY, {"NI", "QB"}, dir);
  EXPECT_EQ(4, shown.exitCode) << shown.output;
  ProcessResult belled = RunProgram(VARNO_BINARY, {"NI"}, dir);
  for (const ProcessResult* result : {&shown, &belled}) {
    EXPECT_EQ(std::string::npos, result->output.find_first_of("\a\r\b")) << result->output;
    EXPECT_NE(std::string::npos, result->output.find(fault)) << result->output;
    EXPECT_EQ(fault, result->errors);
  }
  // The counter reads as a terminal would have shown it.
  EXPECT_NE(std::string::npos, shown.output.find("\nNet Mail: 1 - Imported (1)\n")) << shown.output;

  // The screen level of the control file acts from its line on.
  WriteFile("VARNO.CTL", "QS0\r\n" + ReadFile("VARNO.CTL"));
  ProcessResult quiet = RunProgram(VARNO_BINARY, {"NI"}, dir);
  EXPECT_EQ(std::string::npos, quiet.output.find("XYZZY")) << quiet.output;
  EXPECT_EQ("Unknown Control File Entry: XYZZY\n  " + dir + "VARNO.CTL:12: nearest keyword SYSOP\n", quiet.errors);
}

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
  // "Reading Control File", logged before LOGLEVEL can act, and the summary.
  EXPECT_EQ(9u, log.size());
  EXPECT_NE(std::string::npos, result.output.find("\nRun summary\n  Read 0 packets, 0 bundles, 0 messages\n"));
}

TEST_F(VarnoProgramTest, ConfigurationFaultTouchesNothingElse) {
  WriteSampleNode(dir, "ARCHIVEPATH " + dir + "missing\r\n");
  // Taken before the run, when the fresh node has no log yet; that is why the log's name is erased
  // from the second set before the two are compared.
  std::set<std::string> before = FilesUnder(dir);
  ProcessResult result = RunProgram(VARNO_BINARY, {"PI", "EI"}, dir);
  EXPECT_EQ(2, result.exitCode);
  std::set<std::string> after = FilesUnder(dir);
  after.erase(dir + "Varno.log");
  EXPECT_EQ(before, after);
  std::vector<std::string> log = LogEntries();
  // Fatal, because the lines below index into the log.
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
    // A failed ASSERT in here leaves only this callback; the checks after RunProgram still run.
    ASSERT_GE(fd, 0);
    std::string half = control.substr(0, control.size() / 2);
    // The FIFO stays open after this half, so varno cannot meet the end of its control file before
    // the signal is sent.
    ASSERT_EQ(static_cast<ssize_t>(half.size()), ::write(fd, half.data(), half.size()));
    ::kill(pid, SIGTERM);
    // The rest follows so that the file varno reads is complete: exit code 255 then comes from the
    // signal and not from a truncated control file.
    std::string rest = control.substr(half.size());
    ASSERT_EQ(static_cast<ssize_t>(rest.size()), ::write(fd, rest.data(), rest.size()));
    ::close(fd);
  });
  EXPECT_EQ(255, result.exitCode);
  std::vector<std::string> log = LogEntries();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ("- VarnoH 1.16 --- begin Run", log.front());
  // The abort line must stand directly before the closing one, which shows that the run still
  // wrote its normal ending. The size check above keeps the index in range.
  EXPECT_EQ("! --->> User Abort <<---", log[log.size() - 2]);
  EXPECT_EQ("- VarnoH 1.16 --- Run complete", log.back());
}

TEST_F(VarnoProgramTest, SecondRunWhileOneRunsStopsAndChangesNothing) {
  WriteSampleNode(dir);
  // Gives the second run's PI switch something in the inbound that it could touch; the content
  // comparison below would show it.
  WriteFile("in/00000001.PKT", std::string(60, 'x'));
  std::string areas = ReadFile("AREAS.BBS");
  std::string fifo = dir + "AREAS.FIFO";
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  ProcessResult first = RunProgram(VARNO_BINARY, {"FA" + fifo}, dir, [&](pid_t) {
    // The first run holds the lock while it waits for its area file: once
    // it has opened the FIFO, it is past everything it writes at start-up.
    int fd = -1;
    for (int i = 0; i < 1000 && fd < 0; ++i) {
      // A non-blocking open for writing fails as long as nobody has the FIFO open for reading, so
      // success means the first run has reached its area file. 1000 tries of 10 ms allow about ten
      // seconds, where a blocking open would hang for good if that run had ended early.
      fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(FileThere("quarn/varno.lck"));
    // Taken only now, while the first run stands still at the FIFO, so any difference found later
    // comes from the second run.
    std::map<std::string, std::string> before = ContentsUnder(dir);
    ProcessResult second = RunProgram(VARNO_BINARY, {"PI", "EI", "NI", "S"}, dir);
    EXPECT_EQ(48, second.exitCode) << second.output;
    EXPECT_EQ(before, ContentsUnder(dir));
    std::vector<std::string> log = LogEntries();
    ASSERT_FALSE(log.empty());
    // Position 0 means the line starts with this text; the process number after it differs from
    // run to run and is not checked.
    EXPECT_EQ(0u, log.back().find("! Another run (process ")) << log.back();
    EXPECT_NE(std::string::npos, log.back().find("quarn/varno.lck - this run ends"));
    // Lets the first run go on: it gets the real area list, and the close after it marks the end
    // of the file. Its exit code 0 and the vanished lock then show that the refused run did not
    // disturb it.
    ASSERT_EQ(static_cast<ssize_t>(areas.size()), ::write(fd, areas.data(), areas.size()));
    ::close(fd);
  });
  EXPECT_EQ(0, first.exitCode) << first.output;
  EXPECT_FALSE(FileThere("quarn/varno.lck"));
}

}  // namespace
