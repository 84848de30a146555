#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/LogSink.h"
#include "keyedfile/KeyedFile.h"
#include "platform/Clock.h"
#include "platform/PosixFileSystem.h"
#include "signatures/DuplicateCheck.h"
#include "signatures/SignatureFiles.h"
#include "support/TempDirectoryTest.h"

namespace {

class CollectedLog : public LogSink {
 public:
  void Line(int level, const std::string& text, bool) override { lines.emplace_back(level, text); }
  std::vector<std::pair<int, std::string>> lines;
};

// The signature file through its own handle: a file system, an engine, a
// log and a directory, no run.
class SignatureFileHandleTest : public TempDirectoryTest {
 protected:
  SignatureFileHandleTest() { InitKeyedFiles(engine, files); }

  SignatureFileHandle Handle() { return SignatureFileHandle{engine, files, log, dir}; }

  PosixFileSystem files;
  KeyedFileEngine engine;
  CollectedLog log;
  FixedClock clock{ClockReading{2007, 3, 5, 1, 14, 2, 33, 0}};
};

TEST_F(SignatureFileHandleTest, CreatedWhenMissingAndKeepsItsKeysAcrossAReopen) {
  const std::string key = "ABCDEFGHIJKL";
  {
    KeyedFile file;
    OpenSignatureFile(Handle(), file);
    EXPECT_TRUE(There(kSignatureFileName));
    EXPECT_FALSE(CheckSignature(file, clock, key));
    RecordSignature(file, clock, key);
    CloseKeyedFile(file);
  }
  KeyedFile file;
  OpenSignatureFile(Handle(), file);
  EXPECT_TRUE(CheckSignature(file, clock, key));
  CloseKeyedFile(file);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(SignatureFileHandleTest, AnInterruptedSwapIsMendedAndLoggedThroughTheSink) {
  const std::string key = "MNOPQRSTUVWX";
  {
    KeyedFile made;
    CreateKeyedFile(engine, made, dir + kNewSignatureFileName, kSignatureKeyLength, false);
    RecordSignature(made, clock, key);
    CloseKeyedFile(made);
  }
  Write(kBackupSignatureFileName, "the old file");
  KeyedFile file;
  OpenSignatureFile(Handle(), file);
  EXPECT_TRUE(CheckSignature(file, clock, key));
  CloseKeyedFile(file);
  ASSERT_EQ(1u, log.lines.size());
  EXPECT_EQ(2, log.lines[0].first);
  EXPECT_EQ("VN_Dups.New put in place of the missing VN_Dups.Sig (a swap of compress was interrupted)",
            log.lines[0].second);
}

}  // namespace
