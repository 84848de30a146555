#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/Dates.h"

namespace {

ClockReading Reading(int year, int month, int day, int dayOfWeek, int hour, int minute, int second) {
  ClockReading r;
  r.year = year;
  r.month = month;
  r.day = day;
  r.dayOfWeek = dayOfWeek;
  r.hour = hour;
  r.minute = minute;
  r.second = second;
  return r;
}

// Only two year digits survive, so 1980 gives 80 and 2079 gives 79; DayNumber has to restore the
// century from its window.
std::string ShortDate(int year, int month, int day) {
  char text[40];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", month, day, year % 100);
  return text;
}

// A date field with guard bytes on both sides, so that a write past the
// field shows.
struct DateField {
  static constexpr std::uint8_t kGuard = 0xEE;
  // Four guard bytes lie before the field and four behind it.
  std::array<std::uint8_t, kMessageDateBytes + 8> bytes{};

  explicit DateField(const std::string& content) {
    bytes.fill(kGuard);
    std::memset(field(), 0, kMessageDateBytes);
    // Shorter content leaves zeros behind it, while content of 20 characters or more fills the
    // field and leaves no NUL.
    std::memcpy(field(), content.data(), std::min(content.size(), kMessageDateBytes));
  }
  std::uint8_t* field() { return bytes.data() + 4; }
  // The text up to its NUL, or all 20 bytes if there is none.
  std::string Text() {
    // The search ends at the field's edge, so a missing NUL does not carry it into the guard
    // bytes.
    const std::uint8_t* end = std::find(field(), field() + kMessageDateBytes, 0);
    return std::string(reinterpret_cast<const char*>(field()), static_cast<std::size_t>(end - field()));
  }
  bool GuardsIntact() const {
    for (std::size_t i = 0; i < 4; ++i) {
      if (bytes[i] != kGuard || bytes[4 + kMessageDateBytes + i] != kGuard) return false;
    }
    return true;
  }
};

}  // namespace

TEST(DateTexts, FromClockReading) {
  ClockReading march = Reading(2007, 3, 5, 1, 14, 2, 3);
  EXPECT_EQ("03-05-07", DateText(march));
  EXPECT_EQ("14:02:03", TimeText(march));
  EXPECT_EQ("Mon 03/05/07  14:02:03", DateTimeText(march));
  // The weekday name comes from the reading's own dayOfWeek, here 4 for Thursday.
  EXPECT_EQ("Thu 12/21/89  11:22:33", DateTimeText(Reading(1989, 12, 21, 4, 11, 22, 33)));
  EXPECT_EQ("01-01-00", DateText(Reading(2000, 1, 1, 6, 0, 0, 0)));
}

TEST(DateTables, NamesAndOutOfRange) {
  EXPECT_STREQ("Jan", MonthName(1));
  EXPECT_STREQ("Dec", MonthName(12));
  // Months count from 1 and weekdays from 0, Sunday. Outside the range the result must be an empty
  // string; a null pointer would fail these comparisons.
  EXPECT_STREQ("", MonthName(0));
  EXPECT_STREQ("", MonthName(13));
  EXPECT_STREQ("Sun", DayName(0));
  EXPECT_STREQ("Sat", DayName(6));
  EXPECT_STREQ("", DayName(7));
  EXPECT_STREQ("SU", DayCode(0));
  EXPECT_STREQ("SA", DayCode(6));
  EXPECT_STREQ("", DayCode(-1));
}

TEST(MessageDateText, NineteenBytesAndTheLastByteKept) {
  DateField date("");
  // The text has 18 characters and its NUL goes into byte 18, so this marker in byte 19 has to
  // survive.
  date.field()[19] = 0x77;
  MessageDateText(Reading(2007, 3, 5, 1, 14, 2, 33), date.field());
  EXPECT_EQ("05 Mar 07 14:02:33", date.Text());
  EXPECT_EQ(0, date.field()[18]);
  EXPECT_EQ(0x77, date.field()[19]);
  EXPECT_TRUE(date.GuardsIntact());
}

TEST(NormalizeMessageDate, ReceivedForms) {
  // A weekday in front is dropped, day and time parts are padded to two digits, and missing parts
  // become 00. A blank field has no month to keep, which leaves two spaces between the zeros. Odd
  // words pass through: "M1r" is unchanged, and the seconds "334" stay three digits long in an
  // input that fills all 20 bytes.
  const struct { const char* field; const char* expected; } kCases[] = {
      {"01 Jan 86  02:34:56", "01 Jan 86 02:34:56"},
      {"Mon  1 Jan 86 02:34", "01 Jan 86 02:34:00"},
      {"1 JAN 86 2:3:4", "01 Jan 86 02:03:04"},
      {"                    ", "00  00 00:00:00"},
      {"", "00  00 00:00:00"},
      {"05 Mar 07", "05 Mar 07 00:00:00"},
      // The common forms the fast path takes, and near misses it leaves to the general one.
      {"05 mAR 07  14:02:33", "05 Mar 07 14:02:33"},
      {"05 Mar 07 14:02:33", "05 Mar 07 14:02:33"},
      {"05 Mar 07   14:02:33", "05 Mar 07 14:02:33"},
      {"05 Mar 07  14:02:3", "05 Mar 07 14:02:03"},
      {"05 Mar 07  14:02:334", "05 Mar 07 14:02:334"},
      {"05 M1r 07  14:02:33", "05 M1r 07 14:02:33"},
  };
  for (const auto& c : kCases) {
    DateField date(c.field);
    NormalizeMessageDate(date.field());
    EXPECT_EQ(c.expected, date.Text()) << '"' << c.field << '"';
    EXPECT_TRUE(date.GuardsIntact()) << c.field;
  }
}

