#ifndef VARNO_FOUNDATION_DOSDATE_H_
#define VARNO_FOUNDATION_DOSDATE_H_

#include <cstdint>

#include "platform/Clock.h"

// A DOS packed date and time, as message files store them.
//   date: bits 0-4 day, 5-8 month, 9-15 years since 1980
//   time: bits 0-4 seconds / 2, 5-10 minute, 11-15 hour
struct DosDateTime {
  std::uint16_t date = 0;
  std::uint16_t time = 0;
};

// Packs a full year and time. Every field is first clamped to the range its
// bits can hold as a calendar value (year 1980-2107, month 1-12, day 1-31,
// hour 0-23, minute and second 0-59), so a bad value never spills into its
// neighbour.
DosDateTime PackDosDateTime(int year, int month, int day, int hour, int minute, int second);
DosDateTime DosDateTimeOf(const ClockReading& now);

// The date and time of a message's 20-byte date field in the standard form
// "DD Mon YY  HH:MM:SS" (read up to its first NUL or the field's end). An
// unknown month name counts as January; two-digit years 00-79 are 2000-2079
// and 80-99 are 1980-1999.
DosDateTime DosDateTimeOfMessageDate(const std::uint8_t* field);

#endif  // VARNO_FOUNDATION_DOSDATE_H_
