#include "foundation/Dates.h"

#include <algorithm>
#include <cstring>

#include "foundation/Numbers.h"
#include "foundation/Text.h"

namespace {

constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kDayCodes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

std::int16_t Narrow(int value) { return static_cast<std::int16_t>(value); }

std::string Pad2(int value) { return ZeroPadded(Narrow(value), 2); }

// Writes text and a NUL into the date field. The text is cut so that the NUL
// still lies inside the 20 bytes: a mangled date must not run into the next
// field of the message header.
void PutDateField(const std::string& text, std::uint8_t* field) {
  std::size_t length = std::min(text.size(), kMessageDateBytes - 1);
  std::memcpy(field, text.data(), length);
  field[length] = 0;
}

struct ShortDate {
  int month = 0;
  int day = 0;
  int year = 0;  // full year
};

// Two-digit years are windowed so that the day numbers of signatures keep
// growing and bundle day codes match the calendar past 1999.
ShortDate ReadShortDate(const std::string& text) {
  auto field = [&text](std::size_t from) {
    return from < text.size() ? TextToInt(text.substr(from, 2)) : std::int16_t{0};
  };
  ShortDate date;
  date.month = field(0);
  date.day = field(3);
  int yy = field(6);
  date.year = yy < 80 ? 2000 + yy : 1900 + yy;
  return date;
}

}  // namespace

std::string DateText(const ClockReading& now) {
  return Pad2(now.month) + "-" + Pad2(now.day) + "-" + Pad2(now.year % 100);
}

std::string TimeText(const ClockReading& now) {
  return Pad2(now.hour) + ":" + Pad2(now.minute) + ":" + Pad2(now.second);
}

std::string DateTimeText(const ClockReading& now) {
  auto two = [](int value) { return TwoDigits(static_cast<std::uint16_t>(value)); };
  return std::string(DayName(now.dayOfWeek)) + " " + two(now.month) + "/" + two(now.day) + "/" +
         two(now.year) + "  " + two(now.hour) + ":" + two(now.minute) + ":" + two(now.second);
}

const char* MonthName(int month) { return month >= 1 && month <= 12 ? kMonthNames[month - 1] : ""; }

const char* DayName(int dayOfWeek) { return dayOfWeek >= 0 && dayOfWeek <= 6 ? kDayNames[dayOfWeek] : ""; }

const char* DayCode(int dayOfWeek) { return dayOfWeek >= 0 && dayOfWeek <= 6 ? kDayCodes[dayOfWeek] : ""; }

void MessageDateText(const ClockReading& now, std::uint8_t* field) {
  PutDateField(Pad2(now.day) + " " + MonthName(now.month) + " " + Pad2(now.year % 100) + " " + TimeText(now),
               field);
}

namespace {

bool IsDigit(std::uint8_t b) { return b >= '0' && b <= '9'; }
bool IsLetter(std::uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }
std::uint8_t Upper(std::uint8_t b) { return b >= 'a' && b <= 'z' ? static_cast<std::uint8_t>(b - 32) : b; }
std::uint8_t Lower(std::uint8_t b) { return b >= 'A' && b <= 'Z' ? static_cast<std::uint8_t>(b + 32) : b; }

// The FTS-0001 form "DD Mon YY  HH:MM:SS" (one or two blanks before the time)
// that nearly every message carries, rewritten in place to exactly what the
// general path below makes of it, without building texts: this runs once per
// tossed message.
bool NormalizeCommonDate(std::uint8_t* f) {
  const std::size_t t = f[9] == ' ' && f[10] == ' ' ? 11 : 10;
  const std::size_t end = t + 8;
  if (!(IsDigit(f[0]) && IsDigit(f[1]) && f[2] == ' ' && IsLetter(f[3]) && IsLetter(f[4]) && IsLetter(f[5]) &&
        f[6] == ' ' && IsDigit(f[7]) && IsDigit(f[8]) && f[9] == ' ')) {
    return false;
  }
  if (!(IsDigit(f[t]) && IsDigit(f[t + 1]) && f[t + 2] == ':' && IsDigit(f[t + 3]) && IsDigit(f[t + 4]) &&
        f[t + 5] == ':' && IsDigit(f[t + 6]) && IsDigit(f[t + 7]))) {
    return false;
  }
  if (end < kMessageDateBytes && f[end] != 0) return false;
  f[3] = Upper(f[3]);
  f[4] = Lower(f[4]);
  f[5] = Lower(f[5]);
  if (t == 11) std::memmove(f + 10, f + 11, 8);
  f[18] = 0;
  return true;
}

}  // namespace

void NormalizeMessageDate(std::uint8_t* field) {
  if (NormalizeCommonDate(field)) return;
  std::string text(reinterpret_cast<const char*>(field), kMessageDateBytes);
  std::size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  // Some mailers put the day name first ("Mon  1 Jan 86 02:34").
  int o = IsNumber(ExtractWord(text, 1)) ? 0 : 1;
  std::string day = ZeroPadded(TextToInt(ExtractWord(text, 1 + o)), 2);
  std::string month = CapitalizeWords(ExtractWord(text, 2 + o));
  std::string year = ZeroPadded(TextToInt(ExtractWord(text, 3 + o)), 2);
  std::string time = NormalizeTime(ExtractWord(text, 4 + o));
  PutDateField(day + " " + month + " " + year + " " + time, field);
}

std::string NormalizeTime(const std::string& time) {
  std::size_t colon = time.find(':');
  if (colon == std::string::npos) return "00:00:00";
  auto pad = [](const std::string& part) { return ZeroPadded(TextToInt(part), 2); };
  std::string hours = pad(time.substr(0, colon));
  std::string rest = time.substr(colon + 1);
  std::size_t second = rest.find(':');
  if (second == std::string::npos) return hours + ":" + pad(rest) + ":00";
  return hours + ":" + pad(rest.substr(0, second)) + ":" + pad(rest.substr(second + 1));
}

namespace {

// Fliegel and Van Flandern, exact for every Gregorian date with a positive
// Julian Day Number; divisions truncate as in the original integer form.
std::int32_t JulianDay(const ShortDate& date) {
  int m = date.month;
  int b = (m - 14) / 12;
  int y = date.year + 4800 + b;
  return (1461 * y) / 4 + (367 * (m - 2 - 12 * b)) / 12 - (3 * ((y + 100) / 100)) / 4 + date.day - 32075;
}

}  // namespace

std::int32_t DayNumber(const std::string& shortDate) { return JulianDay(ReadShortDate(shortDate)); }

std::int32_t DayNumber(const ClockReading& now) {
  ShortDate date;
  date.month = now.month;
  date.day = now.day;
  const int yy = now.year % 100;
  date.year = yy < 80 ? 2000 + yy : 1900 + yy;
  return JulianDay(date);
}

int DayOfWeek(const std::string& shortDate) {
  ShortDate date = ReadShortDate(shortDate);
  int m = date.month;
  int year = date.year;
  if (m < 3) {
    m += 10;
    --year;
  } else {
    m -= 2;
  }
  int c = year / 100;
  int r = year % 100;
  int w = c / 4 + date.day + (13 * m - 1) / 5 + (5 * r) / 4 - 2 * c;
  int result = w % 7;
  return result < 0 ? result + 7 : result;
}
