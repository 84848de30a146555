/*
 * Drives a complete run through RunVarno, or just its end through ExitProcedure, and compares the
 * exit code, log, screen and remaining files with fixed expectations. A test lays out its files in
 * the fixture's directory, runs, and reads the results back. Each RunContext here serves one run;
 * a test that runs again builds a new one over the same files, clock and console, and points its
 * log at the same Varno.log where the log is read. State that outlives a run is therefore on disk
 * or in the fixture's fakes, not in the context.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/Termination.h"
#include "foundation/Text.h"
#include "run/Log.h"
#include "varno/RunSequence.h"
#include "support/RunFixture.h"
#include "support/FakeSystem.h"
#include "support/SampleNode.h"

namespace {

class RunSequenceTest : public RunFixture {
 protected:
  // Uses the fixture's own context, whose settings and lists are changed by the run. Tests call it
  // at most once for that reason and build a separate RunContext for a further run.
  int Run(std::vector<std::string> parameters = {}) {
    ctx.run.parameters = std::move(parameters);
    return RunVarno(ctx);
  }
};

TEST_F(RunSequenceTest, QuietRunLogsBeginAndEndAndShowsTheReports) {
  WriteSampleNode(dir);
  // Two empty files with a gap in their numbers and different case in the extension: the report
  // below must show 2 active, low 1, high 7.
  WriteFile("mail/1.MSG", "");
  WriteFile("mail/7.msg", "");

  EXPECT_EQ(0, Run());

  EXPECT_EQ((std::vector<std::string>{"- VarnoH 1.16 --- begin Run",
                                      "  Reading Control File VARNO.CTL",
                                      "  Run summary",
                                      "    Read 0 packets, 0 bundles, 0 messages",
                                      "    Echomail 0 imported, 0 duplicates, 0 bad, 0 copies forwarded",
                                      "    Netmail 0 imported, 0 forwarded, 0 bad",
                                      "    Local messages exported 0",
                                      "    Elapsed 0.00 s",
                                      "- VarnoH 1.16 --- Run complete"}),
            LogEntries());
  // LogEntries leaves out the time stamp and program tag, so one raw line is checked as well. The
  // level character stays in front in both forms.
  ASSERT_EQ(9u, LogLines().size());
  EXPECT_EQ("- 05 Mar 14:02:33 VN-H VarnoH 1.16 --- begin Run", LogLines()[0]);
  const std::string& screen = Screen();
  EXPECT_NE(std::string::npos, screen.find("\n\nQuarn Integrated Mail Processor, Version H 1.16 For "
                                           "Hudson Message Base\n"));
  EXPECT_NE(std::string::npos, screen.find("Initializing ...\n"));
  EXPECT_NE(std::string::npos, screen.find("Command Line Options:"));
  EXPECT_NE(std::string::npos, screen.find("\nMessage Area Report\n"
                                           "             Active       Low      High\n"
                                           "  Net             2         1         7\n"
                                           "  Dups             ---- Undefined ----\n"
                                           "  Bad             0         0         0\n"));
  // The highest message number is kept, not the count of files, which would be 2.
  EXPECT_EQ(7, ctx.run.netHighMsg);
  // The run creates the signature file itself, and the exit must have closed it again.
  EXPECT_TRUE(FileThere("quarn/VN_Dups.Sig"));
  EXPECT_FALSE(ctx.signatures.open);
}

TEST_F(RunSequenceTest, ConfigurationFaultsEndWithExitCodeTwo) {
  const struct {
    const char* name;
    const char* extraControl;
    const char* areaFile;  // nullptr: none
    // A std::string, because some of the expected texts contain the directory, which is known only
    // at run time.
    std::string message;
  } kCases[] = {
      {"no board", "NETMAILBOARD -1\r\n", "x\r\n1 A\r\n", "NetMailBoard not defined!"},
      {"board too high", "NETMAILBOARD 201\r\n", "x\r\n1 A\r\n",
       "NetMailBoard 201 is not a board of the message base (1 to 200)!"},
      {"missing area file", "", nullptr, "  " + dir + "AREAS.BBS: No such file or directory"},
      {"empty area file", "", "", "No areas defined!"},
      {"missing directory", "DUPPATH /nonexistent/dups\r\n", "x\r\n1 A\r\n",
       "Directory /nonexistent/dups/ not found!"},
      {"missing password file", "PASSWORDFILE nowhere.pwd\r\n", "x\r\n1 A\r\n",
       "Password File Missing - (nowhere.pwd)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteSampleNode(dir, c.extraControl);
    // The case before may have left an area file. It has to go, or the case with nullptr would
    // find one and not fail as expected.
    std::remove(Path("AREAS.BBS").c_str());
    if (c.areaFile != nullptr) WriteFile("AREAS.BBS", c.areaFile);
    // Each case starts a new log; otherwise the search for the summary could stop at the lines of
    // an earlier case.
    std::remove(Path("Varno.log").c_str());
    RunContext fresh(Platform{files, clock, console, userBreak});
    fresh.run.logFile = dir + "Varno.log";
    EXPECT_EQ(2, RunVarno(fresh));
    std::vector<std::string> log = LogEntries();
    ASSERT_GE(log.size(), 3u);
    // A fault met after the lock was taken comes before the run's summary.
    auto summary = std::find(log.begin(), log.end(), "  Run summary");
    // Without a summary the log ends with the fault, the "Configuration Error" line and "Run
    // complete", so a log of 5 entries has its fault at 5 - 3 = 2. With a summary, the fault is
    // the entry just before it. Where a fault takes two lines, this picks the second one, the
    // detail with the system's error text.
    const std::size_t fault = summary == log.end() ? log.size() - 3 : static_cast<std::size_t>(summary - log.begin()) - 1;
    EXPECT_EQ("* " + c.message, log[fault]);
    EXPECT_EQ("! Configuration Error", log[log.size() - 2]);
    // A configuration fault is reported in the log only; the diagnostic record belongs to I/O
    // errors.
    EXPECT_FALSE(FileThere("VN_ERROR.LOG"));
  }
}

TEST_F(RunSequenceTest, MissingControlFileTouchesNothing) {
  // No node is written first, so the run fails at its first step. The log still opens and closes
  // normally, with both fault lines ahead of the closing error.
  EXPECT_EQ(2, Run());
  EXPECT_EQ((std::vector<std::string>{"- VarnoH 1.16 --- begin Run", "* Unable to open VARNO.CTL!",
                                      "*   " + dir + "VARNO.CTL: No such file or directory",
                                      "! Configuration Error", "- VarnoH 1.16 --- Run complete"}),
            LogEntries());
  EXPECT_FALSE(FileThere("VN_Dups.Sig"));
  EXPECT_FALSE(FileThere("VN_ERROR.LOG"));
}

TEST_F(RunSequenceTest, IoErrorWritesTheDiagnosticRecord) {
  WriteSampleNode(dir, "PI\r\n");
  MakeDir("quarn/VN_Dups.Sig");  // cannot be opened as a file

  EXPECT_EQ(1, Run({"EE"}));

  std::vector<std::string> log = LogEntries();
  ASSERT_GE(log.size(), 3u);
  // The error takes two lines, code and then text, counted from the end because the number of
  // entries before them does not matter here.
  EXPECT_EQ("! ERROR - Dos Exit Code = 005", log[log.size() - 3]);
  EXPECT_EQ("!       - File access denied", log[log.size() - 2]);
  std::string dump = ReadFile("VN_ERROR.LOG");
  // Position 0 means the record starts the file. The netmail path is printed in upper case while
  // the inbound path keeps its case, and the date comes from the same fixed clock as the log
  // stamps.
  EXPECT_EQ(0u, dump.find(">>> Mon 03/05/07  14:02:33 Dos Exit Code: 005\r\n"
                          "   File access denied\r\n"
                          "At 0000:0000\r\n"
                          "Current Global Settings Are:\r\n"
                          "Net Mail Path: " + UpperText(dir) + "MAIL/\r\n"
                          "Net File Path: " + dir + "in/\r\n"))
      << dump;
  // PI came from the control file and EE from the command line, and both show as True, so the
  // record reflects the merged settings. Echo Import was set by neither and stays False.
  for (const std::string& field : std::vector<std::string>{
           "Quarn Path:    " + dir + "quarn/\r\n", "Dup. Path:     \r\n", "Bad Messages:  " + dir + "bad/\r\n",
        std::string("Area File:     AREAS.BBS\r\n"), std::string("Pkt Import:    True\r\n"),
        std::string("Echo Export:   True\r\n"), std::string("Echo Import:   False\r\n"),
        std::string("     ---- Generated Variables ----\r\nPktName:       \r\nMail Tossed:   False\r\n"
                    "Echo Tossed:   False\r\n\r\n")}) {
    EXPECT_NE(std::string::npos, dump.find(field)) << field;
  }
  // A second error appends a second record.
  RunContext again(Platform{files, clock, console, userBreak});
  again.run.logFile = dir + "Varno.log";
  again.run.parameters = {"EE"};
  EXPECT_EQ(1, RunVarno(again));
  std::string twice = ReadFile("VN_ERROR.LOG");
  // The clock stands still and the settings are the same, so the second record equals the first
  // byte for byte. A file that was overwritten would hold one copy only.
  EXPECT_EQ(dump + dump, twice);
}

// Sets the break flag once a given text reaches the screen.
class BreakingConsole : public Console {
 public:
  // Keeps a reference to the flag, so the flag must outlive the console.
  BreakingConsole(ManualUserBreak& userBreak, std::string trigger)
      : userBreak_(userBreak), trigger_(std::move(trigger)) {}
  // The trigger is looked for within a single write; a text split over two writes would not set
  // the flag. Nothing is thrown here: the run has to notice the flag by itself.
  void Write(std::string_view text) override {
    text_.append(text);
    if (text.find(trigger_) != std::string_view::npos) userBreak_.requested = true;
  }
  void Flush() override {}
  const std::string& text() const { return text_; }

 private:
  ManualUserBreak& userBreak_;
  std::string trigger_;
  std::string text_;
};

TEST_F(RunSequenceTest, UserBreakRunsTheExitProcedure) {
  WriteSampleNode(dir);
  // The same flag goes to this console and to the Platform below, which is how the run gets to see
  // the request.
  BreakingConsole breaking(userBreak, "Command Line Options:");
  RunContext run(Platform{files, clock, breaking, userBreak});
  run.run.logFile = dir + "Varno.log";
  run.crash.inProgress = 1;  // as if a packet were half done
  run.crash.packetName = dir + "in/00000001.PKT";

  EXPECT_EQ(255, RunVarno(run));

  std::vector<std::string> log = LogEntries();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ("! --->> User Abort <<---", log[log.size() - 2]);
  EXPECT_EQ("- VarnoH 1.16 --- Run complete", log.back());
  EXPECT_EQ(262u, ReadFile("quarn/Varno.CRF").size());
  EXPECT_FALSE(run.signatures.open);
}

TEST_F(RunSequenceTest, ExitCodesFromTerminationCodes) {
  // ExitProcedure is called alone, without start-up. From 209 to 254 the exit code in these rows
  // is t - 207, for example 251 - 207 = 44. 255 stays 255; the subtraction would give 48, the code
  // of a run refused by the lock. Codes 0 and 207 count as success, and there the tossed flags
  // choose between 0, 4, 5 and 6.
  const struct {
    int t;
    bool mail, echo;
    int exitCode;
    const char* lastLevelOneLine;  // nullptr: none
  } kCases[] = {
      {0, false, false, 0, nullptr},
      {0, true, false, 4, nullptr},
      {0, false, true, 5, nullptr},
      {0, true, true, 6, nullptr},
      {207, false, true, 5, nullptr},
      {209, true, true, 2, "! Configuration Error"},
      {210, false, false, 3, "! Insufficient Disk Space"},
      {251, false, false, 44, "! Signature Error -> Key length is greater than MaxKeyLen"},
      {253, false, false, 46, "! Signature Error -> Index File created with different key or page size"},
      {254, false, false, 47, "! Signature Error -> Not enough memory for page stack"},
      {230, false, false, 23, "! Error undefined in Varno Error Handler"},
      {255, true, false, 255, "! --->> User Abort <<---"},
      {101, false, false, 3, "! Insufficient Disk Space"},  // a full disk ends as the guard does
      {100, false, false, 1, "!       - Disk read error - Read past EOF"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.t);
    std::remove(Path("Varno.log").c_str());
    RunContext run(Platform{files, clock, console, userBreak});
    run.run.logFile = dir + "Varno.log";
    // Set by hand because nothing is tossed here. The rows for 209 and 255 show that an error
    // outranks these flags.
    run.run.mailTossed = c.mail;
    run.run.echoTossed = c.echo;
    EXPECT_EQ(c.exitCode, ExitProcedure(run, c.t));
    std::vector<std::string> log = LogEntries();
    if (c.lastLevelOneLine == nullptr) {
      EXPECT_EQ(std::vector<std::string>{"- VarnoH 1.16 --- Run complete"}, log);
    } else {
      // Codes from 207 up log one error line before "Run complete", two entries in all. Codes 100
      // and 101 log one line more, so 3 - 1 = 2.
      ASSERT_EQ(2u, log.size() - (c.t < 207 ? 1 : 0));
      EXPECT_EQ(c.lastLevelOneLine, log[log.size() - 2]);
    }
  }
}

TEST_F(RunSequenceTest, ListFileGetsStoredAreasWithNewMail) {
  WriteSampleNode(dir, "FLnewmail.lst\r\n");
  ctx.run.parameters = {};
  // Run start-up through a normal run, then mark areas before the exit.
  ASSERT_EQ(0, RunVarno(ctx));
  // The first run found no new mail, and then no list file is made, not even an empty one.
  EXPECT_FALSE(FileThere("newmail.lst"));

  RunContext run(Platform{files, clock, console, userBreak});
  run.run.logFile = dir + "Varno.log";
  run.settings.listFile = "newmail.lst";
  run.settings.bbsPath = MakeDir("bbs");
  // The exit procedure is expected to delete this leftover from the message base directory.
  WriteFile("bbs/X.$$$", "probe");
  // One area for each outcome: PASS.THRU has new mail but board -1, so it is not stored;
  // LOCAL.CHAT is stored but has no new mail; only FIDO.TEST meets both conditions and is listed.
  for (const char* tag : {"PASS.THRU", "LOCAL.CHAT", "FIDO.TEST"}) {
    auto area = std::make_unique<AreaEntry>();
    area->tag = tag;
    area->board = std::string(tag) == "PASS.THRU" ? -1 : 2;
    area->newMail = std::string(tag) != "LOCAL.CHAT";
    // Each area is put in front of the list. The old head must move into next before head is
    // replaced, since head owns the rest of the chain.
    area->next = std::move(run.areas.head);
    run.areas.head = std::move(area);
  }
  EXPECT_EQ(0, ExitProcedure(run, 0));
  EXPECT_EQ("FIDO.TEST\r\n", ReadFile("newmail.lst"));
  EXPECT_FALSE(FileThere("bbs/X.$$$"));
  // The exit procedure also releases the area list, so the areas cannot be examined after it.
  EXPECT_EQ(nullptr, run.areas.head);

  // Without a list file the tags go to the screen.
  console.Clear();
  RunContext screen(Platform{files, clock, console, userBreak});
  auto area = std::make_unique<AreaEntry>();
  area->tag = "FIDO.TEST";
  area->board = 2;
  area->newMail = true;
  screen.areas.head = std::move(area);
  ExitProcedure(screen, 0);
  // Position 0 holds only because the console was cleared: the tags come first, followed by a line
  // with a single space.
  EXPECT_EQ(0u, Screen().find("FIDO.TEST\n \n")) << Screen();
}

TEST_F(RunSequenceTest, LockOfAGoneRunIsTakenOverWithALevelFourLine) {
  WriteSampleNode(dir);
  WriteFile("quarn/varno.lck", "77 boot-1\n");
  // No process is alive in this fake system, so process 77 from the lock file counts as gone.
  FakeSystem system;
  RunContext fresh(Platform{files, clock, console, userBreak, system});
  fresh.run.logFile = dir + "Varno.log";
  EXPECT_EQ(0, RunVarno(fresh));
  std::vector<std::string> log = LogEntries();
  ASSERT_GE(log.size(), 3u);
  // Entry 2 follows "begin Run" and the reading of the control file, so the lock is taken right
  // after those.
  EXPECT_EQ(": Lock " + dir + "quarn/varno.lck of process 77 taken over; that run is gone", log[2]);
  EXPECT_FALSE(FileThere("quarn/varno.lck"));
}

TEST_F(RunSequenceTest, RunRefusedByTheLockWritesNoFile) {
  WriteSampleNode(dir);
  WriteFile("quarn/varno.lck", "77 boot-1\n");
  WriteFile("bbs/X.$$$", "probe of the other run");
  FakeSystem system;
  // The one difference from the takeover test that decides the outcome: process 77 is still
  // running.
  system.alive.insert(77);
  RunContext fresh(Platform{files, clock, console, userBreak, system});
  fresh.run.logFile = dir + "Varno.log";
  EXPECT_EQ(48, RunVarno(fresh));
  EXPECT_EQ("77 boot-1\n", ReadFile("quarn/varno.lck"));
  // A normal exit deletes this file. A refused run must leave it, because it belongs to the run
  // holding the lock.
  EXPECT_TRUE(FileThere("bbs/X.$$$"));
  EXPECT_FALSE(FileThere("quarn/VN_Dups.Sig"));
  EXPECT_FALSE(FileThere("quarn/Varno.CRF"));
  std::vector<std::string> log = LogEntries();
  // Begin, control file and refusal are the whole log: neither a summary nor "Run complete"
  // follows.
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ("! Another run (process 77) holds " + dir + "quarn/varno.lck - this run ends", log[2]);
}

}  // namespace
