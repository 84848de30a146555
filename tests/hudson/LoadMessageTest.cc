/*
 * Checks how a header record and its text blocks become the message in ctx. The tests write a
 * MSGTXT.BBS of known letters, open the base and pass hand-built headers straight to LoadMessage,
 * so MSGHDR.BBS plays no part in what is loaded. The letters show which blocks were read, and the
 * log shows why a message was skipped.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "foundation/MessageText.h"
#include "hudson/BaseFiles.h"
#include "hudson/BaseFixture.h"
#include "hudson/HudsonRecords.h"
#include "hudson/LoadMessage.h"
#include "hudson/RunBase.h"
#include "run/StoredMessage.h"

namespace {

// TextFile has to run before LoadMessage, as it also opens the base; the destructor closes it
// again.
class LoadMessageTest : public BaseFixture {
 protected:
  // MSGTXT.BBS with `blocks` blocks, block b full of the letter 'a' + b % 26.
  void TextFile(int blocks) {
    std::string text;
    // A block is 256 bytes: a length byte, here 0xFF for 255, and that many characters.
    for (int b = 0; b < blocks; ++b) text += std::string(1, '\xFF') + std::string(255, static_cast<char>('a' + b % 26));
    WriteBaseFile("MSGTXT.BBS", text);
    ASSERT_EQ(0, TerminationOf([&] { OpenMessageBase(ctx); }));
  }
  ~LoadMessageTest() override { CloseMessageBase(ctx); }

  static HudsonHeader Header(std::uint16_t start, std::int16_t count, std::uint8_t msgAttr = 0, std::uint8_t board = 2) {
    HudsonHeader h;
    h.msgNumber = 7;
    h.startBlock = start;
    h.blockCount = count;
    h.msgAttr = msgAttr;
    h.board = board;
    h.postDate.Assign("07-04-91");
    h.postTime.Assign("18:30");
    h.fromName.Assign("John Doe");
    h.toName.Assign("All");
    h.subject.Assign("Test");
    return h;
  }
};

TEST_F(LoadMessageTest, AreaComesFromTheBoardOnlyForWaitingEchomail) {
  TextFile(1);
  const struct {
    std::uint8_t msgAttr;
    std::uint8_t board;
    const char* tag;
  } kCases[] = {
      {0x20, 2, "FIDO.TEST"}, {0x20, 3, "LOCAL.CHAT"}, {0x00, 2, ""},  // bit 5 clear
      {0x20, 4, ""},                                                 // no area on the board
      {0x20, 0, ""},
  };
  // The tag and the area cursor go together: where no area applies, the tag is empty and the
  // cursor is null. The int casts make the byte values print as numbers rather than characters.
  for (const auto& c : kCases) {
    ASSERT_TRUE(LoadMessage(ctx, 0, Header(0, 1, c.msgAttr, c.board)));
    EXPECT_EQ(c.tag, ctx.message.areaTag) << int(c.board) << " " << int(c.msgAttr);
    EXPECT_EQ(std::string(c.tag).empty(), ctx.areas.cursor == nullptr) << int(c.board);
    if (ctx.areas.cursor != nullptr) {
      EXPECT_EQ(c.tag, ctx.areas.cursor->tag);
    }
  }
}

TEST_F(LoadMessageTest, FieldsDateAndText) {
  TextFile(3);
  HudsonHeader h = Header(1, 2, 0x48);  // private, local
  // The expected word 0x0113 is private 0x0001 and local 0x0100 from msgAttr 0x48, plus 0x0012
  // from the upper two of these four bits.
  h.netAttr = 0x0F;                     // kill-sent and sent have no place in the word
  ASSERT_TRUE(LoadMessage(ctx, 0, h));
  EXPECT_EQ(std::string(255, 'b') + std::string(255, 'c'), ctx.message.text.view());
  EXPECT_EQ("John Doe", FieldText(ctx.message.header.from));
  EXPECT_EQ("All", FieldText(ctx.message.header.to));
  EXPECT_EQ("Test", FieldText(ctx.message.header.subject));
  std::array<std::uint8_t, 20> date = ctx.message.header.date;
  // The size 20 is given because the literal contains zeros: 18 characters of date and two bytes
  // of padding. The header has no seconds, so they read 00.
  EXPECT_EQ(std::string("04 Jul 91 18:30:00\0\0", 20), std::string(date.begin(), date.end()));
  EXPECT_EQ(0x0113, ctx.message.header.attribute);

  const struct {
    const char* postDate;
    // A month that is not a number from 1 to 12 falls back to January, while the day, year and
    // time are kept.
    const char* text;
  } kDates[] = {{"13-01-91", "01 Jan 91 18:30:00"}, {"00-01-91", "01 Jan 91 18:30:00"},
                {"xx-01-91", "01 Jan 91 18:30:00"}, {"12-31-99", "31 Dec 99 18:30:00"}};
  for (const auto& d : kDates) {
    h.postDate.Assign(d.postDate);
    ASSERT_TRUE(LoadMessage(ctx, 0, h));
    EXPECT_EQ(d.text, FieldText(ctx.message.header.date)) << d.postDate;
  }
}

TEST_F(LoadMessageTest, LengthBytesOf255StayInsideTheirFields) {
  TextFile(2);
  // With every byte 0xFF each string claims 255 characters and must be cut to its field, 35 or 72.
  // The block range is set back to 0 and 2, as the message would otherwise be skipped for pointing
  // outside the file.
  std::vector<std::uint8_t> bytes(kHudsonHeaderBytes, 0xFF);
  bytes[8] = 0;  // startBlock 0
  bytes[9] = 0;
  bytes[10] = 2;  // blockCount 2
  bytes[11] = 0;
  HudsonHeader h;
  ASSERT_TRUE(DecodeHudsonHeader(bytes, h));
  ASSERT_TRUE(LoadMessage(ctx, 0, h));
  EXPECT_EQ(35u, FieldText(ctx.message.header.from).size());
  EXPECT_EQ(35u, FieldText(ctx.message.header.to).size());
  EXPECT_EQ(72u, FieldText(ctx.message.header.subject).size());
  EXPECT_EQ(510u, ctx.message.text.length);
  EXPECT_EQ(19u, FieldText(ctx.message.header.date).size() + 1);
}

TEST_F(LoadMessageTest, BlocksOutsideTheTextFileAreReportedAndSkipped) {
  TextFile(4);
  // The range in the log runs from start to start + count - 1. Start 3 with count 2 ends at 4, one
  // past the last block 3; count -1 from 0 gives "0 to -2".
  const struct {
    std::uint16_t start;
    std::int16_t count;
    const char* range;
  } kCases[] = {{3, 2, "3 to 4"}, {4, 1, "4 to 4"}, {65535, 1, "65535 to 65535"}, {0, -1, "0 to -2"}};
  for (const auto& c : kCases) {
    WriteFile("Varno.log", "");  // emptied in place: the run keeps it open
    EXPECT_FALSE(LoadMessage(ctx, 12, Header(c.start, c.count)));
    EXPECT_EQ(0u, ctx.message.text.length);
    EXPECT_EQ(std::vector<std::string>{std::string(": Message base: header record 12 (message 7) names text blocks ") +
                                       c.range + ", outside MSGTXT.BBS with 4 blocks; message skipped"},
              LogEntries());
  }
  // The two limits that are still accepted: a message using the whole file, and one of no blocks
  // whose start equals the block count, which is what storing an empty message at the end writes.
  EXPECT_TRUE(LoadMessage(ctx, 12, Header(0, 4)));
  EXPECT_TRUE(LoadMessage(ctx, 12, Header(4, 0)));
}

TEST_F(LoadMessageTest, TextLongerThanTheBufferIsCutAtItsEnd) {
  TextFile(70);
  // 70 blocks hold 17850 characters, more than the buffer takes. The load still succeeds, and the
  // last character kept is the 'i' of block 60, as 60 % 26 is 8.
  ASSERT_TRUE(LoadMessage(ctx, 0, Header(0, 70)));
  ASSERT_EQ(kMessageTextBytes, ctx.message.text.length);
  EXPECT_EQ('a' + 60 % 26, ctx.message.text.at(kMessageTextBytes));
}

}  // namespace
