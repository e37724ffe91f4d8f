/*
 * Turns the manual clock's millisecond count into a time of day, offset by the start time and
 * wrapping at midnight.
 */
#include "support/ManualClock.h"

namespace adccal::test {

namespace {
constexpr std::int64_t DayMs = 24LL * 3600 * 1000;
}

ManualClock::ManualClock(TimeOfDay start)
    : startMs_(((start.hour * 60LL + start.minute) * 60 + start.second) * 1000 +
               start.millisecond) {}

TimeOfDay ManualClock::LocalTime() {
  // Example: start 23:59:59.500 plus 1000 ms gives 00:00:00.500.
  const std::int64_t ms = (startMs_ + nowMs_) % DayMs;
  return {static_cast<unsigned>(ms / 3600000), static_cast<unsigned>(ms / 60000 % 60),
          static_cast<unsigned>(ms / 1000 % 60), static_cast<unsigned>(ms % 1000)};
}

}  // namespace adccal::test
