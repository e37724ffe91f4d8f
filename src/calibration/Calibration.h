#pragma once
// The five guided calibration runs and what they share.

#include <cstdint>
#include <string>

#include "link/LinkResult.h"
#include "session/Session.h"

namespace adccal {

std::string AdcValueToText(float value);   // "%11.7f"
std::string ReadingsLine(const LiveValues& live);

LinkResult CalibrateUrefRref(Session& session, std::uint32_t channel);
LinkResult CalibrateKi05(Session& session, std::uint32_t channel);
LinkResult CalibrateKi020(Session& session, std::uint32_t channel);
LinkResult CalibrateKu(Session& session, std::uint32_t channel);
LinkResult CalibrateRl(Session& session, std::uint32_t channel);

// What the "Начать" buttons do: run, then report a failure or refresh the window.
void StartCalibrationCommand(Session& session, LinkResult (*run)(Session&, std::uint32_t));

// --- The shared phases and steps of a run ---

// Sums of one accumulation phase; each a 32-bit float rounded after every addition.
struct ReadingSums {
  float U1 = 0;
  float U2 = 0;
  float U3 = 0;
};

// Waits `cycles` one-second cycles, reading the channel once per cycle, with the
// countdown on Panel8. 0 cycles: returns 0 at once. Returns 0, 20 (ESC) or the read's code.
LinkResult SettleDelay(Session& session, const std::string& title, const std::string& phase,
                       std::uint32_t cycles, std::uint32_t channel);

// Takes `count` readings one second apart and sums U1, U2 and U3. A count of 0 takes none.
// Returns 0, 20 (ESC) or the read's code; `sums` is complete only on 0.
LinkResult AccumulateReadings(Session& session, const std::string& title, const std::string& phase,
                              std::uint8_t count, std::uint32_t channel, ReadingSums& sums);

// Sum / count in double precision, rounded to a 32-bit float (NaN for a count of 0).
float AverageOf(float sum, std::uint32_t count);

// The formulas, each computed in double from 32-bit inputs and rounded once to a 32-bit
// float. A zero denominator gives NaN, so that no caller can store it by accident.
float ComputeRref(float ra, float rb, float a1, float a2, float b1, float b2);
float ComputeUref(float ra, float rref, float a1, float a2);
float ComputeKi(float current, float a3);
float ComputeKu(float voltage, float a1);
float ComputeRl(float uref, float rref, float a1, float a2);

// How one computed constant is checked, stored and offered for writing.
struct CalibrationResult {
  float min;                   // acceptance limits, both inclusive
  float max;
  std::string warningLabel;    // precedes the value in the out-of-limits warning
  std::string resultLabel;     // precedes the value in the write-at-once question
  std::string name;            // the constant as the operator knows it, for the "cannot compute" box
  float ChannelRecord::*field;
  int kind;                    // for WriteCalibrationConstant
};

// Checks, stores and (when wr_grad_immid is 1 and the operator agrees) writes one constant.
// A value that is not a finite number or lies outside the limits stores nothing.
// Always returns 0: a failed write has been reported here.
LinkResult OfferCalibrationResult(Session& session, float value, const CalibrationResult& result,
                                  std::uint32_t channel);

// The two-value form of the reference run: RREF checked first, then UREF; both stored or neither.
LinkResult OfferReferenceResult(Session& session, float uref, float rref, std::uint32_t channel);

}  // namespace adccal
