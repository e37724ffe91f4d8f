#include "calibration/BenchModel.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "calibration/Settling.h"

namespace adccal {

namespace {

// The shapes tried: dead times, fast and slow time constants and shares, in readings.
constexpr double Deads[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12};
// Time constants from 3 on at most a quarter apart: where the runs favour the faster of two
// neighbours, a bench between them leaves more late in a phase than the model says (at
// reading 30, with 8 and 12 for a τ of 10, twice as much: more than the half of the bound
// the judgement keeps for the model's error).
constexpr double Taus[] = {0.5, 0.75, 1, 1.5, 2, 3, 4, 5, 6.5, 8, 10, 12.5, 16, 20, 25, 32, 40};
// Tails up to somewhat slower than the slowest decay the readings alone rule out: a bench whose
// tail is slower than the shapes can say was taken for one that leaves less (with 30 the
// slowest, tails of 40–60 readings behind a fast approach were biased more often than the
// fixed count's).
constexpr double SlowTaus[] = {12, 20, 30, 45};
constexpr double SlowShares[] = {0.002, 0.005, 0.01, 0.02, 0.05, 0.1};
constexpr std::size_t Span = SettleHistory;   // the readings of a phase fitted
// The readings over which shapes are compared for how much they leave: from twice the
// window, before which the model hardly moves a judgement on (a dead time that ends before it
// would otherwise outweigh a slow approach that matters later), to the default count and a
// measurement after it.
constexpr std::size_t HorizonFrom = 16, Horizon = 64;
// χ² above the best fit's that a shape may have and still be kept as possible: about two
// standard errors of one parameter. Stricter, a tail of a share the fixed count itself would
// not wait out could never be ruled out by a few noisy runs.
constexpr double NotRuledOut = 4;
// An earlier phase shows its shape when the approach fitted stands this many times its
// noise out of the readings (the size of A·g over the phase against σ).
constexpr double VisibleApproach = 10;
// A series takes the shape of the channel's clearest series (one wiring moves them all) when
// that one's approaches stood out of its noise at least this many times as far as its own,
// and its own phases do not rule the shape out.
constexpr double SharedShapeClearer = 4;

// A reading's moment against the model's clock is known only so well: the cycle's length
// varies with the reads and the window's work, by some hundredths of a cycle. Where the
// approach is steep that moves a reading by far more than its noise, so each reading is
// allowed what this much of a shift moves it by; in a phase under way it is also the step of
// the shifts tried.
constexpr double TimingTolerance = 0.02;

struct Shape {
  BenchModel model;
  std::vector<double> g, sumG, sumGG;   // g(k) for k = 1..Span, and their running sums
  std::vector<double> slope;            // what a shift of TimingTolerance moves g(k) by
  double leaves = 0;                    // Σ g over the horizon
};

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = [] {
    std::vector<Shape> all;
    auto add = [&all](double dead, double tau, double slowTau, double share) {
      Shape s;
      s.model = {true, dead, tau, slowTau, share, 0, {}};
      double g = 0, gg = 0;
      for (std::size_t k = 1; k <= Span; ++k) {
        const double v = ModelShape(s.model, static_cast<double>(k));
        s.g.push_back(v);
        const double at = static_cast<double>(k);
        s.slope.push_back((ModelShape(s.model, at + TimingTolerance) - ModelShape(s.model, at - TimingTolerance)) / 2);
        s.sumG.push_back(g += v);
        s.sumGG.push_back(gg += v * v);
        if (k >= HorizonFrom && k <= Horizon) s.leaves += v;
      }
      all.push_back(std::move(s));
    };
    for (double dead : Deads)
      for (double tau : Taus) {
        add(dead, tau, 0, 0);
        for (double slowTau : SlowTaus)
          for (double share : SlowShares)
            if (slowTau > 4 * tau) add(dead, tau, slowTau, share);
      }
    return all;
  }();
  return shapes;
}

// Least squares of x = F + A·g over the first n readings: the residual sum of squares and A.
struct LineFit {
  double rss = 0, a = 0, sgg = 0;
};
LineFit FitLine(const Shape& s, std::span<const double> x, double sx, double sxx) {
  const std::size_t n = x.size();
  const double count = static_cast<double>(n);
  double sxg = 0;
  for (std::size_t k = 0; k < n; ++k) sxg += x[k] * s.g[k];
  const double sg = s.sumG[n - 1], sgg = s.sumGG[n - 1] - sg * sg / count;
  const double cxg = sxg - sx * sg / count, cxx = sxx - sx * sx / count;
  if (!(sgg > 1e-12)) return {cxx, 0, 0};
  return {std::max(0.0, cxx - cxg * cxg / sgg), cxg / sgg, sgg};
}

// χ² of x = F + A·g with each reading weighted by its noise and what the uncertainty of its
// moment adds where g is steep (A from the plain fit).
double WeightedChi(const Shape& s, std::span<const double> x, double a, double noise) {
  double sw = 0, swx = 0, swg = 0, swgg = 0, swxg = 0, swxx = 0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    const double timing = a * s.slope[k];
    const double w = 1 / (noise * noise + timing * timing);
    sw += w, swx += w * x[k], swg += w * s.g[k], swgg += w * s.g[k] * s.g[k], swxg += w * x[k] * s.g[k];
    swxx += w * x[k] * x[k];
  }
  const double cgg = swgg - swg * swg / sw, cxg = swxg - swx * swg / sw, cxx = swxx - swx * swx / sw;
  return std::max(0.0, cgg > 0 ? cxx - cxg * cxg / cgg : cxx);
}

