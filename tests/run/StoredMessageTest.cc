/*
 * Checks the byte layout of a stored message, the helpers that read and write its text fields, and
 * the reset of a MessageRecord. The layout test decodes a patterned buffer, compares the fields
 * with their offsets and encodes them back.
 */
#include "run/StoredMessage.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "run/MessageRecord.h"

namespace {

TEST(StoredMessage, FieldsAtTheirOffsets) {
  std::vector<std::uint8_t> bytes(kStoredMessageBytes);
  // Within 256 bytes no value of this pattern repeats, so a wrong offset or swapped bytes cannot
  // go unnoticed.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  StoredMessage m;
  ASSERT_TRUE(DecodeStoredMessage(bytes, m));
  EXPECT_EQ(bytes[0], m.from[0]);
  EXPECT_EQ(bytes[36], m.to[0]);
  EXPECT_EQ(bytes[72], m.subject[0]);
  EXPECT_EQ(bytes[144], m.date[0]);
  EXPECT_EQ(bytes[163], m.date[19]);
  // Words are stored low byte first: bytes 164 and 165 are 0x7D and 0x84, which gives 0x847D for
  // timesRead.
  auto word = [&](std::size_t at) { return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8); };
  EXPECT_EQ(word(164), m.timesRead);
  // Compared as unsigned because the pattern sets the top bit here: the word is 0x928B.
  EXPECT_EQ(word(166), static_cast<std::uint16_t>(m.destNode));
  EXPECT_EQ(word(168), static_cast<std::uint16_t>(m.origNode));
  EXPECT_EQ(word(170), m.cost);
  EXPECT_EQ(word(172), static_cast<std::uint16_t>(m.origNet));
  EXPECT_EQ(word(174), static_cast<std::uint16_t>(m.destNet));
  EXPECT_EQ(word(176), m.dateWritten);
  EXPECT_EQ(word(178), m.timeWritten);
  EXPECT_EQ(word(180), m.dateArrived);
  EXPECT_EQ(word(182), m.timeArrived);
  EXPECT_EQ(word(184), m.replyTo);
  EXPECT_EQ(word(186), m.attribute);
  EXPECT_EQ(word(188), m.nextReply);

  std::array<std::uint8_t, kStoredMessageBytes> out{};
  EncodeStoredMessage(m, out);
  // Every byte has to survive decoding and encoding.
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(out.begin(), out.end()));
  // Any shorter length, 0 included, has to be refused.
  for (std::size_t n = 0; n < kStoredMessageBytes; ++n) {
    EXPECT_FALSE(DecodeStoredMessage(std::span(bytes).first(n), m)) << "length " << n;
  }
}

TEST(StoredMessage, FieldTextStopsAtTheNulAndCutsToTheField) {
  StoredMessage m;
  // The field has 20 bytes, so 19 characters are kept and the last byte stays NUL.
  SetFieldText(m.date, "01 Jan 86  02:34:56 and more");
  EXPECT_EQ("01 Jan 86  02:34:56", FieldText(m.date));
  EXPECT_EQ(0, m.date[19]);
  m.to.fill('x');  // no NUL at all
  EXPECT_EQ(std::string(36, 'x'), FieldText(m.to));
}

TEST(MessageRecord, ResetKeepsTheAddresses) {
  MessageRecord r;
  r.origin.zone = 2;
  r.destination.node = 5;
  // The members from here on get values other than their empty state, so one that the reset misses
  // would show.
  r.header.attribute = 0x101;
  SetFieldText(r.header.from, "Sysop");
  SetMessageText(r.text, "Body");
  r.tail = " * Origin: x\r";
  r.areaTag = "ECHO";
  r.oldFormAreaTag = "ECHO";
  r.noteLine = "Via";
  r.skipped = true;
  AddLinkEntry(r.seenBy).net = 1;
  AddLinkEntry(r.path).net = 1;
  ResetMessage(r);
  EXPECT_EQ(2, r.origin.zone);
  EXPECT_EQ(5, r.destination.node);
  std::array<std::uint8_t, kStoredMessageBytes> out{};
  // Encoding the header checks all its stored fields in one comparison with zero bytes.
  EncodeStoredMessage(r.header, out);
  EXPECT_EQ((std::array<std::uint8_t, kStoredMessageBytes>{}), out);
  EXPECT_EQ(0, r.text.length);
  EXPECT_TRUE(r.tail.empty() && r.areaTag.empty() && r.oldFormAreaTag.empty() && r.noteLine.empty());
  EXPECT_FALSE(r.skipped);
  EXPECT_EQ(0, CountLinks(r.seenBy));
  EXPECT_EQ(0, CountLinks(r.path));
}

}  // namespace
