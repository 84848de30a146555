/*
 * Checks the record codecs of the Hudson base against byte images built by hand. The usual path is
 * to place known values at fixed offsets, decode them, compare the fields, encode again and expect
 * the same bytes back. Further tests cover records that are too short, length bytes that are too
 * large, the mapping of attribute bits in both directions and the number of text blocks for a
 * length.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hudson/HudsonRecords.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Puts `text` as a length byte and characters at `offset`.
void PutText(Bytes& bytes, std::size_t offset, const std::string& text) {
  // Bytes behind the text are left as they were, so a test can fill them beforehand and see
  // whether they survive.
  bytes[offset] = static_cast<std::uint8_t>(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) bytes[offset + 1 + i] = static_cast<std::uint8_t>(text[i]);
}

// Stores the low byte first: 1234 is 0x04D2 and becomes D2 04.
void PutWord(Bytes& bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Nearly every field gets a value of its own, so two swapped offsets show up. Values with the top
// bit set tell signed fields from unsigned ones: 0xFFF0 must read as 65520 for startBlock, while
// 0x8000 must read as -32768 for origNet.
TEST(HudsonRecords, HeaderFieldsSitAtTheirOffsets) {
  Bytes bytes(187, 0);
  PutWord(bytes, 0, 1234);
  PutWord(bytes, 2, 0xFFFE);  // -2
  PutWord(bytes, 4, 7);
  PutWord(bytes, 6, 3);
  PutWord(bytes, 8, 0xFFF0);  // unsigned 65520
  PutWord(bytes, 10, 5);
  PutWord(bytes, 12, 250);
  PutWord(bytes, 14, 10);
  PutWord(bytes, 16, 0x8000);  // -32768
  PutWord(bytes, 18, 21);
  bytes[20] = 2;
  bytes[21] = 3;
  PutWord(bytes, 22, 40);
  bytes[24] = 0x44;
  bytes[25] = 0x08;
  bytes[26] = 200;
  PutText(bytes, 27, "18:30");
  PutText(bytes, 33, "07-04-91");
  PutText(bytes, 42, "Jane Sysop");
  PutText(bytes, 78, "John Doe");
  PutText(bytes, 114, std::string(72, 'S'));

  HudsonHeader h;
  ASSERT_TRUE(DecodeHudsonHeader(bytes, h));
  EXPECT_EQ(1234, h.msgNumber);
  EXPECT_EQ(-2, h.prevReply);
  EXPECT_EQ(7, h.nextReply);
  EXPECT_EQ(3, h.timesRead);
  EXPECT_EQ(65520, h.startBlock);
  EXPECT_EQ(5, h.blockCount);
  EXPECT_EQ(250, h.destNet);
  EXPECT_EQ(10, h.destNode);
  EXPECT_EQ(-32768, h.origNet);
  EXPECT_EQ(21, h.origNode);
  EXPECT_EQ(2, h.destZone);
  EXPECT_EQ(3, h.origZone);
  EXPECT_EQ(40, h.cost);
  EXPECT_EQ(0x44, h.msgAttr);
  EXPECT_EQ(0x08, h.netAttr);
  EXPECT_EQ(200, h.board);
  EXPECT_EQ("18:30", h.postTime.view());
  EXPECT_EQ("07-04-91", h.postDate.view());
  EXPECT_EQ("Jane Sysop", h.toName.view());
  EXPECT_EQ("John Doe", h.fromName.view());
  EXPECT_EQ(std::string(72, 'S'), h.subject.view());

  std::array<std::uint8_t, kHudsonHeaderBytes> out{};
  EncodeHudsonHeader(h, out);
  // Comparing the whole record also catches a byte that the encoder writes in the wrong place or
  // leaves out.
  EXPECT_EQ(bytes, Bytes(out.begin(), out.end()));
}

TEST(HudsonRecords, SmallRecordsSitAtTheirOffsets) {
  Bytes info(406, 0);
  PutWord(info, 0, 1);
  PutWord(info, 2, 32767);
  PutWord(info, 4, 300);
  // The count of board b sits at 6 + 2 * (b - 1), so board 200 is at 404, the last word of the 406
  // bytes. In boardCount the index is b - 1.
  PutWord(info, 6, 11);     // board 1
  PutWord(info, 404, 22);   // board 200
  HudsonInfo i;
  ASSERT_TRUE(DecodeHudsonInfo(info, i));
  EXPECT_EQ(1, i.lowMsg);
  EXPECT_EQ(32767, i.highMsg);
  EXPECT_EQ(300, i.totalMsgs);
  EXPECT_EQ(11, i.boardCount[0]);
  EXPECT_EQ(22, i.boardCount[199]);
  std::array<std::uint8_t, kHudsonInfoBytes> infoOut{};
  EncodeHudsonInfo(i, infoOut);
  EXPECT_EQ(info, Bytes(infoOut.begin(), infoOut.end()));

  // The first two bytes are 0x3039, which is 12345; the third is the board.
  Bytes index = {0x39, 0x30, 7};
  HudsonIndexEntry e;
  ASSERT_TRUE(DecodeHudsonIndexEntry(index, e));
  EXPECT_EQ(12345, e.msgNumber);
  EXPECT_EQ(7, e.board);
  std::array<std::uint8_t, kHudsonIndexBytes> indexOut{};
  EncodeHudsonIndexEntry(e, indexOut);
  EXPECT_EQ(index, Bytes(indexOut.begin(), indexOut.end()));

  Bytes to(36, 0);
  PutText(to, 0, "All");
  to[10] = 'x';  // behind the text: kept
  HudsonToIndexEntry t;
  ASSERT_TRUE(DecodeHudsonToIndexEntry(to, t));
  EXPECT_EQ("All", t.toName.view());
  std::array<std::uint8_t, kHudsonToIndexBytes> toOut{};
  EncodeHudsonToIndexEntry(t, toOut);
  // Holds only if decoding keeps the whole field, including the 'x' behind "All", and not just the
  // visible text.
  EXPECT_EQ(to, Bytes(toOut.begin(), toOut.end()));

  Bytes exportEntry = {0xFF, 0x7F};
  std::int16_t record = 0;
  ASSERT_TRUE(DecodeExportIndexEntry(exportEntry, record));
  EXPECT_EQ(32767, record);
  std::array<std::uint8_t, kExportIndexBytes> exportOut{};
  EncodeExportIndexEntry(record, exportOut);
  EXPECT_EQ(exportEntry, Bytes(exportOut.begin(), exportOut.end()));
}

TEST(HudsonRecords, UserRecordChangesOnlyItsCredit) {
  Bytes bytes(158);
  // A varied pattern instead of zeros, so that a byte the codec drops or clears outside the name
  // and the credit is noticed.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  PutText(bytes, 0, "Jane Sysop");
  PutWord(bytes, 126, 500);
  HudsonUser user;
  ASSERT_TRUE(DecodeHudsonUser(bytes, user));
  EXPECT_EQ("Jane Sysop", user.name.view());
  EXPECT_EQ(500, user.credit);
  user.credit = -3;
  std::array<std::uint8_t, kHudsonUserBytes> out{};
  EncodeHudsonUser(user, out);
  // The credit is signed: -3 is stored as 0xFFFD. With this word changed in the expected image,
  // the remaining 156 bytes must be unchanged.
  PutWord(bytes, 126, 0xFFFD);
  EXPECT_EQ(bytes, Bytes(out.begin(), out.end()));
}

TEST(HudsonRecords, ShortRecordsAreRefusedAtEveryLength) {
  Bytes bytes(406, 0);
  HudsonInfo info;
  HudsonIndexEntry index;
  HudsonToIndexEntry to;
  HudsonHeader header;
  HudsonUser user;
  std::int16_t record;
  // Each decoder must refuse a span below its record size and accept a longer one. MSGINFO.BBS has
  // the largest record, so its decoder refuses every length tried here.
  for (std::size_t n = 0; n < 406; ++n) {
    std::span<const std::uint8_t> s(bytes.data(), n);
    EXPECT_EQ(n >= 406, DecodeHudsonInfo(s, info)) << n;
    EXPECT_EQ(n >= 3, DecodeHudsonIndexEntry(s, index)) << n;
    EXPECT_EQ(n >= 36, DecodeHudsonToIndexEntry(s, to)) << n;
    EXPECT_EQ(n >= 187, DecodeHudsonHeader(s, header)) << n;
    EXPECT_EQ(n >= 158, DecodeHudsonUser(s, user)) << n;
    EXPECT_EQ(n >= 2, DecodeExportIndexEntry(s, record)) << n;
  }
}

TEST(HudsonRecords, LengthBytesAreClampedToTheirFields) {
  Bytes bytes(187, 'A');
  // A length byte of 255 claims more than any field holds. The room is the gap to the next offset
  // less the length byte: 33 - 27 - 1 = 5 for the time, and 187 - 114 - 1 = 72 for the subject.
  for (std::size_t offset : {27, 33, 42, 78, 114}) bytes[offset] = 255;
  HudsonHeader h;
  ASSERT_TRUE(DecodeHudsonHeader(bytes, h));
  EXPECT_EQ(5u, h.postTime.view().size());
  EXPECT_EQ(8u, h.postDate.view().size());
  EXPECT_EQ(35u, h.toName.view().size());
  EXPECT_EQ(35u, h.fromName.view().size());
  EXPECT_EQ(72u, h.subject.view().size());
}

// The correspondence as a table of its own: word bit, byte (0 msgAttr, 1
// netAttr), bit there.
constexpr int kPairs[][3] = {{0, 0, 3}, {1, 1, 3}, {4, 1, 2}, {8, 0, 6}, {12, 1, 4}, {13, 1, 6}, {14, 1, 5}};

TEST(HudsonRecords, AttributeCorrespondenceBothWays) {
  // The counter is wider than 16 bits, since a 16-bit one would wrap to 0 after 0xFFFF and the
  // loop would not end.
  for (unsigned word = 0; word <= 0xFFFF; ++word) {
    // Both bytes start with stray bits, so the test fails if the function merely sets bits instead
    // of replacing the whole value.
    std::uint8_t msg = 0xAA, net = 0x55;
    AttributeBytesFromWord(static_cast<std::uint16_t>(word), msg, net);
    unsigned expectMsg = 0, expectNet = 0;
    for (const auto& p : kPairs) {
      // Word 0x0101 has bits 0 and 8, which go to bits 3 and 6 of msgAttr: 0x48, with netAttr 0.
      // Word bits not in the table must leave no trace.
      if (word >> p[0] & 1) (p[1] == 0 ? expectMsg : expectNet) |= 1u << p[2];
    }
    ASSERT_EQ(expectMsg, msg) << "word " << word;
    ASSERT_EQ(expectNet, net) << "word " << word;
  }
  // The way back is tried for all 65536 pairs of bytes; base bits outside the table must not
  // appear in the word.
  for (unsigned msg = 0; msg < 256; ++msg) {
    for (unsigned net = 0; net < 256; ++net) {
      unsigned expect = 0;
      for (const auto& p : kPairs) {
        if (((p[1] == 0 ? msg : net) >> p[2]) & 1) expect |= 1u << p[0];
      }
      ASSERT_EQ(expect, AttributeWordFromBase(static_cast<std::uint8_t>(msg), static_cast<std::uint8_t>(net)))
          << "msgAttr " << msg << " netAttr " << net;
    }
  }
  // Kill-sent and sent have no place in the word.
  EXPECT_EQ(0, AttributeWordFromBase(0, 0x03));
}

TEST(HudsonRecords, TextBlocksForLengths) {
  // A block holds 255 characters and a started block counts in full: 510 fills two, 511 needs a
  // third, and 15360 / 255 is just over 60, hence 61.
  const int kCases[][2] = {{0, 0}, {1, 1}, {255, 1}, {256, 2}, {510, 2}, {511, 3}, {15360, 61}};
  for (const auto& c : kCases) EXPECT_EQ(c[1], TextBlocksFor(c[0])) << c[0] << " characters";
}

}  // namespace
