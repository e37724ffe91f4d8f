#pragma once
// The line speeds the port list offers, in the list's order, with what each needs on the
// line: the line definition text and the time-out per byte.

#include <array>
#include <cstddef>
#include <cstdint>

namespace adccal {

struct LineSpeed {
  std::int32_t baud;
  const char* text;         // as the list shows it and dev.dat names it
  const char* definition;   // the line definition text
  int byteTimeoutMs;
};

inline constexpr std::array<LineSpeed, 4> LineSpeeds = {{
    {4800, "4800", "baud=4800 parity=N data=8 stop=1", 12},
    {9600, "9600", "baud=9600 parity=N data=8 stop=1", 9},
    {19200, "19200", "baud=19200 parity=N data=8 stop=1", 5},
    {38400, "38400", "baud=38400 parity=N data=8 stop=1", 3},
}};

// The entry of a speed in LineSpeeds (the list's index); -1 for a speed it does not offer.
constexpr int LineSpeedIndex(std::int32_t baud) {
  for (std::size_t i = 0; i < LineSpeeds.size(); ++i)
    if (LineSpeeds[i].baud == baud) return static_cast<int>(i);
  return -1;
}

}  // namespace adccal
