/*
 * Reads the wall clock as local calendar time, and the monotonic clock as milliseconds that
 * setting the date does not move.
 */
#include <sys/time.h>

#include <ctime>

#include "platform/Clock.h"

ClockReading SystemClock::Now() {
  timeval tv;
  ::gettimeofday(&tv, nullptr);
  std::tm local;
  time_t seconds = tv.tv_sec;
  ::localtime_r(&seconds, &local);
  ClockReading r;
  r.year = local.tm_year + 1900;
  r.month = local.tm_mon + 1;
  r.day = local.tm_mday;
  r.dayOfWeek = local.tm_wday;
  r.hour = local.tm_hour;
  r.minute = local.tm_min;
  r.second = local.tm_sec;
  // Cut, not rounded: 999999 microseconds give 99, so this stays within 0 to 99.
  r.hundredths = static_cast<int>(tv.tv_usec / 10000);
  return r;
}

std::int64_t SystemClock::Milliseconds() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
