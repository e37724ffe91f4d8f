#pragma once
// Where channel 8 (module 1, local index 1) keeps what the fault tests write, the slots one
// write fills, and the requests of each operation at which those tests strike.

#include <cstdint>
#include <vector>

#include "sim/Instrument.h"

namespace adccal::test {

// A value's stored copies start at `stored` (space 4); `working` is its working address (space 3).
struct Place {
  std::uint32_t stored, working;
  bool isFloat;
};

namespace channel8 {
inline constexpr Place Dat{1, 367, false};
inline constexpr Place DiapMax{36, 418, true};
inline constexpr Place DiapMin{12, 394, true};
inline constexpr Place Wire{225, 607, false};
inline constexpr Place Flag{231, 613, false};
inline constexpr Place Lin{180, 562, true};
inline constexpr Place Shift{240, 1016, true};
inline constexpr Place Uref{132, 514, true};
inline constexpr Place Rref{156, 538, true};
inline constexpr Place Ki05{84, 466, true};
inline constexpr Place Ki020{108, 490, true};
inline constexpr Place Ku{60, 442, true};
}  // namespace channel8

// A value an operation writes, and where.
struct Setting {
  Place place;
  double value;
};

// One value in the instrument: a stored copy (space 4) or the working value (space 3).
struct Slot {
  int space;
  std::uint32_t address;
  bool isFloat;
  double value;   // what the operation writes there
};

// In the order the operation writes them: four stored copies 512 apart, then the working value.
inline std::vector<Slot> SlotsOf(const std::vector<Setting>& settings) {
  std::vector<Slot> filled;
  for (const Setting& s : settings) {
    for (std::uint32_t copy = 0; copy < 4; ++copy)
      filled.push_back({4, s.place.stored + copy * 512, s.place.isFloat, s.value});
    filled.push_back({3, s.place.working, s.place.isFloat, s.value});
  }
  return filled;
}

inline double Held(const sim::Instrument& in, int module, const Slot& s) {
  return s.isFloat ? in.Float(s.space, module, s.address) : in.Int(s.space, module, s.address);
}

// Request numbers, counted from 1 at the operation's first request, for the settings and
// constants above with two readings per live-values read. Settings write: 14 and 15 are the
// write and read-back of diap_max's third stored copy; constants write: 23 and 24 the same for
// Ki 0-5; live values: 8 is the second reading's U3; a Ki 0-5 run: 8 is the U3 of the first
// measuring reading, after one settle reading. Where the run's write falls depends on how many
// measurements it takes, so each test counts that itself.
inline constexpr int SettingsCopyWrite = 14, SettingsCopyRead = 15;
inline constexpr int ConstantsCopyWrite = 23, ConstantsCopyRead = 24;
inline constexpr int LiveReading = 8;
inline constexpr int RunReading = 8;
// Slots written before those points: the whole of the earlier settings and two or three copies.
inline constexpr int SettingsBeforeWrite = 7, SettingsBeforeRead = 8;
inline constexpr int ConstantsBeforeWrite = 12, ConstantsBeforeRead = 13;
inline constexpr int RunBeforeWrite = 2, RunBeforeRead = 3;
inline constexpr int AllSlots = -1;

}  // namespace adccal::test
