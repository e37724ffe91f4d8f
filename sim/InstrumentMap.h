#pragma once
// The instrument's parameter map as the simulator keeps it: where each channel setting is
// stored and worked with, and where the live values are read. Shared by the memory and the
// bench physics of the simulated instrument.

#include <cmath>
#include <cstdint>
#include <limits>

namespace adccal::sim {

// The instrument's own map of one channel setting: first stored copy and working address
// for local index 0, and the distance between neighbouring channels.
struct Setting {
  bool isFloat;
  std::uint32_t stored;
  std::uint32_t working;
  std::uint32_t stride;
  double factory;
};
inline constexpr std::uint32_t CopyDistance = 0x200;
inline constexpr Setting Settings[] = {
    {false, 0, 366, 1, 17},   {true, 8, 390, 4, 0},       {true, 32, 414, 4, 100},
    {true, 56, 438, 4, 94.44}, {true, 80, 462, 4, 18.43}, {true, 104, 486, 4, 18.43},
    {true, 128, 510, 4, 26.32}, {true, 152, 534, 4, 7491}, {true, 176, 558, 4, 0.2},
    {false, 224, 606, 1, 3},  {false, 230, 612, 1, 0},   {true, 236, 1012, 4, 0},
};
// Working addresses of the constants the measured value is computed with.
inline constexpr std::uint32_t WorkingDat = 366, WorkingKu = 438, WorkingKi05 = 462,
                               WorkingKi020 = 486, WorkingUref = 510, WorkingRref = 534;
// Live values (space 3 only).
inline constexpr std::uint32_t MeasuredAt = 239, U1At = 270, U2At = 294, U3At = 318, ErrAt = 342;

// What an integer read of a float cell gives: the value cut toward zero and held to the
// integer's range, NaN as 0. A test may store any float; none may make the read undefined.
inline std::int32_t IntegerOf(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

}  // namespace adccal::sim
