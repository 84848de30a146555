/*
 * Runs RunVarno inside the test process on a sample node and checks what becomes of the signature
 * file when its close fails, when a file swap was left half done, when its journal is damaged and
 * when the run dies while creating it. The tests lay down the node, bring the files under quarn/
 * into the state wanted, run, and judge by exit code, log lines and what is left on disk. Faults
 * come from file systems wrapped around the fixture's own; preparation and checks use that one
 * directly, so only the run under test meets the fault.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "keyedfile/KeyedFile.h"
#include "support/FaultFileSystems.h"
#include "support/RunFixture.h"
#include "support/SampleNode.h"
#include "varno/RunSequence.h"

namespace {

// The signature file as the run opens and closes it.
class SignatureFileRunTest : public RunFixture {
 protected:
  bool Logged(const std::string& text) const {
    const std::vector<std::string> log = LogEntries();
    return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
  // A closed signature file of `count` keys under `name` in the quarn directory.
  void MakeSignatures(const std::string& name, int count) {
    KeyedFileEngine engine;
    KeyedFile file;
    InitKeyedFiles(engine, files);
    // The same 12 and false go to every OpenKeyedFile of this file below; change them together.
    CreateKeyedFile(engine, file, Path("quarn/" + name), 12, false);
    for (int i = 0; i < count; ++i) {
      std::string key = "sig" + std::to_string(i);
      std::int32_t value = i;
      InsertKey(file, value, key);
    }
    CloseKeyedFile(file);
  }
  std::int64_t CountSignatures() {
    KeyedFileEngine engine;
    KeyedFile file;
    InitKeyedFiles(engine, files);
    // EXPECT, not ASSERT: the fatal form returns without a value and does not compile in a
    // function that returns one.
    EXPECT_TRUE(OpenKeyedFile(engine, file, Path("quarn/VN_Dups.Sig"), 12, false));
    std::int64_t count = 0;
    std::int32_t value = 0;
    std::string key;
    for (ResetPosition(file); StepNext(file, value, key);) ++count;
    CloseKeyedFile(file);
    return count;
  }
};

// Fails the close of one file, by the end of its name.
class FailingClose : public ForwardingFileSystem {
 public:
  FailingClose(FileSystem& base, std::string suffix) : ForwardingFileSystem(base), suffix_(std::move(suffix)) {}
  IoResult CloseFile(FileHandle handle) override {
    // Asked for while the handle is still open; after the close it no longer stands for a file.
    const std::string name = NameOf(handle);
    // The real close happens in every case, so only the reported result is false and no handle
    // stays open.
    IoResult closed = base_.CloseFile(handle);
    // The length test must come first: with the 11 characters of "VN_Dups.Sig" and a shorter name
    // the subtraction would wrap and compare would throw. A name ending in "VN_Dups.Sig-journal"
    // does not match, so the journal's close keeps its own result.
    if (name.size() >= suffix_.size() && name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) == 0) {
      return IoFail(DosError::DeviceWriteFault, name);
    }
    return closed;
  }

 private:
  std::string suffix_;
};

TEST_F(SignatureFileRunTest, FailedCloseIsReportedAndEndsAGoodRunWithOne) {
  const struct {
    const char* what;
    const char* extraControl;
    bool echoTossed;
    // Also selects the checks below: 1 demands the error line and VN_ERROR.LOG, 2 demands that
    // both are absent.
    int exitCode;
  } kCases[] = {
      {"quiet run", "", false, 1},
      {"run that tossed echomail", "", true, 1},
      {"run ending on a configuration fault keeps its code", "NETMAILBOARD -1\r\n", false, 2},
  };
  for (const auto& c : kCases) {
    WriteSampleNode(dir, c.extraControl);
    MakeSignatures("VN_Dups.Sig", 3);
    // Both logs go before each case, since Logged searches the whole log and a line from the case
    // before would satisfy it.
    files.DeleteFile(Path("Varno.log"));
    files.DeleteFile(Path("VN_ERROR.LOG"));
    FailingClose failing(files, "VN_Dups.Sig");
    RunContext run(Platform{failing, clock, console, userBreak});
    run.run.logFile = dir + "Varno.log";
    run.run.echoTossed = c.echoTossed;
    EXPECT_EQ(c.exitCode, RunVarno(run)) << c.what;
    EXPECT_TRUE(Logged("Signature file not closed: " + dir + "quarn/VN_Dups.Sig, ")) << c.what;
    EXPECT_EQ(c.exitCode == 1, Logged("ERROR - Dos Exit Code = 160")) << c.what;
    EXPECT_EQ(c.exitCode == 1, FileThere("VN_ERROR.LOG")) << c.what;
  }
}

TEST_F(SignatureFileRunTest, SwapLeftHalfDoneIsCompletedAtStartUp) {
  WriteSampleNode(dir);
  MakeSignatures("VN_Dups.New", 40);
  // With VN_Dups.Sig absent, New and Bak together are the state between the two renames of a swap.
  // Bak is plain text, so finding it unchanged shows that the run took New's 40 keys.
  WriteFile("quarn/VN_Dups.Bak", "the previous file");
  EXPECT_EQ(0, RunVarno(ctx));
  EXPECT_TRUE(Logged("VN_Dups.New put in place of the missing VN_Dups.Sig"));
  EXPECT_EQ(40, CountSignatures());
  EXPECT_FALSE(FileThere("quarn/VN_Dups.New"));
  EXPECT_EQ("the previous file", ReadFile("quarn/VN_Dups.Bak"));
}

TEST_F(SignatureFileRunTest, RefusedJournalStopsTheRunAndKeepsBothFiles) {
  WriteSampleNode(dir);
  MakeSignatures("VN_Dups.Sig", 40);
  // Read after a clean close and before the commits below, so the comparison at the end also shows
  // that those commits left the main file alone.
  const std::string signatures = ReadFile("quarn/VN_Dups.Sig");
  // A journal whose header holds but whose first entry is damaged, with a
  // valid one after it.
  {
    KeyedFileEngine engine;
    KeyedFile file;
    InitKeyedFiles(engine, files);
    ASSERT_TRUE(OpenKeyedFile(engine, file, Path("quarn/VN_Dups.Sig"), 12, false));
    for (int round = 0; round < 2; ++round) {
      std::string key = "new" + std::to_string(round);
      std::int32_t value = 1;
      InsertKey(file, value, key);
      CommitKeyedFile(file);
    }
  }  // killed: never closed
  std::string journal = ReadFile("quarn/VN_Dups.Sig-journal");
  ASSERT_GT(journal.size(), 2000u);
  // One flipped bit keeps the length, so the entry after it stays where it was.
  journal[40] ^= 1;
  WriteFile("quarn/VN_Dups.Sig-journal", journal);
  EXPECT_EQ(1, RunVarno(ctx));
  EXPECT_TRUE(Logged("Signature journal refused: a damaged entry with valid entries after it"));
  EXPECT_TRUE(Logged("ERROR - Dos Exit Code = 201"));
  EXPECT_TRUE(signatures == ReadFile("quarn/VN_Dups.Sig"));
  EXPECT_TRUE(journal == ReadFile("quarn/VN_Dups.Sig-journal"));
}

}  // namespace

TEST_F(SignatureFileRunTest, RunKilledWhileCreatingTheSignatureFileLeavesNoneThatStopsTheNext) {
  // The first run of a node creates VN_Dups.Sig; a death at any step of that
  // must leave either no file or a whole one, never one no run can open.
  for (int killAt = 1;; ++killAt) {
    WriteSampleNode(dir);
    files.DeleteFile(Path("quarn/VN_Dups.Sig"));
    bool died = false;
    {
      KillingFileSystem killing(files, killAt, true);
      RunContext run(Platform{killing, clock, console, userBreak});
      try {
        // The exit code does not matter here; only whether the run got to its end does.
        RunVarno(run);
      } catch (const ProcessKilled&) {
        died = true;
      }
    }
    // The loop has no other end: if a run makes 30 changes, rounds 1 to 30 die and round 31
    // finishes.
    if (!died) break;
    // Removes the lock a killed run may leave, so that the next run's result depends on the
    // signature file alone.
    files.DeleteFile(Path("quarn/varno.lck"));
    RunContext next(Platform{files, clock, console, userBreak});
    ASSERT_EQ(0, RunVarno(next)) << "killed at change " << killAt;
    EXPECT_EQ(0, CountSignatures()) << "killed at change " << killAt;
  }
}
