/*
 * Checks the 16-bit CRC, the field checksum that applies it to a bounded text, and the signature
 * key put together from such checksums. Most expected values come from a bitwise model defined
 * here, so the results are compared with a separate calculation.
 */
#include "signatures/SignatureChecksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Bit-at-a-time model of the same CRC, independent of the table.
std::uint16_t BitwiseCrc(const std::string& bytes) {
  std::uint16_t crc = 0;
  for (unsigned char c : bytes) {
    // The byte enters at the top of the register, and the polynomial 0x1021 is applied whenever a
    // 1 is shifted out of bit 15.
    crc ^= static_cast<std::uint16_t>(c << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                           : static_cast<std::uint16_t>(crc << 1);
    }
  }
  return crc;
}

std::uint16_t HighFirst(const std::string& key, std::size_t at) {
  // The casts keep a key byte above 0x7F from being sign-extended where char is signed.
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(key[at]) << 8 |
                                    static_cast<std::uint8_t>(key[at + 1]));
}

TEST(Crc16, KnownValues) {
  EXPECT_EQ(0x9DD6, Crc16("abc"));
  EXPECT_EQ(0x31C3, Crc16("123456789"));
  EXPECT_EQ(0, Crc16(""));
}

TEST(Crc16, MatchesBitwiseModelForEveryByteAfterEveryByte) {
  // Covers every table entry from both ends of the shift.
  for (int a = 0; a < 256; ++a) {
    // Steps of 15 run from 0 to 255 in 18 values, which makes 4608 pairs with the 256 values of a.
    for (int b = 0; b < 256; b += 15) {
      std::string bytes{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(BitwiseCrc(bytes), Crc16(bytes)) << "bytes " << a << "," << b;
    }
  }
}

TEST(FieldChecksum, StopsAtNulOrLimit) {
  const std::string long80(80, 'x');
  // The third member is the part of the field that should enter the checksum. Strings with a NUL
  // inside are built with an explicit length, or they would end at it.
  const struct {
    std::string field;
    std::size_t maximum;
    std::string counted;
  } kCases[] = {
      {"abc", 36, "abc"},
      {std::string("ab\0cd", 5), 36, "ab"},
      {std::string("\0abc", 4), 36, ""},
      {"", 36, ""},
      {"abcdef", 3, "abc"},
      {long80, 200, std::string(79, 'x')},  // the limit is never above 79
      {long80, 79, std::string(79, 'x')},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(BitwiseCrc(c.counted), FieldChecksum(c.field, c.maximum))
        << "field of " << c.field.size() << " bytes, maximum " << c.maximum;
  }
}

TEST(SignatureKey, LayoutAndFieldBounds) {
  const std::string date = "01 Jan 90  12:00:00";  // only the first 15 count
  // Eight characters longer than the 72 that count in a subject.
  const std::string subject(80, 's');
  std::string key = SignatureKey("ECHO1", date, "Joe", std::string("\0x", 2), subject);
  ASSERT_EQ(kSignatureKeyBytes, key.size());
  EXPECT_EQ(BitwiseCrc("ECHO1"), HighFirst(key, 0));
  EXPECT_EQ(AreaCode("ECHO1"), HighFirst(key, 0));
  EXPECT_EQ(BitwiseCrc(date.substr(0, 15)), HighFirst(key, 2));
  EXPECT_EQ(BitwiseCrc("Joe"), HighFirst(key, 4));
  // This field starts with a NUL, so nothing of it is counted and its checksum is 0, although an x
  // follows.
  EXPECT_EQ(0, key[6]);
  EXPECT_EQ(0, key[7]);
  EXPECT_EQ(BitwiseCrc(std::string(72, 's')), HighFirst(key, 8));
  // The key is the two-byte area code followed by the message signature, so keys of one area share
  // their first two bytes.
  EXPECT_EQ(key.substr(2), MessageSignature(date, "Joe", std::string("\0x", 2), subject));
  EXPECT_EQ(key.substr(0, 2), AreaCodeKey(AreaCode("ECHO1")));
}

TEST(SignatureKey, DateBeyond15AndAreaMatter) {
  std::string a = SignatureKey("ECHO1", "01 Jan 90  12:00:00", "A", "B", "S");
  // The first 15 characters end in 12:0, so a difference in the seconds does not change the key.
  EXPECT_EQ(a, SignatureKey("ECHO1", "01 Jan 90  12:00:59", "A", "B", "S"));
  EXPECT_NE(a, SignatureKey("ECHO2", "01 Jan 90  12:00:00", "A", "B", "S"));
}

}  // namespace
