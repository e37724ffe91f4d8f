#include <cmath>
#include <limits>

#include "calibration/Calibration.h"

namespace adccal {

namespace {

// A zero denominator means the input was not connected as asked; NaN keeps the result
// from ever passing a check, whatever the sign of the numerator.
float RoundedQuotient(double numerator, double denominator) {
  if (denominator == 0.0) return std::numeric_limits<float>::quiet_NaN();
  const double quotient = numerator / denominator;
  // A reading near zero can give a quotient no float holds; converting it would be
  // undefined, so it becomes the infinity the check then refuses.
  constexpr float Infinity = std::numeric_limits<float>::infinity();
  if (std::fabs(quotient) > std::numeric_limits<float>::max())
    return quotient > 0 ? Infinity : -Infinity;
  return static_cast<float>(quotient);
}

double D(float value) { return static_cast<double>(value); }

}  // namespace

float ComputeRref(float ra, float rb, float a1, float a2, float b1, float b2) {
  return RoundedQuotient(D(ra) * D(rb) * (D(b2) - D(a2)),
                         D(rb) * (D(a2) - 2.0 * D(a1)) - D(ra) * (D(b2) - 2.0 * D(b1)));
}

// The resistance relation solved for UREF with RA connected, from the already rounded RREF.
float ComputeUref(float ra, float rref, float a1, float a2) {
  return RoundedQuotient((D(a2) - 2.0 * D(a1)) * D(rref) + D(a2) * D(ra), D(ra));
}

float ComputeKi(float current, float a3) { return RoundedQuotient(D(current), D(a3)); }

float ComputeKu(float voltage, float a1) { return RoundedQuotient(D(voltage), D(a1)); }

float ComputeRl(float uref, float rref, float a1, float a2) {
  return RoundedQuotient(D(rref) * (D(a2) - 2.0 * D(a1)), D(uref) - D(a2));
}

}  // namespace adccal
