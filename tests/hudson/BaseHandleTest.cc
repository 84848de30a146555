/*
 * Exercises the message base through a MessageBaseHandle assembled from test members, without a
 * whole run. Each call of Handle() builds a new handle over the same base, areas, log and
 * settings, so the state between calls lives in those members. Tests point `through` at a
 * recording or failing file system and set `hold` to delay writes, then check the order of the
 * writes and what the files contain. Resetting `base` before another open makes the code start
 * from the files alone.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/LogSink.h"
#include "foundation/MessageText.h"
#include "foundation/Termination.h"
#include "hudson/BaseFiles.h"
#include "hudson/HeaderRecords.h"
#include "hudson/HudsonRecords.h"
#include "hudson/LoadMessage.h"
#include "hudson/StoreMessage.h"
#include "platform/PosixFileSystem.h"
#include "run/AreaList.h"
#include "run/MessageBase.h"
#include "run/MessageRecord.h"
#include "run/RunSettings.h"
#include "run/StoredMessage.h"
#include "support/FaultFileSystems.h"
#include "support/TempDirectoryTest.h"

namespace {

class CollectedLog : public LogSink {
 public:
  void Line(int level, const std::string& text, bool) override { lines.emplace_back(level, text); }
  std::vector<std::pair<int, std::string>> lines;
};

// The message base through its own handle: a file system, settings, an area
// list, a log and a guard; no run.
class BaseHandleTest : public TempDirectoryTest {
 protected:
  BaseHandleTest() {
    settings.bbsPath = dir + "bbs/";
    // Board 1 is taken by netmail, so the messages in these tests go to board 2, the board of the
    // single area set up in Handle().
    settings.netMailBoard = 1;
    HudsonInfo empty;
    std::array<std::uint8_t, kHudsonInfoBytes> info{};
    EncodeHudsonInfo(empty, info);
    Write("bbs/MSGINFO.BBS", std::string(info.begin(), info.end()));
    for (const char* name : {"MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "USERS.BBS"}) {
      Write(std::string("bbs/") + name, "");
    }
  }

  MessageBaseHandle Handle() {
    // The pointer `through` is followed here, so a test has to set it, and `hold`, before the call
    // that is to use them.
    return MessageBaseHandle{base,
                             *through,
                             log,
                             settings,
                             areas,
                             [this] {
                               // Takes the place of reading an area file. The counter lets a test
                               // see whether an open got as far as the areas.
                               ++areaReads;
                               AreaEntry& area = AllocateArea(areas.head);
                               area.tag = "LOCAL.TEST";
                               area.board = 2;
                               areas.count = 1;
                             },
                             [this](const std::string& path) { probes.push_back(path); },
                             hold};
  }

  // Turns a RunTermination thrown by the step into its code; 0 means that the step returned
  // normally. Other exceptions pass through.
  int Termination(void (*step)(const MessageBaseHandle&)) {
    try {
      step(Handle());
    } catch (const RunTermination& termination) {
      return termination.code;
    }
    return 0;
  }

  // Stores `text` on board 2.
  void Store(const std::string& text) {
    MessageRecord message;
    ResetMessage(message);
    SetFieldText(message.header.to, "all");
    SetFieldText(message.header.date, "04 Jul 91 18:30:00");
    SetMessageText(message.text, text);
    StoreMessage(Handle(), message, 2);
  }

  PosixFileSystem files;
  FileSystem* through = &files;
  bool hold = false;
  CollectedLog log;
  RunSettings settings;
  AreaList areas;
  MessageBase base;
  int areaReads = 0;
  std::vector<std::string> probes;
};

TEST_F(BaseHandleTest, StoresAMessageAndReadsItBackAcrossAReopen) {
  OpenMessageBase(Handle());
  ASSERT_EQ(1, areaReads);
  // The test places the cursor on the only area itself, and after the store it expects newMail to
  // be set on that area.
  areas.cursor = areas.head.get();

  MessageRecord message;
  ResetMessage(message);
  SetFieldText(message.header.to, "all");
  SetFieldText(message.header.from, "john doe");
  SetFieldText(message.header.subject, "hello");
  SetFieldText(message.header.date, "04 Jul 91 18:30:00");
  SetMessageText(message.text, "One line.\r");
  StoreMessage(Handle(), message, 2);
  EXPECT_TRUE(areas.head->newMail);
  EXPECT_EQ(std::vector<std::string>{dir + "bbs/X.$$$"}, probes);
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(std::make_pair(6, std::string(" - Imported (1)")), log.lines.back());
  ASSERT_TRUE(CloseMessageBase(Handle()).ok());

  // Fresh objects take the place of a new process: the counters checked below can only come from
  // the files.
  base = MessageBase{};
  areas = AreaList{};
  OpenMessageBase(Handle());
  EXPECT_EQ(1, base.info.highMsg);
  EXPECT_EQ(1, base.info.boardCount[1]);
  ASSERT_EQ(1, base.messages);
  HudsonHeader header;
  ReadHeaderRecord(Handle(), 0, header);
  // The names were stored as "all" and "john doe" and come back with capital initials.
  EXPECT_EQ("All", header.toName.view());
  EXPECT_EQ("John Doe", header.fromName.view());
  // The bit is set only in this copy of the header, which the test does not write back;
  // LoadMessage is handed the copy.
  header.msgAttr = static_cast<std::uint8_t>(header.msgAttr | 1u << kMsgAttrEchomailWaiting);
  MessageRecord loaded;
  ASSERT_TRUE(LoadMessage(Handle(), loaded, 0, header));
  EXPECT_EQ("LOCAL.TEST", loaded.areaTag);
  EXPECT_EQ("One line.\r", loaded.text.view());
  EXPECT_TRUE(CloseMessageBase(Handle()).ok());
}

// MSGINFO first, then the record files in their order, the area file last:
// a base that cannot be opened never reads the areas.
TEST_F(BaseHandleTest, OpeningFailsInItsOrderAndReadsTheAreasLast) {
  for (const std::string missing : {"MSGINFO.BBS", "MSGIDX.BBS", "USERS.BBS"}) {
    const std::string kept = Read("bbs/" + missing);
    std::filesystem::remove(dir + "bbs/" + missing);
    log.lines.clear();
    areaReads = 0;
    base = MessageBase{};
    EXPECT_EQ(kFatalErrorBase + 2, Termination(OpenMessageBase)) << missing;
    EXPECT_EQ(0, areaReads) << missing;
    ASSERT_EQ(2u, log.lines.size()) << missing;
    EXPECT_EQ("Unable to open " + settings.bbsPath + missing + "!", log.lines[0].second);
    // MSGIDX.BBS is already open when USERS.BBS turns out to be missing, so the failing open
    // itself has to give the handle up; the test makes no call to CloseMessageBase here.
    EXPECT_EQ(kNoFile, base.index) << missing;
    // The file is put back so that the next round lacks only its own file.
    Write("bbs/" + missing, kept);
  }
  base = MessageBase{};
  EXPECT_EQ(0, Termination(OpenMessageBase));
  EXPECT_EQ(1, areaReads);
  EXPECT_TRUE(CloseMessageBase(Handle()).ok());
}

// Held records reach the disk as one write per file, in the order text,
// headers, to-index, index, and before anything reads or rewrites them.
TEST_F(BaseHandleTest, HeldRecordsGoOutInOneWritePerFileBeforeEveryRead) {
  KillingFileSystem watching(files, 0);
  through = &watching;
  hold = true;
  OpenMessageBase(Handle());
  for (const char* text : {"one\r", "two\r", "three\r"}) Store(text);
  // Three stores have caused no write at all, and the index on the disk is still empty.
  EXPECT_EQ(std::vector<std::string>{}, watching.log());
  EXPECT_EQ("", Read("bbs/MSGIDX.BBS"));

  HudsonHeader header;
  // Record numbers start at 0, so record 1 is message 2. Reading it forces all held records out
  // first, also those of message 3, which is why nine index bytes are on the disk afterwards.
  ReadHeaderRecord(Handle(), 1, header);
  EXPECT_EQ(2, header.msgNumber);
  const std::string bbs = dir + "bbs/";
  EXPECT_EQ((std::vector<std::string>{"write " + bbs + "MSGTXT.BBS", "write " + bbs + "MSGHDR.BBS",
                                      "write " + bbs + "MSGTOIDX.BBS", "write " + bbs + "MSGIDX.BBS"}),
            watching.log());
  EXPECT_EQ(9u, Read("bbs/MSGIDX.BBS").size());

  // A header rewritten while its record is held keeps the change.
  Store("four\r");
  // The header is copied from message 2 and renumbered, which is enough here, since only its
  // waiting bit is checked after the reopen.
  HudsonHeader changed = header;
  changed.msgNumber = 4;
  changed.msgAttr = static_cast<std::uint8_t>(changed.msgAttr | 1u << kMsgAttrEchomailWaiting);
  WriteHeaderRecord(Handle(), 3, changed);
  Store("five\r");
  MessageRecord loaded;
  // This read sends messages 4 and 5 out together, so the changed header 4 must have replaced the
  // held one by then.
  ReadHeaderRecord(Handle(), 4, header);
  ASSERT_TRUE(LoadMessage(Handle(), loaded, 4, header));
  EXPECT_EQ("five\r", loaded.text.view());
  ASSERT_TRUE(CloseMessageBase(Handle()).ok());

  base = MessageBase{};
  hold = false;
  OpenMessageBase(Handle());
  EXPECT_EQ(5, base.info.highMsg);
  ReadHeaderRecord(Handle(), 3, header);
  EXPECT_TRUE(EchomailWaiting(header));
  EXPECT_TRUE(CloseMessageBase(Handle()).ok());
}

// A full text buffer goes out alone: the disk never holds a header or an
// index record whose text is not there yet.
TEST_F(BaseHandleTest, AFullTextBufferIsWrittenAheadOfTheRecordsThatPointAtIt) {
  KillingFileSystem watching(files, 0);
  through = &watching;
  hold = true;
  OpenMessageBase(Handle());
  const std::string big(15000, 'x');  // 59 blocks: four fill 64 KiB
  // At 255 characters to a block, 15000 need 59 blocks or 15104 bytes. Four messages make 60416
  // bytes, and a fifth would pass 65536, so the fifth store first writes the four texts. Their
  // headers and index records stay held, as does the fifth text until the close.
  for (int i = 0; i < 5; ++i) Store(big);
  EXPECT_EQ(std::vector<std::string>{"write " + dir + "bbs/MSGTXT.BBS"}, watching.log());
  EXPECT_EQ(4u * 59 * 256, Read("bbs/MSGTXT.BBS").size());
  EXPECT_EQ("", Read("bbs/MSGHDR.BBS"));
  ASSERT_TRUE(CloseMessageBase(Handle()).ok());
  EXPECT_EQ(5u * 59 * 256, Read("bbs/MSGTXT.BBS").size());
  EXPECT_EQ(5u * 3, Read("bbs/MSGIDX.BBS").size());
}

// A held write that fails drops what is held, and the info record on the
// disk counts none of it.
TEST_F(BaseHandleTest, AFailedHeldWriteLeavesTheInfoUncounted) {
  const std::string info = Read("bbs/MSGINFO.BBS");
  // The second write fails. As the text goes out first, that is the one to the header file, and
  // the to-index and index writes that would follow it must not happen.
  FailingWriteFileSystem failing(files, 2);  // MSGHDR.BBS
  through = &failing;
  hold = true;
  OpenMessageBase(Handle());
  Store("one\r");
  Store("two\r");
  EXPECT_FALSE(CloseMessageBase(Handle()).ok());
  // The info record may be written only after the records it counts, so this failure leaves its
  // old bytes in place.
  EXPECT_EQ(info, Read("bbs/MSGINFO.BBS"));
  EXPECT_EQ("", Read("bbs/MSGHDR.BBS"));
  EXPECT_EQ("", Read("bbs/MSGIDX.BBS"));
}

}  // namespace
