#pragma once
// A clock that moves only when told to: the lines below move it while they "wait", so a
// transaction with a 1000 ms time-out runs in microseconds.

#include "base/Clock.h"

namespace adccal::test {

class ManualClock : public Clock {
public:
  // The time of day at MonotonicMs() == 0.
  explicit ManualClock(TimeOfDay start = {10, 0, 0, 0});

  std::int64_t MonotonicMs() override { return nowMs_; }
  TimeOfDay LocalTime() override;
  void WaitUntil(std::int64_t atMs) override { AdvanceTo(atMs); }

  void Advance(std::int64_t ms) { nowMs_ += ms > 0 ? ms : 0; }
  void AdvanceTo(std::int64_t ms) { if (ms > nowMs_) nowMs_ = ms; }

private:
  std::int64_t startMs_;
  std::int64_t nowMs_ = 0;
};

}  // namespace adccal::test