std::string Day(const std::string& started) { return started.substr(0, 10); }

}  // namespace

double ModelShape(const BenchModel& m, double k) {
  if (k <= m.dead) return 1;
  const double t = k - m.dead;
  return (1 - m.slowShare) * std::exp(-t / m.tau) + (m.slowShare > 0 ? m.slowShare * std::exp(-t / m.slowTau) : 0);
}

namespace {

// One series' fit: its model, and what the chosen shape and every other scored on its phases.
struct SeriesFit {
  BenchModel model;
  std::vector<double> chi;   // per shape; empty: no phase showed an approach
  double best = INFINITY;
  std::size_t chosen = 0;    // the shape kept
  double shown = 0;          // how far its approaches stand out of its noise, over all its phases
  // chi empty: no phase showed an approach; else with no model known, the phases do not
  // follow the form at all, and such a series shares no shape either.
};

SeriesFit FitSeries(std::span<const EarlierPhase> phases) {
  const std::vector<Shape>& shapes = Shapes();
  SeriesFit fit;
  std::vector<std::string> started;
  std::vector<double> noises;
  std::vector<double> chi(shapes.size(), 0);
  double dof = 0;
  for (const EarlierPhase& phase : phases) {
    if (phase.readings.size() < BenchModelLeast) continue;
    const std::span<const double> x = std::span(phase.readings).first(std::min(phase.readings.size(), Span));
    if (!std::all_of(x.begin(), x.end(), [](double v) { return std::isfinite(v); })) continue;
    double sx = 0, sxx = 0;
    for (double v : x) sx += v, sxx += v * v;
    // The least noise there is: the readings come as single-precision numbers.
    const double digit = std::nextafter(static_cast<float>(std::abs(x.back())), INFINITY) -
                         static_cast<float>(std::abs(x.back()));
    const double noise = std::max(ReadingNoise(x), static_cast<double>(digit) / std::sqrt(12.0));
    // The approach must stand out of the noise for the phase to show its shape; the plain
    // single decay that fits it best says how large it was.
    double bestRss = INFINITY, shown = 0;
    for (const Shape& s : shapes) {
      if (s.model.slowShare > 0) continue;
      const LineFit f = FitLine(s, x, sx, sxx);
      if (f.rss < bestRss) bestRss = f.rss, shown = std::abs(f.a) * std::sqrt(f.sgg);
    }
    if (!(shown > VisibleApproach * noise)) continue;
    for (std::size_t j = 0; j < shapes.size(); ++j)
      chi[j] += WeightedChi(shapes[j], x, FitLine(shapes[j], x, sx, sxx).a, noise);
    dof += static_cast<double>(x.size()) - 2;
    fit.shown += (shown / noise) * (shown / noise);
    started.push_back(phase.started);
    noises.push_back(noise);
  }
  fit.shown = std::sqrt(fit.shown);
  if (noises.empty()) return fit;
  fit.chi = std::move(chi);
  fit.best = *std::min_element(fit.chi.begin(), fit.chi.end());
  dof -= 3;
  // A bench whose phases do not follow the form at all has no model.
  if (!(dof > 0) || fit.best > dof * (1 + 4.5 * std::sqrt(2 / dof))) return fit;
  // Of the shapes about as good as the best, the one that leaves the most.
  fit.chosen = static_cast<std::size_t>(std::min_element(fit.chi.begin(), fit.chi.end()) - fit.chi.begin());
  for (std::size_t j = 0; j < shapes.size(); ++j)
    if (fit.chi[j] <= fit.best + NotRuledOut && shapes[j].leaves > shapes[fit.chosen].leaves) fit.chosen = j;
  fit.model = shapes[fit.chosen].model;
  std::nth_element(noises.begin(), noises.begin() + static_cast<std::ptrdiff_t>(noises.size() / 2), noises.end());
  fit.model.noise = noises[noises.size() / 2];
  fit.model.phases = static_cast<int>(noises.size());
  std::sort(started.begin(), started.end());
  for (const std::string& s : started)
    if (fit.model.dates.empty() || fit.model.dates.back() != Day(s)) fit.model.dates.push_back(Day(s));
  return fit;
}

}  // namespace

