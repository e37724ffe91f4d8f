#pragma once
// Whether the signal of a settle phase has settled: whether what is left of the signal's
// approach to its final value could still bias the measurement phase that follows. The
// judgement moves on only on positive evidence; where the readings cannot show it, it waits
// (the run's count ends the wait as before).
//
// Noise. σ is taken from the second differences of the readings (the median of their size,
// as a standard deviation), which a straight stretch does not enter and a model does not
// touch, so a model that fits badly cannot widen the bound. Readings that come in steps
// (an ADC code, a printed digit) show their step q as the smallest step between them; q/√12
// is then the least noise there is, however still the codes stand. A reading that stands
// alone far off its two agreeing neighbours is an outlier and left out of the fits.
//
// Bound. The measurement phase's own standard error σ/√N, σ at least the codes' q/√12, but
// never below the resolution that matters: the larger of the reading's own last digit and
// the change of reading that moves the written constant by half its last printed digit,
// which the run kind knows and passes in. (Not a whole code: that is several standard
// errors of the average, and lets a slow approach by.)
//
// Evidence. For windows of the last L readings, L = W, 12, 16, 24, … up to what there is,
// each of a set of models of what is left of the approach is fitted: a decay with time
// constant τ (x = a + b·e^(−(t_end − t)/τ), τ from half a cycle to SettleSlowest), and the
// same with a slowest decay under it (two time constants: a slow tail behind a fast
// approach). A model is rejected when the readings scatter about it more than the noise
// allows; each model that stands gives what is left of the approach in the measurement
// phase's average, R (b times the mean of e^(−i/τ) over the N readings that follow, the
// first taken right after the last settle reading, not a cycle later), and its standard
// error. A window shows the signal settled when at least one model stands and
// for every model that stands |R| + 2·se(R) < bound. The slowest decay is what keeps a
// window from taking a slope below its own scatter, or a signal that has not yet begun to
// move, for none: its R grows with the window's uncertainty about the slope, so on a noisy
// bench the window has to grow long before it can show anything.
//
// Codes. Readings that stand still on codes (they repeat exactly more often than not) show
// a slow approach only as rare steps, and a fit takes equal codes for no approach at all.
// After the last new code the tail is at most what the signal could close without reaching
// the next (a code; two where the codes also stepped back), and the times between the last
// new codes bound how slowly it falls; what that leaves in the measurement's average,
// T·e^(−age/τ) times its measured share, has to be below the bound as well, whatever else
// shows the signal settled, and where it is, it shows it. A step or two count as codes only
// within a thousandth of the reading (coarser is the signal changing); more steps, each a
// whole number of the smallest, show the code whatever its size.
//
// Settled: at least W readings, the last reading made no jump from the mean of the W − 1
// before it (a plain mean: the first reading of a real change is no outlier), and some
// window shows it. Readings that have not moved at all since the phase began may be a dead
// time before the change arrives: then only windows of 2W and more count.
//
// Bench model (BenchModel.h). When the readings alone do not show it, the signal has also
// settled when the bench's model, fitted from its earlier runs, agrees with the readings of
// the phase and leaves less than the bound of the approach to the measurement (|R| + 2·se(R),
// R from the model's shape with the size of this phase's approach, its start in this phase
// found from the readings). Readings that disagree with the model, or a history restarted
// by an error (the phase's timing lost), leave it to the readings alone.
//
// A reading with an error, or one that is not a finite number, starts the history afresh.

#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "calibration/BenchModel.h"
#include "session/Records.h"

