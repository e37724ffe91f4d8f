#include "calibration/Settling.h"

#include <algorithm>
#include <cmath>
#include <optional>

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

constexpr double MadToSigma = 1.4826;   // median absolute deviation to a Gaussian's sigma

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
  return MadToSigma * Median(std::move(deviations));
}

// The approach, as the windows' trends have seen it decay: the trend of the window that
// ends at reading k is sign · exp(level − rate · k).
struct Decay {
  double sign, level, rate;
};

// A trend is taken as seen when it stands this many of its standard errors clear of none:
// windows a reading apart share all but one reading, so chance runs of three are not rare
// at fewer.
constexpr double SeenTrend = 4;
// The trends that have to be seen before their decay is believed.
constexpr std::size_t DecayWindowsNeeded = 3;
// The fit looks at no more than the last this many of them: a slower tail of the approach
// shows in its latest part.
constexpr std::size_t DecayWindowsUsed = 2 * SettleWindow;
// The part of the bound the modelled approach may take in the measurement's average: the
// model is fitted to noisy trends, and a bias of half a standard error costs little.
constexpr double ApproachShare = 0.5;

// Fits the decay of the latest seen trends of one sign (back to one of the other sign).
// Trends that sink into the noise on the way are passed over: the slower tail is what counts.
// None when too few have been seen, or they do not decay.
std::optional<Decay> FitDecay(const std::vector<double>& slopes, double slopeError) {
  const auto seen = [&](std::size_t k) { return std::abs(slopes[k]) > SeenTrend * slopeError; };
  std::vector<std::size_t> used;
  double sign = 0;
  for (std::size_t k = slopes.size(); k-- > 0 && used.size() < DecayWindowsUsed;) {
    if (!seen(k)) continue;
    const double kSign = slopes[k] > 0 ? 1 : -1;
    if (sign == 0) sign = kSign;
    if (kSign != sign) break;
    used.push_back(k);
  }
  if (used.size() < DecayWindowsNeeded) return std::nullopt;
  // Least squares of log |trend| on the window's position.
  double sk = 0, sy = 0, skk = 0, sky = 0;
  for (std::size_t k : used) {
    const double x = static_cast<double>(k), y = std::log(std::abs(slopes[k]));
    sk += x, sy += y, skk += x * x, sky += x * y;
  }
  const double count = static_cast<double>(used.size());
  const double rate = -(count * sky - sk * sy) / (count * skk - sk * sk);
  if (!(rate > 0) || !std::isfinite(rate)) return std::nullopt;
  return Decay{sign, (sy + rate * sk) / count, rate};
}

}  // namespace

SettleJudgement JudgeSettling(std::span<const double> readings, int measurementCount) {
  SettleJudgement j;
  if (readings.size() < SettleWindow || measurementCount < 1) return j;
  if (readings.size() > SettleHistory) readings = readings.last(SettleHistory);
  const double w = static_cast<double>(SettleWindow);
  const double n = static_cast<double>(measurementCount);
  const double lever = (w - 1) / 2 + n;                            // window centre to the phase's end
  const double spreadOfTimes = std::sqrt(w * (w * w - 1) / 12);   // √Σ(t − t̄)²

  // The last window alone.
  const std::span<const double> last = readings.last(SettleWindow);
  const double lastSlope = RobustSlope(last);
  j.noise = RobustNoise(last, lastSlope);
  j.bound = std::max(j.noise / std::sqrt(n), SettleResolution);
  j.change = lastSlope * lever;
  j.uncertainty = j.noise / spreadOfTimes * lever;
  if (!std::isfinite(j.change)) return j;

  // Every window of the history, each reading first replaced by the median of it and its
  // neighbours: that leaves an approach as it is and takes out a lone outlier, which would
  // otherwise move every window it is in alike and pass for a change of the decay.
  std::vector<double> smooth(readings.begin(), readings.end());
  for (std::size_t i = 1; i + 1 < readings.size(); ++i)
    smooth[i] = std::max(std::min(readings[i - 1], readings[i]),
                         std::min(std::max(readings[i - 1], readings[i]), readings[i + 1]));
  const std::size_t windows = readings.size() - SettleWindow + 1;
  std::vector<double> slopes(windows);
  for (std::size_t k = 0; k < windows; ++k) slopes[k] = RobustSlope(std::span(smooth).subspan(k, SettleWindow));

  // A window whose own trend is surely within the bound needs no model of the approach.
  const bool windowSure = std::abs(j.change) + j.uncertainty < j.bound;

  // Noise for telling a trend from none: from the second differences of the whole history,
  // which a bend hardly shows in and an outlier only in three of them.
  std::vector<double> bends;
  for (std::size_t i = 1; i + 1 < readings.size(); ++i)
    bends.push_back(std::abs(readings[i + 1] - 2 * readings[i] + readings[i - 1]));
  const double historyNoise = MadToSigma * Median(std::move(bends)) / std::sqrt(6.0);
  const std::optional<Decay> decay = FitDecay(slopes, historyNoise / spreadOfTimes);
  if (!decay) {
    j.settled = std::abs(j.change) - j.uncertainty < j.bound;
    return j;
  }
  // What is left of the approach at the last reading: the fitted trend of the last window
  // over the trend an exponential of that rate, 1 at the window's end, shows there.
  const double ratio = std::exp(-decay->rate);   // what one cycle leaves of the approach
  std::vector<double> shape(SettleWindow);
  for (std::size_t i = 0; i < SettleWindow; ++i) shape[i] = std::pow(ratio, static_cast<double>(i) - (w - 1));
  const double shapeSlope = RobustSlope(shape);
  if (shapeSlope == 0) return j;   // a decay too slow to tell from a drift
  const double lastTrend = decay->sign * std::exp(decay->level - decay->rate * static_cast<double>(windows - 1));
  const double left = lastTrend / shapeSlope;
  // Its share in the measurement phase's average. The first measurement may follow the
  // last settle reading at once, so the count starts from that reading.
  double measured = 0;
  for (int i = 0; i < measurementCount; ++i) measured += std::pow(ratio, i);
  j.approach = left * measured / n;
  j.timeConstant = 1 / decay->rate;

  // The last window less the approach must show no trend of its own; its scatter is the
  // noise, which the window's scatter about a straight line overstates by the bend.
  std::vector<double> rest(SettleWindow);
  for (std::size_t i = 0; i < SettleWindow; ++i) rest[i] = last[i] - left * shape[i];
  const double restSlope = RobustSlope(rest);
  j.noise = RobustNoise(rest, restSlope);
  j.bound = std::max(j.noise / std::sqrt(n), SettleResolution);
  const bool restFlat = std::abs(restSlope * lever) - j.noise / spreadOfTimes * lever < j.bound;
  j.settled = windowSure || (std::abs(j.approach) < ApproachShare * j.bound && restFlat);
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
    if (kept.size() > SettleHistory) kept.erase(kept.begin());
  }
  settled_ = usable && !values_.empty();
  for (const std::vector<double>& kept : values_)
    settled_ = settled_ && JudgeSettling(kept, measurementCount_).settled;
}

bool SettleTracker::Settled() const { return settled_; }

}  // namespace adccal
