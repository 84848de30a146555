#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "hudson/BaseFiles.h"
#include "hudson/BaseFixture.h"
#include "hudson/HudsonRecords.h"
#include "support/FaultFileSystems.h"
#include "support/SampleNode.h"
#include "varno/RunSequence.h"

namespace {

class BaseFilesTest : public BaseFixture {
 protected:
  int Open() { return TerminationOf([&] { OpenMessageBase(ctx); }); }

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
  FailingFileWrites(FileSystem& base, std::string suffix) : ForwardingFileSystem(base), suffix_(suffix) {}
  IoResult WriteBytes(FileHandle handle, std::span<const std::uint8_t> bytes) override {
    std::string name = NameOf(handle);
    if (name.size() >= suffix_.size() && name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) == 0) {
      return IoFail(DosError::DiskFull, name);
    }
    return base_.WriteBytes(handle, bytes);
  }

 private:
  std::string suffix_;
};

TEST_F(BaseFilesTest, OpenReadsTheInfoAndTheBoardTable) {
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
    std::remove(Path("Varno.log").c_str());
    auto run = ContextOn(files);
    std::remove(Path("Varno.log").c_str());
    EXPECT_EQ(209, TerminationOf([&] { OpenMessageBase(*run); }));
    EXPECT_EQ(std::vector<std::string>{c.message}, LogEntries());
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
  run->base.info = ctx.base.info;
  run->base.infoChanged = true;
  std::int64_t writes = counting.writes;
  ASSERT_TRUE(CloseMessageBase(*run).ok());
  std::string first = BaseFile("MSGINFO.BBS");
  std::vector<std::int16_t> boards(200);
  boards[199] = 2;
  EXPECT_EQ(Info(300, 0, boards).substr(2), first.substr(2));
  EXPECT_EQ(writes + 1, counting.writes);
  EXPECT_EQ(1, counting.forces) << "the records are forced before MSGINFO is written";
  ASSERT_TRUE(CloseMessageBase(*run).ok());
  EXPECT_EQ(writes + 2, counting.writes);
  EXPECT_EQ(first, BaseFile("MSGINFO.BBS"));
  CloseMessageBase(ctx);
}

TEST_F(BaseFilesTest, CommitWritesTheInfoOnlyWhenItChanged) {
  CountingFileSystem counting(files);
  auto run = ContextOn(counting);
  ASSERT_EQ(0, TerminationOf([&] { OpenMessageBase(*run); }));
  std::int64_t writes = counting.writes;
  CommitMessageBase(*run);
  EXPECT_EQ(writes, counting.writes);
  EXPECT_EQ(0, counting.forces);
  run->base.info.highMsg = 12;
  run->base.infoChanged = true;
  CommitMessageBase(*run);
  EXPECT_EQ(writes + 1, counting.writes);
  EXPECT_EQ(1, counting.forces);
  EXPECT_EQ(Info(12, 0, {}).substr(2), BaseFile("MSGINFO.BBS").substr(2));
  CloseMessageBase(*run);
}

TEST_F(BaseFilesTest, FailedInfoWriteAtADurabilityPointEndsTheRun) {
  FailingFileWrites failing(files, "MSGINFO.BBS");
  auto run = ContextOn(failing);
  ASSERT_EQ(0, TerminationOf([&] { OpenMessageBase(*run); }));
  run->base.infoChanged = true;
  EXPECT_EQ(101, TerminationOf([&] { CommitMessageBase(*run); }));
}

TEST_F(BaseFilesTest, FailedInfoWriteAtCloseGivesExitOne) {
  FailingFileWrites failing(files, "MSGINFO.BBS");
  auto run = ContextOn(failing);
  EXPECT_EQ(1, RunVarno(*run));
  std::vector<std::string> log = LogEntries();
  ASSERT_GE(log.size(), 4u);
  // The close at the end of the run fails first; the exit procedure's close
  // fails again and is only logged.
  EXPECT_EQ("! ERROR - Dos Exit Code = 101", log[log.size() - 4]);
  EXPECT_EQ("! Message base info not written back: " + dir + "bbs/MSGINFO.BBS, Disk write error - Disk full",
            log[log.size() - 2]);
  EXPECT_NE(std::string::npos, ReadFile("VN_ERROR.LOG").find("Dos Exit Code: 101"));
}

