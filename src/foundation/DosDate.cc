/*
 * Packs calendar values into the two 16-bit words of a DOS date and time. Clock readings and the
 * text of message dates both end in PackDosDateTime, whose clamping keeps each value within its
 * bits, so neither path reports an error for odd input.
 */
#include "foundation/DosDate.h"

#include <algorithm>
#include <string>

#include "foundation/Dates.h"
#include "foundation/Numbers.h"
#include "foundation/Text.h"

DosDateTime PackDosDateTime(int year, int month, int day, int hour, int minute, int second) {
  year = std::clamp(year, 1980, 2107);
  month = std::clamp(month, 1, 12);
  day = std::clamp(day, 1, 31);
  hour = std::clamp(hour, 0, 23);
  minute = std::clamp(minute, 0, 59);
  second = std::clamp(second, 0, 59);
  DosDateTime packed;
  // 21 December 1989 gives 9 << 9 | 12 << 5 | 21 = 0x1395. Halving the seconds on the next line
  // drops an odd one: 33 is stored as 16.
  packed.date = static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
  packed.time = static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
  return packed;
}

DosDateTime DosDateTimeOf(const ClockReading& now) {
  return PackDosDateTime(now.year, now.month, now.day, now.hour, now.minute, now.second);
}

DosDateTime DosDateTimeOfMessageDate(const std::uint8_t* field) {
  std::string text;
  for (std::size_t i = 0; i < kMessageDateBytes && field[i] != 0; ++i) {
    text.push_back(static_cast<char>(field[i]));
  }
  int day = TextToInt(ExtractWord(text, 1));
  std::string name = CapitalizeWords(ExtractWord(text, 2));
  int month = 1;
  for (int m = 1; m <= 12; ++m) {
    if (name == MonthName(m)) month = m;
  }
  int year = TextToInt(ExtractWord(text, 3));
  // A two-digit year alone cannot tell the century; the window keeps dates
  // of this century inside the 7 bits of a DOS year.
  if (year >= 0 && year < 80) {
    year += 2000;
  } else if (year >= 80 && year < 100) {
    year += 1900;
  }
  std::string time = ExtractWord(text, 4);
  // A time that ends early gives 0 for what it lacks. In "13:05" the seconds would start at index
  // 6, past its 5 characters, where substr would throw.
  auto part = [&time](std::size_t from) {
    return from < time.size() ? TextToInt(time.substr(from, 2)) : std::int16_t{0};
  };
  return PackDosDateTime(year, month, day, part(0), part(3), part(6));
}
