/*
 * Checks the packed message header against bytes written out by hand: the fixed 14-byte head in
 * both directions, the full header with its strings, and the attribute mask applied when a stored
 * message is encoded.
 */
#include "packet/PackedMessage.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

TEST(PackedMessage, HeadRoundTripAndShortInput) {
  // Words are stored low byte first: 0x59, 1 is 345, and 0x13, 0xFC is 0xFC13.
  const std::array<std::uint8_t, 14> bytes = {2, 0, 0xCF, 0, 100, 0, 0xC8, 0, 0x59, 1, 0x13, 0xFC, 5, 0};
  PackedMessageHead h;
  ASSERT_TRUE(DecodePackedMessageHead(bytes, h));
  EXPECT_EQ(2, h.messageType);
  EXPECT_EQ(207, h.origNode);
  EXPECT_EQ(100, h.destNode);
  EXPECT_EQ(200, h.origNet);
  EXPECT_EQ(345, h.destNet);
  EXPECT_EQ(0xFC13, h.attribute);
  EXPECT_EQ(5, h.cost);
  std::array<std::uint8_t, 14> out{};
  EncodePackedMessageHead(h, out);
  EXPECT_EQ(bytes, out);
  // Every length from 0 to 13 must be refused, so a cut head is never half accepted.
  for (std::size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(DecodePackedMessageHead(std::span(bytes).first(n), h));
}

TEST(PackedMessage, HeaderFromAStoredMessage) {
  StoredMessage m;
  m.origNode = 207;
  m.destNode = 100;
  m.origNet = 200;
  m.destNet = 345;
  // All bits are set, and only those in the mask come out: 0xFC13, the bytes 13 FC below.
  m.attribute = 0xFFFF;
  m.cost = 3;
  SetFieldText(m.date, "05 Mar 07  14:02:33");
  SetFieldText(m.to, "All");
  m.from.fill('F');  // no NUL: cut to 35 characters
  // The subject stays empty and still takes its NUL.
  std::array<std::uint8_t, kPackedMessageHeaderMax> out{};
  std::size_t n = EncodePackedMessageHeader(m, out);
  // 14 head bytes, 24 for date and recipient with their NULs, 35 for the sender, then the sender's
  // NUL and that of the empty subject: 75 in all.
  std::string expected = std::string("\x02\x00\xCF\x00\x64\x00\xC8\x00\x59\x01\x13\xFC\x03\x00", 14) +
                         std::string("05 Mar 07  14:02:33\0All\0", 24) + std::string(35, 'F') +
                         std::string("\0\0", 2);
  EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(out.data()), n));
}

TEST(PackedMessage, AttributeMaskClearsTheLocalBits) {
  EXPECT_EQ(0xFC13, 0xFFFF & kPackedAttributeMask);
  for (int bit : {2, 3, 5, 6, 7, 8, 9}) EXPECT_EQ(0, (1 << bit) & kPackedAttributeMask) << bit;
  for (int bit : {0, 1, 4, 10, 11, 12, 13, 14, 15}) EXPECT_NE(0, (1 << bit) & kPackedAttributeMask) << bit;
}

}  // namespace
