#include "app/PlotScale.h"

#include <algorithm>
#include <cmath>

namespace adccal::plot {

double TickStep(double span, int most) {
  if (!(span > 0) || !std::isfinite(span) || most < 1) return 0;
  const double raw = span / most;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0})
    // A span of exactly `most` steps takes that step, whatever the last bit of the division.
    if (m * magnitude >= raw * (1 - 1e-9)) return m * magnitude;
  return 10 * magnitude;
}

std::vector<double> Ticks(Range range, int most) {
  const double step = TickStep(range.high - range.low, most);
  std::vector<double> ticks;
  if (step == 0) return ticks;
  const double slack = 1e-9;   // a bound that is a multiple up to rounding keeps its tick
  const auto first = static_cast<long long>(std::ceil(range.low / step - slack));
  const auto last = static_cast<long long>(std::floor(range.high / step + slack));
  for (long long k = first; k <= last; ++k) ticks.push_back(static_cast<double>(k) * step);
  return ticks;
}

int TickDecimals(double step) {
  if (!(step > 0) || !std::isfinite(step)) return 0;
  return std::max(0, -static_cast<int>(std::floor(std::log10(step) + 1e-9)));
}

double MinimumSpan(double middle) { return std::max(2e-3, 2e-3 * std::abs(middle)); }

Range ValueRange(double low, double high) {
  const double middle = (low + high) / 2;
  const double span = std::max(high - low, MinimumSpan(middle)) * 1.1;
  return {middle - span / 2, middle + span / 2};
}

Range TimeRange(double lastSeconds) { return {0, std::max(10.0, std::ceil(lastSeconds * 1.05))}; }

}  // namespace adccal::plot
