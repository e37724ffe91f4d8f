#include "calibration/Settling.h"

#include <algorithm>
#include <cmath>

namespace adccal {

namespace {

double Median(std::vector<double> values) {
  const std::size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
  const double upper = values[middle];
  if (values.size() % 2 == 1) return upper;
  const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
  return (lower + upper) / 2;
}

// Theil-Sen: the median of the slopes between every two readings, one cycle apart each.
double RobustSlope(std::span<const double> window) {
  std::vector<double> slopes;
  slopes.reserve(window.size() * (window.size() - 1) / 2);
  for (std::size_t i = 0; i < window.size(); ++i)
    for (std::size_t j = i + 1; j < window.size(); ++j)
      slopes.push_back((window[j] - window[i]) / static_cast<double>(j - i));
  return Median(std::move(slopes));
}

// The scatter about the trend, as a standard deviation for Gaussian noise.
double RobustNoise(std::span<const double> window, double slope) {
  std::vector<double> offsets;
  for (std::size_t i = 0; i < window.size(); ++i) offsets.push_back(window[i] - slope * static_cast<double>(i));
  const double level = Median(offsets);
  std::vector<double> deviations;
  for (double offset : offsets) deviations.push_back(std::abs(offset - level));
  constexpr double MadToSigma = 1.4826;
  return MadToSigma * Median(std::move(deviations));
}

}  // namespace

SettleJudgement JudgeSettling(std::span<const double> readings, int measurementCount) {
  SettleJudgement j;
  if (readings.size() < SettleWindow || measurementCount < 1) return j;
  const std::span<const double> window = readings.last(SettleWindow);
  const double w = static_cast<double>(SettleWindow);
  const double n = static_cast<double>(measurementCount);
  const double slope = RobustSlope(window);
  j.noise = RobustNoise(window, slope);
  const double lever = (w - 1) / 2 + n;                  // window centre to the phase's end
  const double spreadOfTimes = std::sqrt(w * (w * w - 1) / 12);   // √Σ(t − t̄)²
  j.change = slope * lever;
  j.uncertainty = j.noise / spreadOfTimes * lever;
  j.bound = std::max(j.noise / std::sqrt(n), SettleResolution);
  j.settled = std::isfinite(j.change) && std::abs(j.change) - j.uncertainty < j.bound;
  return j;
}

SettleTracker::SettleTracker(unsigned series, int measurementCount)
    : series_(series), measurementCount_(measurementCount) {
  const int count = ((series & SeriesU1) != 0) + ((series & SeriesU2) != 0) + ((series & SeriesU3) != 0);
  values_.resize(static_cast<std::size_t>(count));
}

void SettleTracker::Add(const LiveValues& reading) {
  std::vector<double> now;
  if (series_ & SeriesU1) now.push_back(reading.U1);
  if (series_ & SeriesU2) now.push_back(reading.U2);
  if (series_ & SeriesU3) now.push_back(reading.U3);
  const bool usable = reading.ERR == 0 &&
                      std::all_of(now.begin(), now.end(), [](double v) { return std::isfinite(v); });
  for (std::size_t s = 0; s < values_.size(); ++s) {
    std::vector<double>& kept = values_[s];
    if (!usable) {
      kept.clear();
      continue;
    }
    kept.push_back(now[s]);
    if (kept.size() > SettleWindow) kept.erase(kept.begin());
  }
  settled_ = usable && !values_.empty();
  for (const std::vector<double>& kept : values_)
    settled_ = settled_ && JudgeSettling(kept, measurementCount_).settled;
}

bool SettleTracker::Settled() const { return settled_; }

}  // namespace adccal
