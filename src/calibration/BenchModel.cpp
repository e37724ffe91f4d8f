#include "calibration/BenchModel.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "calibration/Settling.h"

namespace adccal {

namespace {

// The shapes tried: dead times, fast and slow time constants and shares, in readings.
constexpr double Deads[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12};
constexpr double Taus[] = {0.5, 0.75, 1, 1.5, 2, 3, 5, 8, 12, 18, 27, 40};
// Tails slower than these bias the fixed count as well; the readings alone rule out what is
// left of them when a phase runs long enough (SettleSlowest).
constexpr double SlowTaus[] = {12, 20, 30};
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

struct Shape {
  BenchModel model;
  std::vector<double> g, sumG, sumGG;   // g(k) for k = 1..Span, and their running sums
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

std::string Day(const std::string& started) { return started.substr(0, 10); }

}  // namespace

double ModelShape(const BenchModel& m, double k) {
  if (k <= m.dead) return 1;
  const double t = k - m.dead;
  return (1 - m.slowShare) * std::exp(-t / m.tau) + (m.slowShare > 0 ? m.slowShare * std::exp(-t / m.slowTau) : 0);
}

BenchModel FitBenchModel(std::span<const EarlierPhase> phases) {
  const std::vector<Shape>& shapes = Shapes();
  struct Used {
    std::span<const double> x;
    double sx = 0, sxx = 0, noise = 0;
  };
  std::vector<Used> used;
  std::vector<std::string> started;
  std::vector<double> chi(shapes.size(), 0);
  double dof = 0;
  for (const EarlierPhase& phase : phases) {
    if (phase.readings.size() < BenchModelLeast) continue;
    Used u;
    u.x = std::span(phase.readings).first(std::min(phase.readings.size(), Span));
    if (!std::all_of(u.x.begin(), u.x.end(), [](double v) { return std::isfinite(v); })) continue;
    for (double v : u.x) u.sx += v, u.sxx += v * v;
    // The least noise there is: the readings come as single-precision numbers.
    const double digit = std::nextafter(static_cast<float>(std::abs(u.x.back())), INFINITY) -
                         static_cast<float>(std::abs(u.x.back()));
    u.noise = std::max(ReadingNoise(u.x), static_cast<double>(digit) / std::sqrt(12.0));
    // The approach must stand out of the noise for the phase to show its shape; the plain
    // single decay that fits it best says how large it was.
    double bestRss = INFINITY, shown = 0;
    for (const Shape& s : shapes) {
      if (s.model.slowShare > 0) continue;
      const LineFit f = FitLine(s, u.x, u.sx, u.sxx);
      if (f.rss < bestRss) bestRss = f.rss, shown = std::abs(f.a) * std::sqrt(f.sgg);
    }
    if (!(shown > VisibleApproach * u.noise)) continue;
    for (std::size_t j = 0; j < shapes.size(); ++j)
      chi[j] += FitLine(shapes[j], u.x, u.sx, u.sxx).rss / (u.noise * u.noise);
    dof += static_cast<double>(u.x.size()) - 2;
    started.push_back(phase.started);
    used.push_back(u);
  }
  BenchModel model;
  if (used.empty()) return model;
  const double best = *std::min_element(chi.begin(), chi.end());
  dof -= 3;
  // A bench whose phases do not follow the form at all has no model.
  if (!(dof > 0) || best > dof * (1 + 4.5 * std::sqrt(2 / dof))) return model;
  const Shape* chosen = nullptr;
  for (std::size_t j = 0; j < shapes.size(); ++j)
    if (chi[j] <= best + NotRuledOut && (!chosen || shapes[j].leaves > chosen->leaves)) chosen = &shapes[j];
  model = chosen->model;
  model.phases = static_cast<int>(used.size());
  std::sort(started.begin(), started.end());
  for (const std::string& s : started)
    if (model.dates.empty() || model.dates.back() != Day(s)) model.dates.push_back(Day(s));
  return model;
}

ModelRemainder RemainderByModel(const BenchModel& model, std::span<const double> readings, std::size_t first,
                                int measurementCount, double noise, double leastNoise, double floor) {
  ModelRemainder r;
  const std::size_t n = readings.size();
  if (!model.known || n < 3 || measurementCount < 1 || first < 1) return r;
  const double count = static_cast<double>(n);
  double sx = 0, sg = 0;
  std::vector<double> g(n);
  for (std::size_t i = 0; i < n; ++i) {
    g[i] = ModelShape(model, static_cast<double>(first + i));
    sx += readings[i], sg += g[i];
  }
  const double mx = sx / count, mg = sg / count;
  double sgg = 0, sxg = 0;
  for (std::size_t i = 0; i < n; ++i) sgg += (g[i] - mg) * (g[i] - mg), sxg += (g[i] - mg) * (readings[i] - mx);
  const double a = sgg > 1e-12 ? sxg / sgg : 0;
  std::vector<double> residual(n);
  double rss = 0;
  for (std::size_t i = 0; i < n; ++i) {
    residual[i] = readings[i] - mx - a * (g[i] - mg);
    rss += residual[i] * residual[i];
  }
  // The scatter is held to the noise of what the model leaves: a misfit that bends slowly
  // (a tail, a drift) does not enter its second differences, and a sharp one enters only a
  // few of them, which their median passes over.
  const double residualNoise = std::max(ReadingNoise(residual), leastNoise);
  noise = std::max(std::min(noise, residualNoise), leastNoise);
  r.bound = std::max(noise / std::sqrt(static_cast<double>(measurementCount)), floor);
  const double dof = count - 2;
  const double scatter = std::sqrt(rss / dof);
  r.agrees = scatter * scatter <= residualNoise * residualNoise * (1 + 4.5 * std::sqrt(2 / dof)) ||
             scatter <= r.bound / 4;
  // Readings all within the dead time show nothing of the approach still to come.
  if (!(sgg > 1e-12)) {
    r.error = INFINITY;
    return r;
  }
  double ahead = 0;
  const double last = static_cast<double>(first + n - 1);
  for (int i = 1; i <= measurementCount; ++i) ahead += ModelShape(model, last + i);
  ahead /= measurementCount;
  const double errorOfA = std::max(noise, scatter) / std::sqrt(sgg);
  r.shown = std::abs(a) > 4 * errorOfA;
  r.left = a * ahead;
  r.error = std::abs(ahead) * errorOfA;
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
