#include "calibration/Settling.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace adccal {

namespace {

constexpr double MadToSigma = 1.4826;   // median absolute deviation to a Gaussian's sigma

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const std::size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
  const double upper = values[middle];
  if (values.size() % 2 == 1) return upper;
  const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
  return (lower + upper) / 2;
}

// The noise of readings from the size of their second differences: a straight stretch adds
// nothing to them and no model enters them. Each is the sum of three readings' noise, σ√6.
}  // namespace

double ReadingNoise(std::span<const double> x) {
  if (x.size() < 3) return 0;
  std::vector<double> sizes;
  for (std::size_t i = 1; i + 1 < x.size(); ++i) sizes.push_back(std::abs(x[i + 1] - 2 * x[i] + x[i - 1]));
  return MadToSigma * Median(std::move(sizes)) / std::sqrt(6.0);
}

namespace {

double SecondDifferenceNoise(std::span<const double> x) { return ReadingNoise(x); }

// The step readings come in (an ADC code, a printed digit): the smallest step between two
// readings, when every step is a whole number of it and it has been taken at least twice;
// 0 when the readings show none.
double Quantum(std::span<const double> x) {
  std::vector<double> steps;
  for (std::size_t i = 1; i < x.size(); ++i)
    if (x[i] != x[i - 1]) steps.push_back(std::abs(x[i] - x[i - 1]));
  if (steps.size() < 3) return 0;
  const double q = *std::min_element(steps.begin(), steps.end());
  int single = 0;
  for (double step : steps) {
    const double codes = step / q;
    // A step of many codes (a fast approach) says nothing of the code, and the readings'
    // single precision blurs q by more than a fiftieth of a code over a thousand of them.
    if (codes > 64) continue;
    if (std::abs(codes - std::round(codes)) > 0.02) return 0;
    single += std::round(codes) == 1;
  }
  return single >= 2 ? q : 0;
}

// The last digit of a reading that came as a single-precision number.
double RepresentationStep(double reading) {
  const float f = static_cast<float>(std::abs(reading));
  return std::max(static_cast<double>(std::nextafter(f, INFINITY) - f), 1e-12);
}

// The mean of e^(−i/τ) over the measurement's readings i = 0..N − 1, i in cycles after the
// last settle reading: the measurement's first reading follows it without a cycle's wait.
double MeasuredShare(double tau, int n) {
  double sum = 0;
  for (int i = 0; i < n; ++i) sum += std::exp(-i / tau);
  return sum / n;
}

// Readings that stand still on codes (an ADC step well above the noise) show a slow approach
// only as rare steps from code to code: equal codes after a step say nothing of a tail below
// one code. What the steps do show: the tail T at the last new code, and the time the signal
// took to close the whole codes D between an earlier new code and it, bound how slowly it can
// fall (τ ≤ time between / ln((T + D) / T), the time known to a reading); and since then the
// signal has not reached the next code, so it has closed less than a code (two when the codes
// stepped back as well: noise moved them). Of every T those allow, the most that can be left
// of the approach in the measurement's average is T·e^(−age/τ) times the decay's measured
// share, age the readings since the last new code; τ is SettleSlowest with fewer than two
// new codes.
struct Codes {
  bool standing = false;   // the readings stand still on codes and have stepped
  double code = 0;         // the smallest step seen: a code, or a whole number of them
  double left = 0;         // the most that can be left of the approach in the measurement's average
};

constexpr double LargestCode = 1e-3;

// `quantum`: Quantum(x), which the judgement has already found.
Codes CodesLeft(std::span<const double> x, int n, double quantum) {
  Codes c;
  std::size_t steps = 0;
  double code = INFINITY;
  for (std::size_t i = 1; i < x.size(); ++i)
    if (x[i] != x[i - 1]) ++steps, code = std::min(code, std::abs(x[i] - x[i - 1]));
  // Standing: the readings repeat exactly more often than not over the last window (noise
  // that reaches the readings' last digit hardly ever repeats them).
  const std::span<const double> last = x.last(std::min(x.size(), SettleWindow));
  std::size_t repeats = 0;
  for (std::size_t i = 1; i < last.size(); ++i) repeats += last[i] == last[i - 1];
  if (steps == 0 || 2 * repeats < last.size() - 1) return c;
  // A step or two are taken for codes only where a converter's or a printed digit's could be:
  // within a thousandth of the reading (a coarser one is the signal changing). More steps,
  // each a whole number of the smallest, show the code whatever its size.
  double largest = 0;
  for (double v : x) largest = std::max(largest, std::abs(v));
  if (quantum == 0 && code > LargestCode * largest) return c;
  c.standing = true;
  c.code = code;
  // The approach's direction and the readings at which it reached a new code in it.
  const double direction = x.back() > x.front() ? 1 : x.back() < x.front() ? -1 : 0;
  std::vector<std::size_t> reached;
  bool back = direction == 0;
  double extreme = x.front();
  for (std::size_t i = 1; i < x.size(); ++i) {
    back = back || direction * (x[i] - x[i - 1]) < 0;
    if (direction * (x[i] - extreme) > 0) extreme = x[i], reached.push_back(i);
  }
  if (reached.empty()) {   // no net move: the last step of any kind
    for (std::size_t i = x.size() - 1; i > 0; --i)
      if (x[i] != x[i - 1]) {
        reached.push_back(i);
        break;
      }
  }
  const double closable = back ? 2 * code : code;
  const std::size_t newest = reached.back();
  const double age = static_cast<double>(x.size() - 1 - newest);
  // The slowest decay the steps allow for a tail T at the newest code: each of the last few
  // earlier new codes bounds it; the largest of those bounds is kept (noise moves a step's
  // moment a little).
  const auto slowest = [&](double tail) {
    if (reached.size() < 2) return SettleSlowest;
    double tau = 0;
    for (std::size_t j = 1; j <= 3 && j < reached.size(); ++j) {
      const std::size_t earlier = reached[reached.size() - 1 - j];
      const double between = std::abs(x[newest] - x[earlier]);
      tau = std::max(tau, static_cast<double>(newest - earlier + 1) / std::log1p(between / tail));
    }
    return std::min(tau, SettleSlowest);
  };
  for (double tail = code / 64; tail <= 256 * code; tail *= 1.125) {
    const double tau = slowest(tail);
    const double now = tail * std::exp(-age / tau);
    if (tail - now > closable) break;   // it would have reached the next code by now
    c.left = std::max(c.left, now * MeasuredShare(tau, n));
  }
  return c;
}

// A decay of time constant τ cycles and, when `slow`, the slowest decay under it.
struct Model {
  double tau;
  bool slow;
};
constexpr double Taus[] = {0.5, 1, 2, 4, 8, 16, SettleSlowest};
constexpr std::size_t Windows[] = {SettleWindow, 12, 16, 24, 32, 48, 64, 96, SettleHistory};
// Scatter about a model beyond this share of the noise's variance (≈ the 0.999 point of
// χ²/dof, 1 + 4.5 √(2/dof)) rejects the model; so does nothing, if the scatter is within
// a quarter of the bound: a model that close is good enough whatever the noise says.
constexpr double RejectSpread = 4.5;
// A fast decay under a slow one is fitted in windows at least this many of its time
// constants long.
constexpr double PairSpan = 6;

struct Fit {
  bool stands = false;
  double left = 0;   // R
  double error = 0;  // se(R)
};

// Least squares of x = a + b1·f1 (+ b2·f2) over the window, f = e^(−(L − 1 − t)/τ), leaving
// out the readings of zero weight.
Fit FitModel(std::span<const double> x, const std::vector<double>& weight, const Model& model, int n,
             double noise, double bound) {
  const std::size_t size = x.size();
  std::vector<double> f1(size), f2(size);
  double count = 0, mx = 0, m1 = 0, m2 = 0;
  for (std::size_t t = 0; t < size; ++t) {
    const double age = static_cast<double>(size - 1 - t);
    f1[t] = std::exp(-age / model.tau);
    f2[t] = model.slow ? std::exp(-age / SettleSlowest) : 0;
    count += weight[t], mx += weight[t] * x[t], m1 += weight[t] * f1[t], m2 += weight[t] * f2[t];
  }
  const double parameters = model.slow ? 3 : 2;
  const double dof = count - parameters;
  if (dof < 2) return {};
  mx /= count, m1 /= count, m2 /= count;
  double s11 = 0, s12 = 0, s22 = 0, sx1 = 0, sx2 = 0;
  for (std::size_t t = 0; t < size; ++t) {
    const double w = weight[t], c1 = f1[t] - m1, c2 = f2[t] - m2, cx = x[t] - mx;
    s11 += w * c1 * c1, s12 += w * c1 * c2, s22 += w * c2 * c2, sx1 += w * c1 * cx, sx2 += w * c2 * cx;
  }
  const double share1 = MeasuredShare(model.tau, n), share2 = model.slow ? MeasuredShare(SettleSlowest, n) : 0;
  double b1 = 0, b2 = 0, variance = 0;   // variance of R per unit noise variance
  if (!model.slow) {
    if (!(s11 > 0)) return {};
    b1 = sx1 / s11;
    variance = share1 * share1 / s11;
  } else {
    const double det = s11 * s22 - s12 * s12;
    if (!(det > 1e-9 * s11 * s22)) return {};
    b1 = (s22 * sx1 - s12 * sx2) / det;
    b2 = (s11 * sx2 - s12 * sx1) / det;
    variance = (share1 * share1 * s22 - 2 * share1 * share2 * s12 + share2 * share2 * s11) / det;
  }
  double residual = 0;
  for (std::size_t t = 0; t < size; ++t) {
    const double r = x[t] - mx - b1 * (f1[t] - m1) - b2 * (f2[t] - m2);
    residual += weight[t] * r * r;
  }
  const double scatter = std::sqrt(residual / dof);
  // A fast decay the window does not show leaves the pair the slowest decay alone, which is
  // fitted by itself: its uncertainty would only blur that fit.
  if (model.slow && std::abs(b1) <= 2 * std::max(noise, scatter) * std::sqrt(s22 / (s11 * s22 - s12 * s12)))
    return {};
  const bool fits = scatter * scatter <= noise * noise * (1 + RejectSpread * std::sqrt(2 / dof)) || scatter <= bound / 4;
  if (!fits) return {};
  return {true, b1 * share1 + b2 * share2, std::sqrt(variance) * std::max(noise, scatter)};
}

// A reading far off its two neighbours, which agree with each other: one stray reading,
// left out of the fits. The first and last readings have no second neighbour and stay.
std::vector<double> OutlierWeights(std::span<const double> x, double noise) {
  std::vector<double> weight(x.size(), 1.0);
  for (std::size_t i = 1; i + 1 < x.size(); ++i) {
    const double off = std::abs(x[i] - (x[i - 1] + x[i + 1]) / 2);
    const double between = std::abs(x[i + 1] - x[i - 1]);
    if (off > 8 * noise * std::sqrt(1.5) && off > 4 * between) weight[i] = 0;
  }
  return weight;
}

// The least-squares slope of the readings within three of its standard errors of none.
bool NoTrend(std::span<const double> x, double noise) {
  const double size = static_cast<double>(x.size()), centre = (size - 1) / 2;
  double mean = 0;
  for (double v : x) mean += v / size;
  double stt = 0, stx = 0;
  for (std::size_t t = 0; t < x.size(); ++t) {
    const double dt = static_cast<double>(t) - centre;
    stt += dt * dt, stx += dt * (x[t] - mean);
  }
  return std::abs(stx / stt) <= 3 * noise / std::sqrt(stt);
}

}  // namespace

