#ifndef VARNO_PLATFORM_CLOCK_H_
#define VARNO_PLATFORM_CLOCK_H_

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
};

// Local time of the machine.
class SystemClock : public Clock {
 public:
  ClockReading Now() override;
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
