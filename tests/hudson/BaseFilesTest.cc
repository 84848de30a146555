/*
 * Drives opening, committing and closing of the message base on files in a test directory, then
 * compares the files, the loaded counters, the exit codes and the log. Tests overwrite the empty
 * base with bytes from Info and Index or with messages from BuildFourMessages, and open it through
 * ctx or through a second run from ContextOn. The last three tests damage the files between a
 * close and the next open. What lies behind the messages counted in MSGINFO.BBS is repaired there,
 * while a shortage among the counted ones is refused.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "hudson/BaseFiles.h"
#include "hudson/BaseFixture.h"
#include "hudson/HudsonRecords.h"
#include "hudson/RunBase.h"
#include "hudson/StoreMessage.h"
#include "foundation/MessageText.h"
#include "run/MessageRecord.h"
#include "run/StoredMessage.h"
#include "support/FaultFileSystems.h"
#include "support/SampleNode.h"
#include "varno/RunSequence.h"

namespace {

class BaseFilesTest : public BaseFixture {
 protected:
  int Open() { return TerminationOf([&] { OpenMessageBase(ctx); }); }

  // Builds the bytes of MSGINFO.BBS for a base whose lowest message is 1. The first element of
  // boards belongs to board 1, so {0, 2, 1} means two messages on board 2 and one on board 3.
  // Boards left out keep their default count, and the vector must not be longer than boardCount.
  static std::string Info(std::int16_t high, std::int16_t total, std::vector<std::int16_t> boards) {
    HudsonInfo info;
    info.lowMsg = 1;
    info.highMsg = high;
    info.totalMsgs = total;
    for (std::size_t b = 0; b < boards.size(); ++b) info.boardCount[b] = boards[b];
    std::array<std::uint8_t, kHudsonInfoBytes> bytes{};
    EncodeHudsonInfo(info, bytes);
    return std::string(bytes.begin(), bytes.end());
  }
  // Lays out three bytes per message: the number with its low byte first, then the board. Message
  // 300 on board 2 becomes 2C 01 02.
  static std::string Index(std::vector<std::pair<std::int16_t, std::uint8_t>> entries) {
    std::string bytes;
    for (auto [number, board] : entries) {
      bytes += static_cast<char>(number & 0xFF);
      bytes += static_cast<char>(number >> 8 & 0xFF);
      bytes += static_cast<char>(board);
    }
    return bytes;
  }
};

// Fails every write to one file, by the end of its name.
class FailingFileWrites : public ForwardingFileSystem {
 public:
  FailingFileWrites(FileSystem& base, std::string suffix, DosError error = DosError::DiskFull)
      : ForwardingFileSystem(base), suffix_(suffix), error_(error) {}
  // Both write calls need the check, because a write that went through the other one would reach
  // the disk and the test would see no failure. Writes to other files, such as the log, are passed
  // on.
  IoResult WriteBytes(FileHandle handle, std::span<const std::uint8_t> bytes) override {
    if (Fails(handle)) return IoFail(error_, NameOf(handle));
    return base_.WriteBytes(handle, bytes);
  }
  IoResult WriteAt(FileHandle handle, std::int64_t offset, std::span<const std::uint8_t> bytes) override {
    if (Fails(handle)) return IoFail(error_, NameOf(handle));
    return base_.WriteAt(handle, offset, bytes);
  }

 private:
  bool Fails(FileHandle handle) {
    std::string name = NameOf(handle);
    // The length test has to come first: for a name shorter than the suffix the subtraction would
    // wrap round and compare would throw out_of_range.
    return name.size() >= suffix_.size() && name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) == 0;
  }
  std::string suffix_;
  DosError error_;
};

TEST_F(BaseFilesTest, OpenReadsTheInfoAndTheBoardTable) {
  // The message numbers have gaps, so highMsg is 9 while totalMsgs is 4, and `messages` counts
  // records: 12 index bytes / 3 = 4. The letters that fill the other files are no real records,
  // yet the open accepts them: the record counts agree and MSGINFO.BBS already counts all four
  // messages.
  WriteBaseFile("MSGINFO.BBS", Info(9, 4, {1, 3}));
  WriteBaseFile("MSGIDX.BBS", Index({{2, 1}, {5, 2}, {7, 2}, {9, 2}}));
  WriteBaseFile("MSGTOIDX.BBS", std::string(4 * 36, 'a'));
  WriteBaseFile("MSGHDR.BBS", std::string(4 * 187, 'h'));
  WriteBaseFile("MSGTXT.BBS", std::string(3 * 256, 't'));
  ASSERT_EQ(0, Open());
  EXPECT_TRUE(ctx.base.open);
  EXPECT_TRUE(ctx.base.infoLoaded);
  EXPECT_EQ(9, ctx.base.info.highMsg);
  EXPECT_EQ(4, ctx.base.info.totalMsgs);
  EXPECT_EQ(4, ctx.base.messages);
  EXPECT_EQ(3, ctx.base.textBlocks);
  EXPECT_FALSE(ctx.base.infoChanged);
  std::vector<std::pair<std::string, int>> boards;
  for (AreaEntry* a = ctx.areas.head.get(); a != nullptr; a = a->next.get()) boards.emplace_back(a->tag, a->board);
  EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"FIDO.TEST", 2}, {"LOCAL.CHAT", 3}, {"PASS.THRU", -1}}),
            boards);
  EXPECT_EQ(std::vector<std::string>{"  Reading Control File VARNO.CTL"}, LogEntries());
}

TEST_F(BaseFilesTest, EachFatalText) {
  const std::string bbs = dir + "bbs/";
  const struct {
    const char* file;
    const char* content;  // nullptr: missing
    std::string message;
  } kCases[] = {
      {"MSGINFO.BBS", nullptr, "* Unable to open " + bbs + "MSGINFO.BBS!"},
      {"MSGINFO.BBS", "short", "* Error in reading " + bbs + "MSGINFO.BBS! (Truncated maybe?)"},
      {"MSGIDX.BBS", nullptr, "* Unable to open " + bbs + "MSGIDX.BBS!"},
      {"MSGTOIDX.BBS", nullptr, "* Unable to open " + bbs + "MSGTOIDX.BBS!"},
      {"MSGHDR.BBS", nullptr, "* Unable to open " + bbs + "MSGHDR.BBS!"},
      {"MSGTXT.BBS", nullptr, "* Unable to open " + bbs + "MSGTXT.BBS!"},
      {"USERS.BBS", nullptr, "* Unable to open " + bbs + "USERS.BBS!"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    WriteEmptyBase(bbs);
    std::remove((bbs + c.file).c_str());
    if (c.content != nullptr) WriteBaseFile(c.file, c.content);
    WriteFile("Varno.log", "");  // emptied in place: the run keeps it open
    // Reading the settings logs a line of its own, so the log is emptied once more after this call
    // and holds only what the open reports.
    auto run = ContextOn(files);
    WriteFile("Varno.log", "");  // emptied in place: the run keeps it open
    EXPECT_EQ(209, TerminationOf([&] { OpenMessageBase(*run); }));
    std::vector<std::string> expected{c.message};
    // A file that will not open also gets its full path and the reason.
    if (c.content == nullptr) expected.push_back("*   " + bbs + c.file + ": No such file or directory");
    EXPECT_EQ(expected, LogEntries());
    // Closing after a failed open must succeed. The index handle ends up as kNoFile even where
    // MSGIDX.BBS had been opened before a later file, such as USERS.BBS, failed.
    EXPECT_TRUE(CloseMessageBase(*run).ok());
    EXPECT_EQ(kNoFile, run->base.index);
  }
}

TEST_F(BaseFilesTest, CloseTwiceWritesTheSameBytes) {
  ASSERT_EQ(0, Open());
  ctx.base.info.highMsg = 300;
  ctx.base.info.boardCount[199] = 2;
  ctx.base.infoChanged = true;
  CountingFileSystem counting(files);
  auto run = ContextOn(counting);
  ASSERT_EQ(0, TerminationOf([&] { OpenMessageBase(*run); }));
  // The counters come from ctx: highMsg 300 needs both bytes of its word, and boardCount[199]
  // belongs to board 200.
  run->base.info = ctx.base.info;
  run->base.infoChanged = true;
  std::int64_t writes = counting.writes;
  ASSERT_TRUE(CloseMessageBase(*run).ok());
  std::string first = BaseFile("MSGINFO.BBS");
  std::vector<std::int16_t> boards(200);
  boards[199] = 2;
  // The first two bytes are left out of this comparison; the one after the second close covers the
  // whole record.
  EXPECT_EQ(Info(300, 0, boards).substr(2), first.substr(2));
  EXPECT_EQ(writes + 1, counting.writes);
  // Only MSGINFO changed, and the log is never forced: nothing to force.
  EXPECT_EQ(0, counting.forces + counting.fileForces);
  // The second close writes the record once more, so the count rises by one again, but the bytes
  // must not change.
  ASSERT_TRUE(CloseMessageBase(*run).ok());
  EXPECT_EQ(writes + 2, counting.writes);
  EXPECT_EQ(first, BaseFile("MSGINFO.BBS"));
  CloseMessageBase(ctx);
}

TEST_F(BaseFilesTest, CommitWritesTheInfoOnlyWhenItChanged) {
  CountingFileSystem counting(files);
  auto run = ContextOn(counting);
  ASSERT_EQ(0, TerminationOf([&] { OpenMessageBase(*run); }));
  // Taken after the open, so that writes made while opening do not enter the comparison.
  std::int64_t writes = counting.writes;
  // With infoChanged unset a commit costs no write. Code that changes base.info therefore has to
  // set the flag as well, as the second half of this test does, or a commit may leave the change
  // off the disk.
  CommitMessageBase(*run);
  EXPECT_EQ(writes, counting.writes);
  EXPECT_EQ(0, counting.forces);
  run->base.info.highMsg = 12;
  run->base.infoChanged = true;
  CommitMessageBase(*run);
  EXPECT_EQ(writes + 1, counting.writes);
  EXPECT_EQ(0, counting.forces);
  EXPECT_EQ(Info(12, 0, {}).substr(2), BaseFile("MSGINFO.BBS").substr(2));
  CloseMessageBase(*run);
}

TEST_F(BaseFilesTest, FailedInfoWriteAtADurabilityPointEndsTheRun) {
  FailingFileWrites failing(files, "MSGINFO.BBS");
  auto run = ContextOn(failing);
  ASSERT_EQ(0, TerminationOf([&] { OpenMessageBase(*run); }));
  run->base.infoChanged = true;
  // A commit reports the full disk by ending the run, here with code 101, whereas CloseMessageBase
  // returns a result that its caller can check.
  EXPECT_EQ(101, TerminationOf([&] { CommitMessageBase(*run); }));
}

TEST_F(BaseFilesTest, FailedInfoWriteAtCloseGivesExitOne) {
  // A full disk ends a run with exit 3 wherever it is met; any other write
  // error with exit 1.
  FailingFileWrites failing(files, "MSGINFO.BBS", DosError::DeviceWriteFault);
  auto run = ContextOn(failing);
  EXPECT_EQ(1, RunVarno(*run));
  std::vector<std::string> log = LogEntries();
  // Entries are addressed from the end, since the lines before them do not matter here; the size
  // check keeps the subtraction from wrapping.
  ASSERT_GE(log.size(), 4u);
  // The close at the end of the run fails first; the exit procedure's close
  // fails again and is only logged.
  EXPECT_EQ("! ERROR - Dos Exit Code = 160", log[log.size() - 4]);
  EXPECT_EQ("! Message base info not written back: " + dir + "bbs/MSGINFO.BBS, Device write fault",
            log[log.size() - 2]);
  EXPECT_NE(std::string::npos, ReadFile("VN_ERROR.LOG").find("Dos Exit Code: 160"));
}

TEST_F(BaseFilesTest, FailedInfoWriteOnARunEndingOtherwiseIsLogged) {
  WriteSampleNode(dir, "NETMAILBOARD -1\r\n");
  FailingFileWrites failing(files, "MSGINFO.BBS");
  RunContext run(Platform{failing, clock, console, userBreak});
  run.run.logFile = ctx.run.logFile;
  // The setting NETMAILBOARD -1 ends the run with exit 2. The full disk met while closing adds its
  // log line, but it neither changes that exit code nor creates VN_ERROR.LOG.
  EXPECT_EQ(2, RunVarno(run));
  std::vector<std::string> log = LogEntries();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ("! Configuration Error", log[log.size() - 3]);
  EXPECT_EQ("! Message base info not written back: " + dir + "bbs/MSGINFO.BBS, Disk write error - Disk full",
            log[log.size() - 2]);
  EXPECT_FALSE(FileThere("VN_ERROR.LOG"));
}

// Four messages stored by the import (boards 2, 3, 2, 1), the base closed.
void BuildFourMessages(RunContext& run) {
  OpenMessageBase(run);
  const std::int16_t boards[] = {2, 3, 2, 1};
  for (int n = 0; n < 4; ++n) {
    ResetMessage(run.message);
    SetFieldText(run.message.header.to, "All");
    // The texts are 100, 300, 500 and 700 characters long. A block of 256 bytes holds a length
    // byte and up to 255 characters, so they take 1, 2, 2 and 3 blocks, and message 2 starts at
    // byte 256 of MSGTXT.BBS. The table of zeroed ranges further down depends on that offset.
    SetMessageText(run.message.text, std::string(static_cast<std::size_t>(100 + 200 * n), static_cast<char>('a' + n)));
    StoreMessage(run, boards[n]);
  }
  CloseMessageBase(run);
}

TEST_F(BaseFilesTest, InterruptedAppendIsCutAndTheInfoCaughtUp) {
  BuildFourMessages(ctx);
  // The last durability point counted two messages; the third was committed
  // after it, and the fourth got its header and to-index record, and its
  // index record only half-way.
  WriteBaseFile("MSGINFO.BBS", Info(2, 2, {0, 1, 1}));
  // Ten bytes are three whole index records and one byte of the fourth. MSGTOIDX.BBS still holds
  // four records (144 bytes), and MSGHDR.BBS four and three stray bytes (751). The smallest whole
  // count, three, decides what is kept, and the other two files are cut to match.
  WriteBaseFile("MSGIDX.BBS", BaseFile("MSGIDX.BBS").substr(0, 10));
  WriteBaseFile("MSGHDR.BBS", BaseFile("MSGHDR.BBS") + "par");
  WriteBaseFile("MSGTXT.BBS", BaseFile("MSGTXT.BBS") + "zz");
  std::size_t blocks = BaseFile("MSGTXT.BBS").size() / 256;
  WriteFile("Varno.log", "");  // emptied in place: the run keeps it open
  ASSERT_EQ(0, Open());
  EXPECT_EQ(3, ctx.base.messages);
  EXPECT_EQ(static_cast<std::int32_t>(blocks), ctx.base.textBlocks);
  EXPECT_EQ(9u, BaseFile("MSGIDX.BBS").size());
  EXPECT_EQ(3u * 36, BaseFile("MSGTOIDX.BBS").size());
  EXPECT_EQ(3u * 187, BaseFile("MSGHDR.BBS").size());
  EXPECT_EQ(blocks * 256 + 2, BaseFile("MSGTXT.BBS").size()) << "unreferenced text stays";
  EXPECT_EQ(3, ctx.base.info.highMsg);
  EXPECT_EQ(3, ctx.base.info.totalMsgs);
  // Message 3 lies on board 2, which goes from 1 to 2. Board 1 stays at 0, because its only
  // message was the fourth, which was cut.
  EXPECT_EQ(2, ctx.base.info.boardCount[1]);
  EXPECT_EQ(1, ctx.base.info.boardCount[2]);
  EXPECT_EQ(0, ctx.base.info.boardCount[0]);
  EXPECT_TRUE(ctx.base.infoChanged);
  EXPECT_EQ((std::vector<std::string>{
                ": Message base: MSGIDX.BBS cut from 10 to 9 bytes, what an interrupted import left",
                ": Message base: MSGTOIDX.BBS cut from 144 to 108 bytes, what an interrupted import left",
                ": Message base: MSGHDR.BBS cut from 751 to 561 bytes, what an interrupted import left",
                ": Message base: MSGTXT.BBS ends in a partial block; new text starts at block " +
                    std::to_string(blocks),
                ": Message base: MSGINFO.BBS raised from message 2 to 3, counting 1 messages it had missed"}),
            LogEntries());
  ASSERT_TRUE(CloseMessageBase(ctx).ok());
  EXPECT_EQ(Info(3, 3, {0, 2, 1}).substr(2), BaseFile("MSGINFO.BBS").substr(2));
}

TEST_F(BaseFilesTest, UnforcedRecordsAreKeptOnlyAsFarAsTheyAreWhole) {
  // What a disk that reorders writes may leave behind a durability point
  // after one message: records of later messages, some of them zeros.
  const struct {
    const char* name;
    std::size_t offset;  // of the zeroed bytes
    std::size_t length;
    int kept;
    bool deleteLast = false;  // the board deleted message 4
  } kCases[] = {
      {"MSGIDX.BBS", 6, 3, 2},        // index record 3 lost
      {"MSGHDR.BBS", 187, 187, 1},    // header 2 lost
      {"MSGTOIDX.BBS", 3 * 36, 36, 3},
      {"MSGTXT.BBS", 256, 256, 1},    // first text block of message 2 lost
      {"MSGIDX.BBS", 0, 0, 4},        // nothing lost
      {"MSGIDX.BBS", 0, 0, 4, true},  // a deleted message is no loss
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.offset));
    WriteEmptyBase(dir + "bbs/");
    auto build = ContextOn(files);
    BuildFourMessages(*build);
    WriteBaseFile("MSGINFO.BBS", Info(1, 1, {0, 1}));
    std::string bytes = BaseFile(c.name);
    // The range is zeroed in place and the file keeps its length, so the record counts still agree
    // and only the contents show the loss. A length of 0 changes nothing.
    bytes.replace(c.offset, c.length, std::string(c.length, '\0'));
    WriteBaseFile(c.name, bytes);
    if (c.deleteLast) {
      std::string index = BaseFile("MSGIDX.BBS");
      // The index record of message 4 starts at byte 9. Its number becomes FF FF, which reads as
      // -1, and bit 0 of byte 24 is set in its header, so both files show the deletion.
      index[9] = index[10] = '\xFF';
      WriteBaseFile("MSGIDX.BBS", index);
      std::string headers = BaseFile("MSGHDR.BBS");
      headers[3 * 187 + 24] = static_cast<char>(headers[3 * 187 + 24] | 1);
      WriteBaseFile("MSGHDR.BBS", headers);
    }
    auto run = ContextOn(files);
    ASSERT_EQ(0, TerminationOf([&] { OpenMessageBase(*run); }));
    // Everything from the first lost record on is dropped, even if later records are whole: with
    // index record 3 zeroed, message 4 goes too and two remain. A deleted message keeps its
    // records, so four stay in the files while highMsg and totalMsgs stop at 3.
    EXPECT_EQ(c.kept, run->base.messages);
    EXPECT_EQ(c.deleteLast ? 3 : c.kept, run->base.info.highMsg);
    EXPECT_EQ(c.deleteLast ? 3 : c.kept, run->base.info.totalMsgs);
    EXPECT_EQ(static_cast<std::size_t>(c.kept) * 187, BaseFile("MSGHDR.BBS").size());
    EXPECT_EQ(static_cast<std::size_t>(c.kept) * 3, BaseFile("MSGIDX.BBS").size());
    CloseMessageBase(*run);
  }
}

TEST_F(BaseFilesTest, DisagreementAmongCountedMessagesIsRefusedAndTouchesNothing) {
  const struct {
    const char* name;
    std::size_t keep;
  } kCases[] = {{"MSGHDR.BBS", 187}, {"MSGTOIDX.BBS", 36}, {"MSGHDR.BBS", 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteEmptyBase(dir + "bbs/");
    auto build = ContextOn(files);
    BuildFourMessages(*build);
    // MSGINFO.BBS counts two messages here, so a file cut to one record or none lacks a counted
    // one. Trimming the other files to match would drop that message, so the open ends with 209
    // instead.
    WriteBaseFile("MSGINFO.BBS", Info(2, 2, {0, 1, 1}));
    WriteBaseFile(c.name, BaseFile(c.name).substr(0, c.keep));
    // Taken after the damage and before the open, so the comparison below covers both the refused
    // open and the close that follows it.
    std::string before = BaseState();
    WriteFile("Varno.log", "");  // emptied in place: the run keeps it open
    auto run = ContextOn(files);
    WriteFile("Varno.log", "");  // emptied in place: the run keeps it open
    EXPECT_EQ(209, TerminationOf([&] { OpenMessageBase(*run); }));
    EXPECT_TRUE(CloseMessageBase(*run).ok());
    EXPECT_EQ(before, BaseState());
    std::string to = std::to_string(BaseFile("MSGTOIDX.BBS").size() / 36);
    std::string headers = std::to_string(BaseFile("MSGHDR.BBS").size() / 187);
    EXPECT_EQ(std::vector<std::string>{"* Message base damaged: MSGIDX.BBS holds 4 records, MSGTOIDX.BBS " + to +
                                       " and MSGHDR.BBS " + headers + "; nothing was changed!"},
              LogEntries());
  }
}

}  // namespace
