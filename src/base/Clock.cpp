/*
 * The machine's clocks behind the Clock interface: steady-clock milliseconds for time-outs, and
 * the local time of day with its millisecond part for the log. The default wait sleeps until a
 * monotonic time is reached, and MillisecondsUntil rounds a deadline's remainder up. SystemClock
 * gives one shared instance, made on first call.
 */
#include "base/Clock.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "base/Platform.h"

namespace adccal {

namespace {
class MachineClock : public Clock {
public:
  std::int64_t MonotonicMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  TimeOfDay LocalTime() override {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t seconds = system_clock::to_time_t(now);
    const std::tm local = LocalTimeOf(seconds);
    // The millisecond part comes from the same reading as the seconds: 1700000000123 ms since the
    // epoch gives 123.
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return {static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
            static_cast<unsigned>(local.tm_sec), static_cast<unsigned>(ms)};
  }
};
}  // namespace

void Clock::WaitUntil(std::int64_t atMs) {
  const std::int64_t leftMs = atMs - MonotonicMs();
  // A time already reached gives leftMs <= 0, and the call returns without sleeping.
  if (leftMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(leftMs));
}

Clock& SystemClock() {
  static MachineClock clock;
  return clock;
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace adccal
