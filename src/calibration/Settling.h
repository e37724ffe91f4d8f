#pragma once
// Whether the signal of a settle phase has settled: whether the measurement phase that
// follows would still be biased by what is left of the signal's approach to its final value.
//
// Every window of SettleWindow readings since the phase began gets a robust trend (the
// median of the slopes between every two of its readings, so that one outlier does not move
// it) and a robust scatter about it (median absolute deviation, as a standard deviation).
//
// The last window alone: its trend projected from its centre to the end of the measurement
// phase, change = slope × ((W − 1) / 2 + N), is compared with the bound, the larger of the
// standard error the measurement phase will reach (noise / √N) and the resolution of the
// constants (SettleResolution). Within the bound even with one standard error of its own
// estimate added: settled. Within it only with that error taken off: settled if no approach
// has been seen, for W readings cannot tell a slope below their own scatter from none, and
// a flat but noisy signal has to move on.
//
// An approach has been seen when, in the latest run of windows whose trends stood clear of
// the noise (four standard errors, the noise taken from the second differences of all the
// readings, which a smooth bend hardly enters), three or more are of one sign and shrink.
// For this the readings are first passed through a median of three, which leaves a
// monotone approach as it is and takes out a lone outlier. A first-order approach shrinks
// every window's trend by the same factor per cycle, so the logarithms of those trends on a
// line give its rate, and the line's value at the last window what is left of it. Then the
// signal has settled when what is left, averaged over the N readings of the measurement
// phase, takes at most half the bound (the noise now measured about the modelled approach),
// and the last window less that approach shows no trend of its own. This is what lets a
// fast approach move on before its bend has left the window, and keeps a slow one from
// moving on merely because W noisy readings cannot see its slope any more.
//
// A reading with an error, or one that is not a finite number, starts the history afresh.

#include <cstddef>
#include <span>
#include <vector>

#include "session/Records.h"

namespace adccal {

// W: the readings a window holds. Fewer readings since the phase began (or since a
// reading with an error) are never judged settled.
inline constexpr std::size_t SettleWindow = 8;
// The readings of a phase the judgement looks back on to see the approach decay.
inline constexpr std::size_t SettleHistory = 128;
// The smallest change worth waiting for, in reading units.
inline constexpr double SettleResolution = 5e-5;

struct SettleJudgement {
  bool settled = false;
  double change = 0;        // projected to the end of the measurement phase
  double uncertainty = 0;   // one standard error of `change`
  double bound = 0;         // max(noise / √N, SettleResolution)
  double noise = 0;         // standard deviation of the readings about their trend
  double approach = 0;      // what is left of a decaying approach, in the measurement's average
  double timeConstant = 0;  // the approach's, in cycles; 0: no decay seen
};

// Judges `readings` (oldest first, since the phase began; the last SettleHistory of them
// count) for a measurement phase of `measurementCount` readings. Fewer than SettleWindow
// readings: not settled.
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
  std::vector<std::vector<double>> values_;   // one per series, the last SettleHistory readings
  bool settled_ = false;
};

}  // namespace adccal
