#include "calibration/Plausibility.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "base/NumberText.h"
#include "calibration/Calibration.h"

namespace adccal {

namespace {

// The result step takes any line up to its upper limit, so the check questions no value near
// zero it would take; as far below zero as that limit is above it no short line reads.
constexpr double RlHigh = ShortedLineMax;
constexpr double RlLow = -RlHigh;

std::string Finding(const std::string& read, const std::string& reference, const std::string& expected) {
  return read + " при " + reference + "; ожидалось " + expected;
}

// `plausible` as the caller judged it; the question shows the reading against the range
// of readings that would have been (in either order).
PlausibilityCheck Verdict(bool plausible, double value, double low, double high,
                          const std::string& name, const std::string& reference, bool readingUnits) {
  if (low > high) std::swap(low, high);
  const auto text = [readingUnits](double v) {
    return readingUnits ? AdcValueToText(static_cast<float>(v)) : FloatToText(static_cast<float>(v));
  };
  PlausibilityCheck check;
  check.plausible = plausible;
  if (!plausible) {
    check.finding = Finding(name + "=" + text(value), reference, name + " от " + text(low) + " до " + text(high));
    check.question = "Показания не соответствуют подключенному эталону: " + check.finding +
                     ". Проверьте подключение. Продолжить градуировку?";
  }
  return check;
}

// As the result step judges a constant: limits inclusive, no number outside.
bool Inside(double value, double min, double max) { return value >= min && value <= max; }

}  // namespace

PlausibilityCheck CheckVoltageReading(const LiveValues& reading, float millivolts,
                                      const CalibrationSettings& grad) {
  const double u = millivolts;
  return Verdict(Inside(ComputeKu(millivolts, reading.U1), grad.ku_min, grad.ku_max), reading.U1,
                 u / grad.ku_max, u / grad.ku_min, "U1", FloatToText(millivolts) + "  mV", true);
}

PlausibilityCheck CheckCurrentReading(const LiveValues& reading, float milliamperes, float kiMin,
                                      float kiMax) {
  const double i = milliamperes;
  return Verdict(Inside(ComputeKi(milliamperes, reading.U3), kiMin, kiMax), reading.U3, i / kiMax,
                 i / kiMin, "U3", FloatToText(milliamperes) + "  mA", true);
}

PlausibilityCheck CheckShortedLineReading(const LiveValues& reading, float uref, float rref) {
  const double rl = ComputeRl(uref, rref, reading.U1, reading.U2);
  return Verdict(Inside(rl, RlLow, RlHigh), rl, RlLow, RlHigh, "Rl Om", "замкнутой накоротко линии", false);
}

PlausibilityCheck CheckResistorReading(const LiveValues& reading, float ohms,
                                       const CalibrationSettings& grad) {
  // U2 = (R·UREF + 2·RREF·U1) / (RREF + R) is monotonic in UREF and in RREF: its extremes
  // over the limits lie at their corners.
  const double r = ohms, u1 = reading.U1;
  double low = INFINITY, high = -INFINITY;
  for (double uref : {grad.uref_min, grad.uref_max})
    for (double rref : {grad.rref_min, grad.rref_max}) {
      const double u2 = (r * uref + 2 * rref * u1) / (rref + r);
      low = std::min(low, u2);
      high = std::max(high, u2);
    }
  return Verdict(Inside(reading.U2, low, high), reading.U2, low, high, "U2", FloatToText(ohms) + "  Ом", true);
}

}  // namespace adccal