TEST_F(BaseFilesTest, FailedInfoWriteOnARunEndingOtherwiseIsLogged) {
  WriteSampleNode(dir, "NETMAILBOARD -1\r\n");
  FailingFileWrites failing(files, "MSGINFO.BBS");
  RunContext run(Platform{failing, clock, console, userBreak});
  run.run.logFile = ctx.run.logFile;
  EXPECT_EQ(2, RunVarno(run));
  std::vector<std::string> log = LogEntries();
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ("! Configuration Error", log[log.size() - 3]);
  EXPECT_EQ("! Message base info not written back: " + dir + "bbs/MSGINFO.BBS, Disk write error - Disk full",
            log[log.size() - 2]);
  EXPECT_FALSE(FileThere("VN_ERROR.LOG"));
}

TEST_F(BaseFilesTest, InterruptedAppendIsCutAndTheInfoCaughtUp) {
  WriteBaseFile("MSGINFO.BBS", Info(2, 1, {1}));
  // Messages 3 and 4 were committed after the last durability point; a
  // fifth got its header and to-index record, and its index record only
  // half-way.
  WriteBaseFile("MSGIDX.BBS", Index({{2, 1}, {3, 2}, {4, 3}}) + std::string(1, '\x05'));
  WriteBaseFile("MSGTOIDX.BBS", std::string(4 * 36, 'a'));
  WriteBaseFile("MSGHDR.BBS", std::string(4 * 187, 'h') + "par");
  WriteBaseFile("MSGTXT.BBS", std::string(5 * 256 + 100, 't'));
  ASSERT_EQ(0, Open());
  EXPECT_EQ(3, ctx.base.messages);
  EXPECT_EQ(5, ctx.base.textBlocks);
  EXPECT_EQ(9u, BaseFile("MSGIDX.BBS").size());
  EXPECT_EQ(3u * 36, BaseFile("MSGTOIDX.BBS").size());
  EXPECT_EQ(3u * 187, BaseFile("MSGHDR.BBS").size());
  EXPECT_EQ(5u * 256 + 100, BaseFile("MSGTXT.BBS").size()) << "unreferenced text stays";
  EXPECT_EQ(4, ctx.base.info.highMsg);
  EXPECT_EQ(3, ctx.base.info.totalMsgs);
  EXPECT_EQ(1, ctx.base.info.boardCount[0]);
  EXPECT_EQ(1, ctx.base.info.boardCount[1]);
  EXPECT_EQ(1, ctx.base.info.boardCount[2]);
  EXPECT_TRUE(ctx.base.infoChanged);
  EXPECT_EQ((std::vector<std::string>{
                "  Reading Control File VARNO.CTL",
                ": Message base: MSGIDX.BBS cut from 10 to 9 bytes, what an interrupted import left",
                ": Message base: MSGTOIDX.BBS cut from 144 to 108 bytes, what an interrupted import left",
                ": Message base: MSGHDR.BBS cut from 751 to 561 bytes, what an interrupted import left",
                ": Message base: MSGTXT.BBS ends in a partial block; new text starts at block 5",
                ": Message base: MSGINFO.BBS raised from message 2 to 4, counting 2 messages it had missed"}),
            LogEntries());
  ASSERT_TRUE(CloseMessageBase(ctx).ok());
  EXPECT_EQ(Info(4, 3, {1, 1, 1}), BaseFile("MSGINFO.BBS"));
}

TEST_F(BaseFilesTest, WiderDisagreementIsRefusedAndTouchesNothing) {
  const struct {
    int toIndex, header;
  } kCases[] = {{2, 4}, {4, 2}, {1, 2}, {2, 1}, {5, 5}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.toIndex) + " to-index, " + std::to_string(c.header) + " headers");
    WriteBaseFile("MSGINFO.BBS", Info(2, 2, {2}));
    WriteBaseFile("MSGIDX.BBS", Index({{1, 1}, {2, 1}}));
    WriteBaseFile("MSGTOIDX.BBS", std::string(static_cast<std::size_t>(c.toIndex) * 36, 'a'));
    WriteBaseFile("MSGHDR.BBS", std::string(static_cast<std::size_t>(c.header) * 187, 'h'));
    std::string before = BaseState();
    std::remove(Path("Varno.log").c_str());
    auto run = ContextOn(files);
    std::remove(Path("Varno.log").c_str());
    EXPECT_EQ(209, TerminationOf([&] { OpenMessageBase(*run); }));
    EXPECT_TRUE(CloseMessageBase(*run).ok());
    EXPECT_EQ(before, BaseState());
    EXPECT_EQ(std::vector<std::string>{"* Message base damaged: MSGIDX.BBS holds 2 records, MSGTOIDX.BBS " +
                                       std::to_string(c.toIndex) + " and MSGHDR.BBS " + std::to_string(c.header) +
                                       "; nothing was changed!"},
              LogEntries());
  }
}

}  // namespace