namespace adccal {

// W: the readings a window holds. Fewer readings since the phase began (or since a
// reading with an error) are never judged settled.
inline constexpr std::size_t SettleWindow = 8;
// The readings of a phase the judgement looks back on.
inline constexpr std::size_t SettleHistory = 128;
// The slowest decay, in cycles, a window of readings alone has to rule out: about the
// count a run waits by default, for slower ones the count itself does not wait out.
inline constexpr double SettleSlowest = 40;

struct SettleJudgement {
  bool settled = false;
  double change = 0;        // the largest |R| + 2 se(R) of the window judged last: what may
                            // be left of the approach in the measurement's average
  double bound = 0;         // max(noise / √N, resolution, quantum)
  double noise = 0;         // from the second differences
  double quantum = 0;       // the readings' step; 0: none seen
  std::size_t window = 0;   // the readings of the window that showed it settled; 0: none
  bool jumped = false;      // the last reading left the mean of those before it
  // The last W readings show no trend beyond their scatter: steady enough to ask whether the
  // reading fits the reference, not proof that the measurement would be unbiased.
  bool steady = false;
  SettleBasis basis = SettleBasis::Readings;   // what showed it settled, or would have
  bool approachShown = false;   // the readings show the approach the model expects (see below)
  double shift = NAN;           // then: how far its start lay from the model's (RemainderByModel)
};

// The noise of readings from the size of their second differences (a straight stretch adds
// nothing to them, no model enters them), as a Gaussian's σ.
double ReadingNoise(std::span<const double> readings);

// Judges `readings` (oldest first, since the phase began; the last SettleHistory of them
// count) for a measurement phase of `measurementCount` readings. `resolution`: the change
// of reading that moves the constant written by half its last printed digit (0: the
// readings' own step alone). Fewer than SettleWindow readings: not settled.
// `model`: the bench's, if known; `first`: the reading of the phase `readings` begins with
// (from 1). Readings whose approach is too small to show leave open whether the change has
// arrived yet, and the model is not used on them unless `arrivedShift` is a number: another
// series of the same channel showed it arriving as the model expects, shifted by that much.
SettleJudgement JudgeSettling(std::span<const double> readings, int measurementCount, double resolution = 0,
                              const BenchModel* model = nullptr, std::size_t first = 1, double arrivedShift = NAN);

// Half the last digit of a constant as it is written ("%8.4f").
inline constexpr double ConstantHalfDigit = 5e-5;
// The resolution for a constant C = reference / reading (KU = U / U1, KI = I / U3) of at most
// `largest`: the change of reading that moves C by ConstantHalfDigit, as |dC/dx| = C² / reference.
inline double RatioResolution(double reference, double largest) {
  return largest > 0 && reference > 0 ? ConstantHalfDigit * reference / (largest * largest) : 0;
}

// Which readings of a channel a run averages.
enum SettleSeries : unsigned { SeriesU1 = 1, SeriesU2 = 2, SeriesU3 = 4 };

// Follows the series of one settle phase, reading by reading.
class SettleTracker {
public:
  // `resolution` as for JudgeSettling, in the series' units.
  SettleTracker(unsigned series, int measurementCount, double resolution = 0);

  // The channel's reading of this cycle. A reading with ERR set, or a series value that is
  // not finite, starts every series afresh.
  void Add(const LiveValues& reading);
  // Every series has settled at the last reading added. Judged afresh at each reading: a
  // series whose readings stop agreeing with having settled is unsettled again.
  bool Settled() const;
  // Every series is steady at the last reading added (or settled).
  bool Steady() const;
  std::size_t ReadingsSinceRestart() const { return values_.empty() ? 0 : values_.front().size(); }
  // What may be left of the approach in the measurement's average, per series ([U1, U2, U3];
  // 0 for a series not followed): the judgement's |R| + 2·se(R) at the last reading, the very
  // judgement Settled rests on (a series judged with the approach another showed arriving
  // included). NaN where the readings give no estimate (fewer than a window, or no model stood).
  std::array<double, 3> LeftOfApproach() const;
  // The bench's model of each series in order (see BenchModel.h); none: the readings alone.
  void SetBenchModels(std::vector<BenchModel> models) { models_ = std::move(models); }
  // On what the last judgement rested: the model only when every series settled by it or
  // by the readings with one series by the model.
  SettleBasis Basis() const { return basis_; }

private:
  unsigned series_;
  int measurementCount_;
  double resolution_;
  std::vector<std::vector<double>> values_;   // one per series, the last SettleHistory readings
  std::vector<BenchModel> models_;
  std::size_t taken_ = 0;                     // readings of the phase, counted from 1
  bool restarted_ = false;                    // an error reading lost the phase's timing
  SettleBasis basis_ = SettleBasis::Readings;
  bool settled_ = false;
  bool steady_ = false;
  std::array<double, 3> left_{};              // LeftOfApproach as the last judgement found it
};

}  // namespace adccal