SettleJudgement JudgeSettling(std::span<const double> readings, int measurementCount, double resolution,
                              const BenchModel* model, std::size_t first, double arrivedShift) {
  SettleJudgement j;
  if (readings.size() < SettleWindow || measurementCount < 1) return j;
  if (readings.size() > SettleHistory) {
    first += readings.size() - SettleHistory;
    readings = readings.last(SettleHistory);
  }
  if (!std::all_of(readings.begin(), readings.end(), [](double v) { return std::isfinite(v); })) return j;
  const double n = static_cast<double>(measurementCount);

  j.quantum = Quantum(readings);
  const double digit = RepresentationStep(readings.back());
  const double step = std::max(j.quantum, digit);
  const double leastNoise = step / std::sqrt(12.0);
  // A code is noise of q/√12 to the measurement's average, which is held to its standard
  // error like any other: a whole code would let an approach of several standard errors by.
  const double floor = std::max({resolution, digit, leastNoise / std::sqrt(n)});
  const double historyNoise = SecondDifferenceNoise(readings);
  const std::span<const double> last = readings.last(SettleWindow);
  const double lastNoise = SecondDifferenceNoise(last);
  j.noise = std::min(historyNoise, lastNoise);
  j.bound = std::max(j.noise / std::sqrt(n), floor);
  const Codes codes = CodesLeft(readings, measurementCount, j.quantum);

  // The last reading against the plain mean of the W − 1 before it.
  double before = 0;
  for (std::size_t i = 0; i + 1 < last.size(); ++i) before += last[i];
  before /= static_cast<double>(last.size() - 1);
  const double lastSpread = std::max(lastNoise, leastNoise) * std::sqrt(1 + 1 / static_cast<double>(last.size() - 1));
  j.jumped = std::abs(last.back() - before) > 4 * lastSpread + j.bound;
  j.steady = !j.jumped && NoTrend(last, std::max(lastNoise, leastNoise));

  const std::vector<double> weights = OutlierWeights(readings, std::max(historyNoise, leastNoise));
  // Readings that have not moved since the phase began show no sign that the change has
  // reached them yet (a dead time): twice the window before they count.
  const bool moved = std::any_of(readings.begin(), readings.end(), [&](double v) {
    return std::abs(v - readings.front()) > 4 * std::max(historyNoise, leastNoise) + j.bound;
  });
  double best = INFINITY;
  for (std::size_t size : Windows) {
    if (size > readings.size()) break;
    if (!moved && size < 2 * SettleWindow) continue;
    const std::span<const double> window = readings.last(size);
    const std::vector<double> weight(weights.end() - static_cast<std::ptrdiff_t>(size), weights.end());
    const double windowNoise = SecondDifferenceNoise(window);
    const double noise = std::max(windowNoise, leastNoise);
    const double bound = std::max(std::min(j.noise, windowNoise) / std::sqrt(n), floor);
    bool slowestStands = false;
    double worst = 0;
    for (double tau : Taus)
      for (bool slow : {false, true}) {
        // Two decays are told apart only where the faster bends well inside the window.
        if (slow && (tau >= SettleSlowest / 2 || PairSpan * tau > static_cast<double>(size))) continue;
        const Fit fit = FitModel(window, weight, {tau, slow}, measurementCount, noise, bound);
        if (!fit.stands) continue;
        slowestStands = slowestStands || slow || tau == SettleSlowest;
        worst = std::max(worst, std::abs(fit.left) + 2 * fit.error);
      }
    // Without a standing model that holds the slowest decay, nothing rules it out.
    if (!slowestStands) continue;
    if (codes.standing) worst = std::max(worst, codes.left);
    if (worst / bound < best) best = worst / bound, j.change = worst;
    if (worst < bound && !j.jumped) {
      j.window = size;
      j.bound = bound;
      j.change = worst;
      j.settled = true;
      j.steady = true;
      break;
    }
  }
  // Codes that stand still: their steps may show it where no fit can (a fit takes equal
  // codes for no approach at all), and where they cannot, nothing else does.
  const bool codesShow = codes.standing && codes.left < j.bound;
  if (!j.settled && codesShow && !j.jumped && moved) {
    j.window = readings.size();
    j.change = codes.left;
    j.settled = j.steady = true;
  }
  // Asked even when the readings alone showed it: whether they show the approach arriving
  // tells the channel's other series that the change has come.
  if (model && model->known) {
    const ModelRemainder m =
        RemainderByModel(*model, readings, first, measurementCount, j.noise, leastNoise, floor, arrivedShift);
    j.approachShown = m.agrees && m.shown;
    if (j.approachShown) j.shift = m.shift;
    if (j.settled) return j;
    j.basis = m.agrees ? SettleBasis::Model : SettleBasis::ReadingsNotModel;
    // The shape is known only as well as a few earlier runs show it: half the bound is kept
    // for its error (an approach a little slower than the model's leaves more than it says).
    const bool arrived = m.shown || std::isfinite(arrivedShift);
    if (m.agrees && arrived && !j.jumped && (!codes.standing || codesShow) &&
        std::abs(m.left) + 2 * m.error < m.bound / 2) {
      j.change = std::abs(m.left) + 2 * m.error;
      j.bound = m.bound;
      j.settled = j.steady = true;
    }
  }
  return j;
}