BenchModel FitBenchModel(std::span<const EarlierPhase> phases) { return FitSeries(phases).model; }

std::vector<BenchModel> FitChannelModels(std::span<const std::vector<EarlierPhase>> series) {
  std::vector<SeriesFit> fits;
  for (const std::vector<EarlierPhase>& phases : series) fits.push_back(FitSeries(phases));
  // The series whose approaches showed the shape best.
  const SeriesFit* clearest = nullptr;
  for (const SeriesFit& f : fits)
    if (f.model.known && (!clearest || f.shown > clearest->shown)) clearest = &f;
  std::vector<BenchModel> models;
  for (const SeriesFit& f : fits) {
    BenchModel m = f.model;
    if (clearest && &f != clearest) {
      BenchModel shared = clearest->model;
      if (f.chi.empty()) {
        m = shared;   // it moved too little to show a shape of its own
      } else if (clearest->shown >= SharedShapeClearer * f.shown &&
                 f.chi[clearest->chosen] <= f.best + NotRuledOut) {
        // Its own approaches, small against its noise, cannot rule out a slow tail that would
        // be plain in the clearest series; they do not rule out that series' shape either.
        shared.noise = m.noise, shared.phases = m.phases, shared.dates = m.dates;
        m = shared;
      }
    }
    models.push_back(std::move(m));
  }
  return models;
}

namespace {

// The run's own start of the approach may lie this many cycles either side of the earlier
// runs' (the operator answers the prompt sooner or later after wiring).
constexpr double LatestShift = 6;
// The shifts are tried this many steps of TimingTolerance apart, then step by step about the
// best.
constexpr int CoarseSteps = 12;

struct ShiftFit {
  double chi = INFINITY;   // weighted, in units of the noise
  double rss = 0;          // plain, for the scatter
  double noise = 0;        // the noise the weights rest on
  double a = 0, errorOfA = INFINITY;
  double left = 0, error = INFINITY;
};

}  // namespace

