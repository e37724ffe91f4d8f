#pragma once
// Whether a settled reading fits the reference the operator was asked to connect: the
// constant it implies must lie within the run's own limits. A disconnected input, a
// reference on the wrong channel or of the wrong value shows here in seconds rather than as
// a refused result at the end of the run.

#include <string>

#include "session/Records.h"

namespace adccal {

// The line resistance's upper limit, for the result step and this check alike.
inline constexpr float ShortedLineMax = 100.0f;

struct PlausibilityCheck {
  bool plausible = true;
  std::string finding;    // the reading against what was expected, when not plausible
  std::string question;   // for the operator: the finding and whether to go on
};

// KU = U / U1 within ku_min..ku_max, U1 being the reading.
PlausibilityCheck CheckVoltageReading(const LiveValues& reading, float millivolts,
                                      const CalibrationSettings& grad);
// KI = I / U3 within the run's limits (KI05's or KI020's).
PlausibilityCheck CheckCurrentReading(const LiveValues& reading, float milliamperes, float kiMin,
                                      float kiMax);
// RL from U1 and U2 with the channel's UREF and RREF, within ±ShortedLineMax. The result step
// has no lower limit, so a short line that reads a little below zero is never questioned; a
// reading far below it comes from no short line.
PlausibilityCheck CheckShortedLineReading(const LiveValues& reading, float uref, float rref);
// One resistor of the reference run: U2 within what the limits of RREF and UREF allow for
// this resistor and the U1 read with it.
PlausibilityCheck CheckResistorReading(const LiveValues& reading, float ohms,
                                       const CalibrationSettings& grad);

}  // namespace adccal
