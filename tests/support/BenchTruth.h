#pragma once
// The calibration bench's real constants for the run tests, none of them the start values a
// profile gives: a run that stored the profile's value, or used a wrong formula, cannot pass.
// The run tables name these values as each run's truth.

#include "sim/Instrument.h"

namespace adccal::test {

inline sim::TrueConstants HiddenConstants() {
  sim::TrueConstants t;
  t.uref = 25.1;
  t.rref = 7800.0;
  t.ki05 = 17.2;
  t.ki020 = 19.6;
  t.ku = 98.7;
  return t;
}

// Each channel's own constants, for runs over many channels at once: a run that gave one
// channel another's value cannot pass.
inline sim::TrueConstants ChannelConstants(int channel) {
  sim::TrueConstants t = HiddenConstants();
  t.ku = 96.0 + channel * 0.25;
  t.ki05 = 17.0 + channel * 0.1;
  t.ki020 = 19.0 + channel * 0.1;
  t.uref = 25.0 + channel * 0.05;
  t.rref = 7700.0 + channel * 10;
  return t;
}

}  // namespace adccal::test
