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
    return MessageBaseHandle{base,
                             files,
                             log,
                             settings,
                             areas,
                             [this] {
                               ++areaReads;
                               AreaEntry& area = AllocateArea(areas.head);
                               area.tag = "LOCAL.TEST";
                               area.board = 2;
                               areas.count = 1;
                             },
                             [this](const std::string& path) { probes.push_back(path); }};
  }

  int Termination(void (*step)(const MessageBaseHandle&)) {
    try {
      step(Handle());
    } catch (const RunTermination& termination) {
      return termination.code;
    }
    return 0;
  }

  PosixFileSystem files;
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

  base = MessageBase{};
  areas = AreaList{};
  OpenMessageBase(Handle());
  EXPECT_EQ(1, base.info.highMsg);
  EXPECT_EQ(1, base.info.boardCount[1]);
  ASSERT_EQ(1, base.messages);
  HudsonHeader header;
  ReadHeaderRecord(Handle(), 0, header);
  EXPECT_EQ("All", header.toName.view());
  EXPECT_EQ("John Doe", header.fromName.view());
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
    EXPECT_EQ(kNoFile, base.index) << missing;
    Write("bbs/" + missing, kept);
  }
  base = MessageBase{};
  EXPECT_EQ(0, Termination(OpenMessageBase));
  EXPECT_EQ(1, areaReads);
  EXPECT_TRUE(CloseMessageBase(Handle()).ok());
}

}  // namespace