ModelRemainder RemainderByModel(const BenchModel& model, std::span<const double> readings, std::size_t first,
                                int measurementCount, double noise, double leastNoise, double floor,
                                double knownShift) {
  ModelRemainder r;
  const std::size_t n = readings.size();
  if (!model.known || n < 3 || measurementCount < 1 || first < 1) return r;
  const double count = static_cast<double>(n);
  const int steps = static_cast<int>(std::lround(LatestShift / TimingTolerance));
  // g on a grid of TimingTolerance, from the earliest moment a shifted reading may have to
  // the end of the measurement after the last.
  const double from = static_cast<double>(first) - LatestShift - 1;
  const std::size_t cells = static_cast<std::size_t>(std::lround((count + measurementCount + 2 * LatestShift + 2) /
                                                                 TimingTolerance)) + 1;
  std::vector<double> grid(cells);
  // Past the dead time each decay falls by the same factor a cell.
  const double fastStep = std::exp(-TimingTolerance / model.tau);
  const double slowStep = model.slowShare > 0 ? std::exp(-TimingTolerance / model.slowTau) : 0;
  double fast = NAN, slow = NAN;
  for (std::size_t c = 0; c < cells; ++c) {
    const double k = from + static_cast<double>(c) * TimingTolerance;
    if (k <= model.dead) {
      grid[c] = 1;
      continue;
    }
    if (std::isnan(fast)) {
      fast = std::exp(-(k - model.dead) / model.tau);
      slow = model.slowShare > 0 ? std::exp(-(k - model.dead) / model.slowTau) : 0;
    } else {
      fast *= fastStep, slow *= slowStep;
    }
    grid[c] = (1 - model.slowShare) * fast + model.slowShare * slow;
  }
  const int perReading = static_cast<int>(std::lround(1 / TimingTolerance));
  // The cell of reading i under shift m (in steps of TimingTolerance).
  const auto cell = [&](std::size_t i, int m) {
    return static_cast<std::size_t>(perReading * (static_cast<int>(i) + 1) + steps + m);
  };
  std::vector<double> g(n), slope(n), residual(n);
  const auto fit = [&](int m) {
    ShiftFit f;
    double sg = 0, sx = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t c = cell(i, m);
      g[i] = grid[c];
      slope[i] = (grid[c + 1] - grid[c - 1]) / 2;   // what a shift of TimingTolerance moves g by
      sx += readings[i], sg += g[i];
    }
    const double mx = sx / count, mg = sg / count;
    double sgg = 0, sxg = 0;
    for (std::size_t i = 0; i < n; ++i) sgg += (g[i] - mg) * (g[i] - mg), sxg += (g[i] - mg) * (readings[i] - mx);
    // Readings all within the dead time show nothing of the approach still to come: the fit
    // is their mean alone, and what is left of the approach is not known.
    const bool within = !(sgg > 1e-12);
    double a = within ? 0 : sxg / sgg;
    for (std::size_t i = 0; i < n; ++i) {
      residual[i] = readings[i] - mx - a * (g[i] - mg);
      f.rss += residual[i] * residual[i];
    }
    // The noise of what the model leaves: a misfit that bends slowly (a tail, a drift) does
    // not enter its second differences, and a sharp one enters only a few of them, which
    // their median passes over.
    f.noise = std::max(std::min(noise, std::max(ReadingNoise(residual), leastNoise)), leastNoise);
    // Again with each reading weighted by its noise and what its moment's uncertainty adds.
    std::vector<double> w(n);
    double sw = 0, swx = 0, swg = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double timing = a * slope[i];
      w[i] = 1 / (f.noise * f.noise + timing * timing);
      sw += w[i], swx += w[i] * readings[i], swg += w[i] * g[i];
    }
    const double wx = swx / sw, wg = swg / sw;
    double wgg = 0, wxg = 0;
    for (std::size_t i = 0; i < n; ++i) {
      wgg += w[i] * (g[i] - wg) * (g[i] - wg);
      wxg += w[i] * (g[i] - wg) * (readings[i] - wx);
    }
    if (!within) a = wxg / wgg;
    f.chi = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double d = readings[i] - wx - a * (g[i] - wg);
      f.chi += w[i] * d * d;
    }
    double ahead = 0;
    const std::size_t last = cell(n - 1, m);
    // The measurement's first reading follows the last settle reading at once, the rest a cycle apart.
    for (int k = 0; k < measurementCount; ++k) ahead += grid[last + static_cast<std::size_t>(k * perReading)];
    ahead /= measurementCount;
    f.a = a;
    if (within) return f;
    f.errorOfA = std::max(1.0, std::sqrt(f.chi / (count - 2))) / std::sqrt(wgg);
    f.left = a * ahead;
    f.error = std::abs(ahead) * f.errorOfA;
    return f;
  };
  // The shifts: the one another series showed; else the earlier runs' own timing while the
  // readings follow it (the model was learnt with it); else every one in range, coarsely and
  // then finely about the best.
  std::vector<std::pair<int, ShiftFit>> fits;
  const auto agreesAt = [&](const ShiftFit& f) {
    const double dof = count - 2;
    return f.chi <= dof * (1 + 4.5 * std::sqrt(2 / dof)) ||
           std::sqrt(f.rss / dof) <= std::max(f.noise / std::sqrt(static_cast<double>(measurementCount)), floor) / 4;
  };
  if (std::isfinite(knownShift)) {
    const int m = static_cast<int>(std::lround(std::clamp(knownShift, -LatestShift, LatestShift) / TimingTolerance));
    fits.emplace_back(m, fit(m));
  } else if (const ShiftFit same = fit(0); agreesAt(same)) {
    fits.emplace_back(0, same);
  } else {
    for (int m = -steps; m <= steps; m += CoarseSteps) fits.emplace_back(m, fit(m));
    const int coarse = std::min_element(fits.begin(), fits.end(), [](const auto& x, const auto& y) {
                         return x.second.chi < y.second.chi;
                       })->first;
    for (int m = std::max(-steps, coarse - CoarseSteps + 1); m <= std::min(steps, coarse + CoarseSteps - 1); ++m)
      if (m != coarse) fits.emplace_back(m, fit(m));
  }
  const auto best = std::min_element(fits.begin(), fits.end(), [](const auto& x, const auto& y) {
    return x.second.chi < y.second.chi;
  });
  const ShiftFit& b = best->second;
  r.shift = best->first * TimingTolerance;
  const double boundNoise = model.noise > 0 ? std::min(b.noise, model.noise) : b.noise;
  r.bound = std::max(boundNoise / std::sqrt(static_cast<double>(measurementCount)), floor);
  r.agrees = agreesAt(b);
  // Of the shifts the readings cannot rule out, the one that leaves the most.
  double worst = -1;
  r.shown = true;
  for (const auto& [m, f] : fits) {
    if (!(f.chi <= b.chi + NotRuledOut)) continue;
    r.shown = r.shown && std::abs(f.a) > 4 * f.errorOfA;
    if (std::abs(f.left) + 2 * f.error > worst) {
      worst = std::abs(f.left) + 2 * f.error;
      r.left = f.left;
      r.error = f.error;
    }
  }
  return r;
}

std::string JudgementText(const BenchModel& model, SettleBasis basis) {
  switch (basis) {
    case SettleBasis::Readings:
      return "Установление: по показаниям";
    case SettleBasis::ReadingsNotModel:
      return "Установление: по показаниям (они не согласуются с моделью стенда)";
    case SettleBasis::Model:
      break;
  }
  std::string dates;
  for (const std::string& d : model.dates)
    if (!d.empty()) dates += (dates.empty() ? ": " : ", ") + d;
  return "Установление: по модели стенда из прошлых прогонов (" + std::to_string(model.phases) + dates + ")";
}

}  // namespace adccal
