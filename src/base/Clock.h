#pragma once
// Time as the link sees it: a monotonic clock for time-outs and the local time of day
// for the exchange log. Passed in, so tests run on a clock they move themselves.

#include <chrono>
#include <cstdint>

namespace adccal {

struct TimeOfDay {
  unsigned hour = 0, minute = 0, second = 0, millisecond = 0;
};

class Clock {
public:
  virtual ~Clock() = default;
  virtual std::int64_t MonotonicMs() = 0;
  virtual TimeOfDay LocalTime() = 0;
  // Returns once MonotonicMs() has reached atMs: sleeps on a real clock; a clock that a
  // test moves itself moves there at once.
  virtual void WaitUntil(std::int64_t atMs);
};

// The real clocks of the machine.
Clock& SystemClock();

// Whole milliseconds left until a deadline on the machine's steady clock, rounded up (a wait
// given this must not give up before the deadline); 0 once it has passed.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline);

}  // namespace adccal
