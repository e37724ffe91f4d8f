#pragma once
// Whether the signal of a settle phase has settled: whether the measurement phase that
// follows would still be biased by what is left of the signal's approach to its final value.
//
// The judgement looks at the last SettleWindow readings of each series the run averages.
// Over them it fits a trend robustly (the median of the slopes between every two readings,
// so that one outlier does not move it) and estimates the noise from the scatter about that
// trend (median absolute deviation, scaled to a standard deviation). It projects the trend
// from the window's centre to the end of the measurement phase:
//
//   change = slope × ((W − 1) / 2 + N)
//
// A straight line overstates what is left of an exponential approach, which only errs on
// the side of waiting. The signal has settled when that change, less one standard error of
// its own estimate, is below the larger of the standard error the measurement phase will
// reach (noise / √N) and the resolution of the constants (SettleResolution). The allowance
// of one standard error is what lets a flat but noisy signal move on: W readings cannot tell
// a slope below their own scatter from none, and waiting longer would not settle it either.
// A reading with an error, or one that is not a finite number, starts the window afresh.

#include <cstddef>
#include <span>
#include <vector>

#include "session/Records.h"

namespace adccal {

// W: the readings a judgement looks at. Fewer readings since the phase began (or since a
// reading with an error) are never judged settled.
inline constexpr std::size_t SettleWindow = 8;
// The smallest change worth waiting for, in reading units.
inline constexpr double SettleResolution = 5e-5;

struct SettleJudgement {
  bool settled = false;
  double change = 0;        // projected to the end of the measurement phase
  double uncertainty = 0;   // one standard error of `change`
  double bound = 0;         // max(noise / √N, SettleResolution)
  double noise = 0;         // standard deviation of the readings about their trend
};

// Judges the last SettleWindow of `readings` (oldest first) for a measurement phase of
// `measurementCount` readings. Fewer than SettleWindow readings: not settled.
SettleJudgement JudgeSettling(std::span<const double> readings, int measurementCount);

// Which readings of a channel a run averages.
enum SettleSeries : unsigned { SeriesU1 = 1, SeriesU2 = 2, SeriesU3 = 4 };

// Follows the series of one settle phase, reading by reading.
class SettleTracker {
public:
  SettleTracker(unsigned series, int measurementCount);

  // The channel's reading of this cycle. A reading with ERR set, or a series value that is
  // not finite, starts every series afresh.
  void Add(const LiveValues& reading);
  // Every series has settled at the last reading added.
  bool Settled() const;
  std::size_t ReadingsSinceRestart() const { return values_.empty() ? 0 : values_.front().size(); }

private:
  unsigned series_;
  int measurementCount_;
  std::vector<std::vector<double>> values_;   // one per series, the last SettleWindow readings
  bool settled_ = false;
};

}  // namespace adccal