TEST(NormalizeMessageDate, OverlongResultStaysInsideTheField) {
  // 20 bytes without a NUL whose words normalise to more than the field holds.
  DateField date("1 Januaryyyyy 9 1:2:");
  NormalizeMessageDate(date.field());
  EXPECT_EQ("01 Januaryyyyy 09 0", date.Text());
  EXPECT_EQ(0, date.field()[19]);
  EXPECT_TRUE(date.GuardsIntact());
}

TEST(NormalizeTime, ShapesOfTime) {
  // A part that is missing or not a number counts as 0, so "1:x" keeps its hour.
  const struct { const char* time; const char* expected; } kCases[] = {
      {"9:5", "09:05:00"}, {"", "00:00:00"}, {"12:34:56", "12:34:56"}, {"1:2:3", "01:02:03"},
      {"nonsense", "00:00:00"}, {"1:x", "01:00:00"}, {":", "00:00:00"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.expected, NormalizeTime(c.time)) << '"' << c.time << '"';
}

TEST(DayNumber, JulianDayNumbersAcrossTheWindow) {
  // Years 80 to 99 belong to the 1900s and 00 to 79 to the 2000s. That makes 12-31-79 the last day
  // of the window, with the highest number in the table.
  const struct { const char* date; std::int32_t expected; } kCases[] = {
      {"01-01-80", 2444240}, {"12-21-89", 2447882}, {"01-01-90", 2447893}, {"12-31-99", 2451544},
      {"01-01-00", 2451545}, {"02-29-00", 2451604}, {"03-01-00", 2451605}, {"02-29-24", 2460370},
      {"03-01-34", 2464023}, {"12-22-26", 2461397}, {"12-31-79", 2480764},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.expected, DayNumber(c.date)) << c.date;
  // 1992 is a leap year, so February 29 lies between the two dates.
  EXPECT_EQ(2, DayNumber("03-01-92") - DayNumber("02-28-92"));
}

TEST(DayOfWeek, WindowedWeekdays) {
  // Sunday is 0, and the weekday equals (day number + 1) mod 7: for 12-21-89 that is 2447883 mod
  // 7, or 4, a Thursday.
  const struct { const char* date; int expected; } kCases[] = {
      {"12-21-89", 4}, {"03-01-00", 3}, {"01-01-00", 6}, {"12-22-26", 2}, {"01-01-80", 2}, {"12-31-79", 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.expected, DayOfWeek(c.date)) << c.date;
}

TEST(DayNumber, EveryDayOfTheWindowFollowsItsPredecessor) {
  // An independent calendar: 1980-01-01 was a Tuesday, JDN 2444240.
  std::int32_t expectedNumber = 2444240;
  int expectedWeekday = 2;
  for (int year = 1980; year <= 2079; ++year) {
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int kDays[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int month = 1; month <= 12; ++month) {
      for (int day = 1; day <= kDays[month - 1]; ++day) {
        std::string date = ShortDate(year, month, day);
        ASSERT_EQ(expectedNumber, DayNumber(date)) << year << " " << date;
        ASSERT_EQ(expectedWeekday, DayOfWeek(date)) << year << " " << date;
        ClockReading reading;
        reading.year = year;
        reading.month = month;
        reading.day = day;
        ASSERT_EQ(expectedNumber, DayNumber(reading)) << year << " " << date;
        // A clock a century on reads as the same two-digit year.
        reading.year = year + 100;
        ASSERT_EQ(expectedNumber, DayNumber(reading)) << year + 100 << " " << date;
        ++expectedNumber;
        expectedWeekday = (expectedWeekday + 1) % 7;
      }
    }
  }
}

TEST(DayOfWeek, MalformedDatesStayInRange) {
  for (const char* date : {"", "xx-yy-zz", "00-00-00", "13-40-99", "-1--1--1", "1"}) {
    int weekday = DayOfWeek(date);
    // The remainder of a negative number is negative in C++, so a malformed date could fall below
    // 0 as well as above 6.
    EXPECT_GE(weekday, 0) << date;
    EXPECT_LE(weekday, 6) << date;
  }
}
