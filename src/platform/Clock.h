#ifndef VARNO_PLATFORM_CLOCK_H_
#define VARNO_PLATFORM_CLOCK_H_

#include <cstdint>

// The date and time as DOS reports them.
struct ClockReading {
  int year = 1980;     // full year
  int month = 1;       // 1 to 12
  int day = 1;         // 1 to 31
  int dayOfWeek = 2;   // 0 = Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockReading Now() = 0;
  // Milliseconds from an arbitrary start that never goes back, for measuring
  // a run; by default taken from Now() (within one day).
  virtual std::int64_t Milliseconds() {
    const ClockReading r = Now();
    return ((static_cast<std::int64_t>(r.hour) * 60 + r.minute) * 60 + r.second) * 1000 + r.hundredths * 10;
  }
};

// Local time of the machine.
class SystemClock : public Clock {
 public:
  ClockReading Now() override;
  std::int64_t Milliseconds() override;
};

// A clock that shows what it is set to; tests move it by hand.
class FixedClock : public Clock {
 public:
  FixedClock() = default;
  explicit FixedClock(const ClockReading& reading) : reading_(reading) {}
  ClockReading Now() override { return reading_; }
  void Set(const ClockReading& reading) { reading_ = reading; }

 private:
  ClockReading reading_;
};

#endif  // VARNO_PLATFORM_CLOCK_H_
