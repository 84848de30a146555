/*
 * Pins the conversions between numbers and text: decimal with and without padding, hexadecimal,
 * and three-digit base 32. Tables feed each function its limits and malformed input, and two
 * sweeps run a whole range through a formatter and its parser to show that one undoes the other.
 */
#include <gtest/gtest.h>

#include "foundation/Numbers.h"

TEST(DecimalText, SignedLimitsWithoutPadding) {
  EXPECT_EQ("0", IntToText(0));
  EXPECT_EQ("-1", IntToText(-1));
  EXPECT_EQ("32767", IntToText(32767));
  EXPECT_EQ("-32768", IntToText(-32768));
  EXPECT_EQ("2147483647", LongToText(2147483647));
  // INT32_MIN is used because 2147483648 does not fit an int, so the negated literal would have a
  // wider type.
  EXPECT_EQ("-2147483648", LongToText(INT32_MIN));
}

TEST(ZeroPadded, PadsButNeverCuts) {
  const struct { std::int16_t value; int width; const char* expected; } kCases[] = {
      {5, 2, "05"}, {123, 2, "123"}, {7, 3, "007"}, {0, 2, "00"}, {42, 0, "42"}, {-32768, 2, "-32768"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.expected, ZeroPadded(c.value, c.width)) << c.value << " width " << c.width;
  }
}

TEST(TwoDigits, KeepsTheLastTwoDigits) {
  // The value is taken modulo 100, so 65535 gives "35".
  const struct { std::uint16_t value; const char* expected; } kCases[] = {
      {0, "00"}, {7, "07"}, {59, "59"}, {100, "00"}, {123, "23"}, {65535, "35"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.expected, TwoDigits(c.value)) << c.value;
}

TEST(TextToInt, ValidFormsAndFallbacks) {
  // TextToInt gives 0 for text that is no number, so IsNumber is needed to tell that from a real
  // zero. A "$" marks hexadecimal, which may use all 16 bits and wraps to negative ($FFFF is -1),
  // while decimal 32768 is refused. Blanks around the number are ignored, a tab is not.
  const struct { const char* text; bool number; std::int16_t value; } kCases[] = {
      {"", false, 0},         {"abc", false, 0},     {"12x", false, 0},      {" 42 ", true, 42},
      {"007", true, 7},       {"+7", true, 7},       {"-7", true, -7},       {"$1A", true, 26},
      {"$ff", true, 255},     {"-$10", true, -16},   {"$FFFF", true, -1},    {"32767", true, 32767},
      {"-32768", true, -32768}, {"32768", false, 0}, {"$10000", false, 0},   {"99999999999", false, 0},
      {"+", false, 0},        {"-", false, 0},       {"$", false, 0},        {"1 2", false, 0},
      {"\t5", false, 0},      {"5.", false, 0},      {"$G", false, 0},       {"--5", false, 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.number, IsNumber(c.text)) << '"' << c.text << '"';
    EXPECT_EQ(c.value, TextToInt(c.text)) << '"' << c.text << '"';
  }
}

TEST(HexText, DigitsAndWidths) {
  EXPECT_EQ("AB", HexByte(0x1AB));
  EXPECT_EQ("1A2B", HexWord(0x1A2B));
  EXPECT_EQ("002", HexZone(2));
  EXPECT_EQ("FFF", HexZone(0xFFF));
  EXPECT_EQ("1A2B0005", HexNetNode(0x1A2B, 5));
}

TEST(ParseHex, OnlyUpperCaseDigitsCount) {
  // A character that is no digit counts as 0 in its place, so "1a2b" reads as 1, 0, 2, 0. Short
  // text reads as if zeros followed it: "12" gives 0x1200.
  const struct { const char* text; std::uint16_t word; } kCases[] = {
      {"1A2B", 0x1A2B}, {"1a2b", 0x1020}, {"FFFF", 0xFFFF}, {"00G1", 0x0001}, {"12", 0x1200}, {"", 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.word, ParseHexWord(c.text)) << c.text;
  EXPECT_EQ(0x1A, ParseHexByte("1A"));
  EXPECT_EQ(0x10, ParseHexByte("1a"));
  EXPECT_EQ(0x100, ParseHexZone("100"));
  std::uint16_t net = 0, node = 0;
  ParseHexNetNode("1A2B0005", net, node);
  EXPECT_EQ(0x1A2B, net);
  EXPECT_EQ(5, node);
}

TEST(ParseHex, InvertsHexTextForEveryWord) {
  // The counter is 32 bits wide because a 16-bit one would wrap after 0xFFFF and the loop would
  // not end.
  for (std::uint32_t v = 0; v <= 0xFFFF; ++v) {
    auto w = static_cast<std::uint16_t>(v);
    ASSERT_EQ(w, ParseHexWord(HexWord(w))) << v;
    // A zone has three hex digits, so the top four bits are lost: 0x1A2B becomes "A2B".
    ASSERT_EQ(w & 0xFFF, ParseHexZone(HexZone(w))) << v;
  }
}

TEST(Base32, DigitsAndFallbacks) {
  // 1000 = 0 * 1024 + 31 * 32 + 8, and 31 is the digit V.
  EXPECT_EQ("0V8", Base32Of(1000));
  EXPECT_EQ("000", Base32Of(0));
  EXPECT_EQ("VVV", Base32Of(32767));
  EXPECT_EQ(1000, ParseBase32("0V8"));
  EXPECT_EQ(8, ParseBase32("0v8"));  // lower case is no digit
  // Missing digits count as zeros on the right, so the lone "1" stands in the 1024 place.
  EXPECT_EQ(1024, ParseBase32("1"));
}

TEST(Base32, InvertsBase32OfOverItsRange) {
  for (std::uint16_t v = 0; v <= 32767; ++v) ASSERT_EQ(v, ParseBase32(Base32Of(v))) << v;
}