SettleTracker::SettleTracker(unsigned series, int measurementCount, double resolution)
    : series_(series), measurementCount_(measurementCount), resolution_(resolution) {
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
  ++taken_;
  restarted_ = restarted_ || !usable;
  for (std::size_t s = 0; s < values_.size(); ++s) {
    std::vector<double>& kept = values_[s];
    if (!usable) {
      kept.clear();
      continue;
    }
    kept.push_back(now[s]);
    if (kept.size() > SettleHistory) kept.erase(kept.begin());
  }
  settled_ = steady_ = usable && !values_.empty();
  basis_ = SettleBasis::Readings;
  // Each followed series' place in [U1, U2, U3].
  std::vector<std::size_t> places;
  left_ = {};
  for (std::size_t bit = 0; bit < 3; ++bit)
    if (series_ & (1u << bit)) left_[bit] = NAN, places.push_back(bit);
  if (!usable) return;
  // The model times the approach from the phase's first reading, which a restart lost.
  const auto modelOf = [&](std::size_t s) { return !restarted_ && s < models_.size() ? &models_[s] : nullptr; };
  std::vector<SettleJudgement> judged;
  double arrived = NAN;   // the shift of the approach a series showed arriving
  for (std::size_t s = 0; s < values_.size(); ++s) {
    const std::vector<double>& kept = values_[s];
    judged.push_back(JudgeSettling(kept, measurementCount_, resolution_, modelOf(s), taken_ - kept.size() + 1));
    if (judged.back().approachShown && std::isnan(arrived)) arrived = judged.back().shift;
  }
  for (std::size_t s = 0; s < values_.size(); ++s) {
    SettleJudgement& j = judged[s];
    // A series that moved too little to show its approach has it arriving when another shows
    // the change arriving on the model's time, shifted as that one showed (one wiring changed both).
    if (std::isfinite(arrived) && !j.settled && !j.approachShown && j.basis == SettleBasis::Model) {
      const std::vector<double>& kept = values_[s];
      j = JudgeSettling(kept, measurementCount_, resolution_, modelOf(s), taken_ - kept.size() + 1, arrived);
    }
    settled_ = settled_ && j.settled;
    steady_ = steady_ && j.steady;
    left_[places[s]] = j.settled || j.change > 0 ? j.change : NAN;
    if (j.basis != SettleBasis::Readings && basis_ != SettleBasis::ReadingsNotModel) basis_ = j.basis;
  }
}

std::array<double, 3> SettleTracker::LeftOfApproach() const { return left_; }

bool SettleTracker::Settled() const { return settled_; }
bool SettleTracker::Steady() const { return steady_; }

}  // namespace adccal
