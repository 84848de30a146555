/*
 * Checks the packing of dates and times into the two 16-bit DOS words, from a message's date text,
 * from a clock reading and from plain numbers. Unpacked decodes the words with its own shifts and
 * masks, so most expectations can be written as readable dates, and one test compares the raw bits
 * directly.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/DosDate.h"

namespace {

// "YYYY-MM-DD hh:mm:ss" of a packed date and time, read back bit by bit.
std::string Unpacked(DosDateTime packed) {
  char text[40];
  // The date holds years since 1980 from bit 9, the month from bit 5 and the day below; the time
  // holds hours from bit 11, minutes from bit 5 and seconds halved.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (packed.date >> 9),
                packed.date >> 5 & 15, packed.date & 31, packed.time >> 11, packed.time >> 5 & 63,
                (packed.time & 31) * 2);
  return text;
}

std::string OfDateText(const char* text) {
  std::uint8_t field[20] = {};
  // At most 19 bytes are copied, so the field keeps a NUL at its end.
  std::memcpy(field, text, std::min<std::size_t>(std::strlen(text), 19));
  return Unpacked(DosDateTimeOfMessageDate(field));
}

TEST(DosDate, MessageDateTexts) {
  const struct {
    const char* text;
    const char* expected;
  } kCases[] = {
      {"05 Jan 91  21:30:05", "1991-01-05 21:30:04"},  // seconds in steps of two
      {"31 Dec 99  23:59:59", "1999-12-31 23:59:58"},
      {"01 Jan 00  00:00:00", "2000-01-01 00:00:00"},  // the window
      {"15 Jun 79  12:00:00", "2079-06-15 12:00:00"},
      {"15 Jun 80  12:00:00", "1980-06-15 12:00:00"},
      {"07 Foo 07  01:02:03", "2007-01-07 01:02:02"},  // unknown month: January
      {"07 mar 07  01:02:03", "2007-03-07 01:02:02"},
      {"45 Mar 07  77:99:99", "2007-03-31 23:59:58"},  // clamped, nothing spills
      {"00 Mar 07  xx:yy:zz", "2007-03-01 00:00:00"},
      {"", "2000-01-01 00:00:00"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.expected, OfDateText(c.text)) << "input: " << c.text;
}

TEST(DosDate, FieldWithoutNulStopsAtItsEnd) {
  std::uint8_t field[21];
  std::memcpy(field, "05 Jan 91  21:30:059", 20);
  field[20] = '7';  // must not be read
  EXPECT_EQ("1991-01-05 21:30:04", Unpacked(DosDateTimeOfMessageDate(field)));
}

TEST(DosDate, ClockReadingAndBitLayout) {
  ClockReading now;
  now.year = 2007;
  now.month = 3;
  now.day = 5;
  now.hour = 14;
  now.minute = 2;
  now.second = 33;
  DosDateTime packed = DosDateTimeOf(now);
  EXPECT_EQ((27 << 9) | (3 << 5) | 5, packed.date);
  // Seconds are halved and rounded down: 33 is stored as 16.
  EXPECT_EQ((14 << 11) | (2 << 5) | 16, packed.time);
  // Each value is clamped by itself: seven bits of year end at 1980 + 127 = 2107, month 13 becomes
  // 12, day 32 becomes 31 and negative times become 0.
  EXPECT_EQ("2107-12-31 00:00:00", Unpacked(PackDosDateTime(2300, 13, 32, -1, -1, -1)));
  EXPECT_EQ("1980-01-01 00:00:00", Unpacked(PackDosDateTime(1900, 0, 0, 0, 0, 0)));
}

}  // namespace
