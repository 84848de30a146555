#ifndef VARNO_FOUNDATION_DATES_H_
#define VARNO_FOUNDATION_DATES_H_

#include <cstdint>
#include <string>

#include "platform/Clock.h"

// Date and time texts. The ones without a reading in their name take the
// clock reading the caller got from the platform clock.

std::string DateText(const ClockReading& now);      // MM-DD-YY
std::string TimeText(const ClockReading& now);      // HH:MM:SS
std::string DateTimeText(const ClockReading& now);  // "Thu 12/21/89  11:22:33"
// Fixed tables, indices as the clock gives them.
const char* MonthName(int month);   // 1..12 -> "Jan".."Dec"; "" outside
const char* DayName(int dayOfWeek); // 0..6 -> "Sun".."Sat"; "" outside
const char* DayCode(int dayOfWeek); // 0..6 -> "SU".."SA"; "" outside

// The 20-byte date field of a message: "DD Mon YY HH:MM:SS" and a NUL, 19
// bytes, written without touching the field's last byte.
inline constexpr std::size_t kMessageDateBytes = 20;
void MessageDateText(const ClockReading& now, std::uint8_t* field);
// Rewrites a received date ("01 Jan 86  02:34:56", "Mon  1 Jan 86 02:34")
// into that form. A result too long for the field is cut so that its NUL
// is the field's last byte.
void NormalizeMessageDate(std::uint8_t* field);
std::string NormalizeTime(const std::string& time);  // H:M or H:M:S -> HH:MM:SS

// Day number (Julian Day Number) and day of week (0 = Sunday) of a short date
// MM-DD-YY. Years 00 to 79 are read as 2000 to 2079, 80 to 99 as 1980 to 1999.
std::int32_t DayNumber(const std::string& shortDate);
// The same for the date of `now` as DateText shows it (the year by its last
// two digits), without building the text.
std::int32_t DayNumber(const ClockReading& now);
int DayOfWeek(const std::string& shortDate);

#endif  // VARNO_FOUNDATION_DATES_H_
