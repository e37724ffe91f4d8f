#pragma once
// The simulated instrument is strict in every test: a frame the program must never send
// (its bytes, not only its command) fails the test that sent it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/Instrument.h"

namespace adccal::test {

inline void ExpectOnlyWellFormedFrames(const sim::Instrument& instrument) {
  EXPECT_EQ(instrument.Violations(), std::vector<std::string>{})
      << "the instrument heard frames the program must never send";
}

}  // namespace adccal::test
