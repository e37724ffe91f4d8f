#include "calibration/Budget.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <utility>

namespace adccal {

namespace {

// How a source is distributed, for the Monte Carlo draws: a normal (a certificate's U/k, an
// earlier calibration), a rectangular (a stated accuracy, a step, what is left of a settling),
// or the scaled and shifted t of the mean of few readings.
enum class Shape { Normal, Rectangular, StudentT };

struct Component {
  std::string source;
  EvaluationType type;
  double uncertainty;
  double dof;
  Shape shape;
};

// One input quantity of a formula: its estimate and the sources of its uncertainty.
struct Quantity {
  double value = 0;
  std::vector<Component> parts{};
};

const double Sqrt3 = std::sqrt(3.0);
const double Sqrt12 = std::sqrt(12.0);

// What is left of the approach is unknown (NaN) where the settle detector had too few readings
// to judge: the row is missing and the budget incomplete.
Quantity SeriesQuantity(const std::string& name, const SeriesInput& s, bool& complete) {
  Quantity q{s.mean, {}};
  // One reading has no scatter to evaluate: its share is in the resolution and the settling.
  if (s.count >= 2)
    q.parts.push_back({name + ": разброс показаний", EvaluationType::A, s.deviation / std::sqrt(s.count),
                       static_cast<double>(s.count - 1), Shape::StudentT});
  // A reading stands for anything within half a step of it.
  q.parts.push_back({name + ": разрешение", EvaluationType::B, s.step / Sqrt12, InfiniteDof, Shape::Rectangular});
  if (std::isnan(s.settleLeft))
    complete = false;
  else
    q.parts.push_back(
        {name + ": остаток установления", EvaluationType::B, s.settleLeft / Sqrt3, InfiniteDof, Shape::Rectangular});
  return q;
}

// False when no standard was chosen: the quantity then has no source of its own.
bool AddStandard(Quantity& q, const std::string& name, const ReferenceInput& reference) {
  if (!reference.standard) return false;
  q.parts.push_back({name + ": эталон", EvaluationType::B, StandardUncertaintyOf(*reference.standard, reference.value),
                     InfiniteDof, reference.standard->accuracy ? Shape::Rectangular : Shape::Normal});
  return true;
}

Quantity ReferenceQuantity(const std::string& name, const ReferenceInput& reference, bool& complete) {
  Quantity q{reference.value, {}};
  complete = AddStandard(q, name, reference) && complete;
  return q;
}

Quantity CalibratedQuantity(const std::string& name, const CalibratedInput& input, bool& complete) {
  Quantity q{input.value, {}};
  if (input.uncertainty)
    q.parts.push_back({name + ": последняя градуировка", EvaluationType::B, *input.uncertainty, input.dof, Shape::Normal});
  else
    complete = false;
  return q;
}

// The law of propagation over independent sources, Welch–Satterthwaite and the coverage factor.
Budget Propagate(const std::string& constant, double value, const std::vector<Quantity>& inputs,
                 const std::vector<double>& sensitivities, bool complete) {
  Budget b{.constant = constant, .value = value, .complete = complete};
  double variance = 0, dofSum = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i)
    for (const Component& c : inputs[i].parts) {
      const double contribution = std::fabs(sensitivities[i]) * c.uncertainty;
      b.rows.push_back({c.source, c.type, inputs[i].value, c.uncertainty, sensitivities[i], contribution, c.dof});
      variance += contribution * contribution;
      if (std::isfinite(c.dof) && contribution > 0) dofSum += std::pow(contribution, 4) / c.dof;
    }
  b.combined = std::sqrt(variance);
  b.dof = dofSum > 0 ? std::pow(b.combined, 4) / dofSum : InfiniteDof;
  b.k = CoverageFactor(b.dof);
  b.expanded = b.k * b.combined;
  return b;
}

// ---- Student's t ----

// The continued fraction of the incomplete beta function (modified Lentz).
double BetaFraction(double a, double b, double x) {
  constexpr double Tiny = 1e-300;
  double c = 1, d = 1 - (a + b) * x / (a + 1);
  d = 1 / (std::fabs(d) < Tiny ? Tiny : d);
  double h = d;
  for (int m = 1; m <= 500; ++m) {
    const double m2 = 2.0 * m;
    for (const double coefficient : {m * (b - m) * x / ((a + m2 - 1) * (a + m2)),
                                     -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1))}) {
      d = 1 + coefficient * d;
      d = 1 / (std::fabs(d) < Tiny ? Tiny : d);
      c = 1 + coefficient / c;
      if (std::fabs(c) < Tiny) c = Tiny;
      h *= c * d;
    }
    if (std::fabs(c * d - 1) < 1e-15) break;
  }
  return h;
}

double RegularizedBeta(double x, double a, double b) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) +
                                b * std::log1p(-x));
  if (x < (a + 1) / (a + b + 2)) return front * BetaFraction(a, b, x) / a;
  return 1 - front * BetaFraction(b, a, 1 - x) / b;
}

// P(|T| ≤ t) for ν degrees of freedom.
double TwoSidedT(double t, double nu) { return 1 - RegularizedBeta(nu / (nu + t * t), nu / 2, 0.5); }

// ---- Monte Carlo ----

// Draws made from the 64-bit Mersenne twister alone (its sequence is fixed by the standard),
// so that a seed gives the same numbers with every library.
class Draws {
public:
  explicit Draws(std::uint64_t seed) : engine_(seed) {}
  double Uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }   // [0, 1)
  double Normal() {
    if (spare_) return *std::exchange(spare_, std::nullopt);
    const double u = 1 - Uniform(), v = Uniform();   // u in (0, 1]
    const double r = std::sqrt(-2 * std::log(u));
    spare_ = r * std::sin(2 * std::numbers::pi * v);
    return r * std::cos(2 * std::numbers::pi * v);
  }
  // Gamma(a, 1), Marsaglia and Tsang; below 1 through a + 1.
  double Gamma(double a) {
    if (a < 1) return Gamma(a + 1) * std::pow(1 - Uniform(), 1 / a);
    const double d = a - 1.0 / 3, c = 1 / std::sqrt(9 * d);
    for (;;) {
      double x, v;
      do {
        x = Normal();
        v = 1 + c * x;
      } while (v <= 0);
      v = v * v * v;
      const double u = 1 - Uniform();
      if (std::log(u) < 0.5 * x * x + d - d * v + d * std::log(v)) return d * v;
    }
  }
  double StudentT(double nu) { return Normal() / std::sqrt(2 * Gamma(nu / 2) / nu); }

  double Of(const Component& c) {
    switch (c.shape) {
      case Shape::Normal: return c.uncertainty * Normal();
      case Shape::Rectangular: return c.uncertainty * Sqrt3 * (2 * Uniform() - 1);
      case Shape::StudentT: return c.uncertainty * StudentT(c.dof);
    }
    return 0;
  }

private:
  std::mt19937_64 engine_;
  std::optional<double> spare_;
};

// The draws of every output of `model`, each sorted; draws that give no number are left out.
std::vector<std::vector<double>> DrawOutputs(const std::vector<Quantity>& inputs, std::size_t outputs,
                                             const std::function<void(const double*, double*)>& model,
                                             std::uint32_t draws, std::uint64_t seed) {
  Draws random(seed);
  std::vector<std::vector<double>> ys(outputs);
  for (auto& y : ys) y.reserve(draws);
  std::vector<double> x(inputs.size()), out(outputs);
  for (std::uint32_t n = 0; n < draws; ++n) {
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      x[i] = inputs[i].value;
      for (const Component& c : inputs[i].parts)
        if (c.uncertainty > 0) x[i] += random.Of(c);
    }
    model(x.data(), out.data());
    if (std::all_of(out.begin(), out.end(), [](double v) { return std::isfinite(v); }))
      for (std::size_t o = 0; o < outputs; ++o) ys[o].push_back(out[o]);
  }
  for (auto& y : ys) std::sort(y.begin(), y.end());
  return ys;
}

MonteCarloResult Summarise(const std::vector<double>& sorted, std::uint32_t draws) {
  MonteCarloResult r{.draws = draws};
  if (sorted.size() < 2) return r;
  double sum = 0;
  for (double v : sorted) sum += v;
  r.mean = sum / static_cast<double>(sorted.size());
  double squares = 0;
  for (double v : sorted) squares += (v - r.mean) * (v - r.mean);
  r.uncertainty = std::sqrt(squares / static_cast<double>(sorted.size() - 1));
  const double m = static_cast<double>(sorted.size());
  const auto at = [&](double share) {
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(std::max(0.0, std::floor(share * m))))];
  };
  r.low = at((1 - BudgetCoverage) / 2);
  r.high = at((1 + BudgetCoverage) / 2);
  return r;
}

// The Monte Carlo interval is taken when either of its ends lies further than the tolerance
// from the end of y ± U; U then reaches the farther end, and k is U / u_c.
void Compare(Budget& b, const MonteCarloResult& mc) {
  b.monteCarlo = mc;
  if (!(b.combined > 0) || mc.draws == 0) return;
  const double tolerance = MonteCarloTolerance * b.combined;
  const bool differ = std::fabs(b.value - b.expanded - mc.low) > tolerance ||
                      std::fabs(b.value + b.expanded - mc.high) > tolerance;
  if (!differ) return;
  b.monteCarloUsed = true;
  b.expanded = std::max(b.value - mc.low, mc.high - b.value);
  b.k = b.expanded / b.combined;
}

}  // namespace

double StandardUncertaintyOf(const StandardUncertainty& s, double value) {
  if (s.accuracy) return (s.percent / 100 * std::fabs(value) + std::fabs(s.offset)) / Sqrt3;
  if (!(s.k > 0)) return std::nan("");
  return std::fabs(s.expanded) / s.k;
}

double CoverageFactor(double dof) {
  if (!std::isfinite(dof) || dof > 1e7) return 2.0;
  const double nu = std::max(1.0, std::floor(dof));
  double low = 0, high = 1e4;
  for (int i = 0; i < 200 && high - low > 1e-12; ++i) {
    const double mid = (low + high) / 2;
    (TwoSidedT(mid, nu) < BudgetCoverage ? low : high) = mid;
  }
  return (low + high) / 2;
}

double ReadingStep(const std::vector<double>& readings) {
  std::vector<double> sorted(readings.begin(), readings.end());
  std::sort(sorted.begin(), sorted.end());
  double step = 0;
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const double d = sorted[i] - sorted[i - 1];
    if (d > 0 && (step == 0 || d < step)) step = d;
  }
  if (step > 0 || sorted.empty()) return step;
  // Every reading alike: the readings show no step, the float they came in does.
  const float v = static_cast<float>(sorted.front());
  return static_cast<double>(std::nextafter(std::fabs(v), INFINITY) - std::fabs(v));
}

Budget RatioBudget(const std::string& constant, const char* referenceName, const ReferenceInput& reference,
                   const char* seriesName, const SeriesInput& series) {
  bool complete = true;
  const std::vector<Quantity> inputs{ReferenceQuantity(referenceName, reference, complete),
                                     SeriesQuantity(seriesName, series, complete)};
  const double x = reference.value, a = series.mean;
  return Propagate(constant, x / a, inputs, {1 / a, -x / (a * a)}, complete);
}

Budget LineBudget(const CalibratedInput& uref, const CalibratedInput& rref, const SeriesInput& a1,
                  const SeriesInput& a2, const ReferenceInput& shorted, std::optional<double> covariance) {
  bool complete = true;
  // The short adds its own resistance to the line's: RL as measured is the line plus the short.
  Quantity shortQuantity{0, {}};
  complete = AddStandard(shortQuantity, "Закоротка", shorted) && complete;
  const std::vector<Quantity> inputs{CalibratedQuantity("UREF", uref, complete),
                                     CalibratedQuantity("RREF", rref, complete), SeriesQuantity("U1", a1, complete),
                                     SeriesQuantity("U2", a2, complete), shortQuantity};
  const double n = a2.mean - 2 * a1.mean, d = uref.value - a2.mean, r = rref.value;
  const double cUref = -r * n / (d * d), cRref = n / d;
  Budget b = Propagate("RL", r * n / d - shortQuantity.value, inputs,
                       {cUref, cRref, -2 * r / d, r * (uref.value - 2 * a1.mean) / (d * d), -1.0}, complete);
  if (covariance && *covariance != 0 && uref.uncertainty && rref.uncertainty) {
    // One solution gave both: what moved UREF moved RREF with it, and for the line the two
    // partly cancel (or add). Welch–Satterthwaite has no term for it: ν is taken over the
    // independent rows against the u_c with the term, the safe side where the term lowers u_c.
    const double term = 2 * cUref * cRref * *covariance;
    const double variance = std::max(b.combined * b.combined + term, 0.0);
    b.rows.push_back({.source = "UREF и RREF: одна градуировка (ковариация)",
                      .type = EvaluationType::B,
                      .value = *covariance,
                      .uncertainty = 0,
                      .sensitivity = 2 * cUref * cRref,
                      .contribution = std::copysign(std::sqrt(std::fabs(term)), term)});
    b.combined = std::sqrt(variance);
    double dofSum = 0;
    for (const BudgetRow& row : b.rows)
      if (std::isfinite(row.dof) && row.contribution > 0) dofSum += std::pow(row.contribution, 4) / row.dof;
    b.dof = dofSum > 0 ? std::pow(b.combined, 4) / dofSum : InfiniteDof;
    b.k = CoverageFactor(b.dof);
    b.expanded = b.k * b.combined;
  }
  return b;
}

double CovarianceOf(const std::vector<BudgetRow>& a, const std::vector<BudgetRow>& b) {
  double covariance = 0;
  for (const BudgetRow& x : a)
    for (const BudgetRow& y : b)
      if (x.source == y.source) covariance += x.sensitivity * y.sensitivity * x.uncertainty * y.uncertainty;
  return covariance;
}

ReferencePairBudget ReferenceBudget(const ReferenceInput& ra, const ReferenceInput& rb, const SeriesInput& a1,
                                    const SeriesInput& a2, const SeriesInput& b1, const SeriesInput& b2,
                                    std::uint32_t draws, std::uint64_t seed) {
  bool complete = true;
  const std::vector<Quantity> inputs{ReferenceQuantity("RA", ra, complete), ReferenceQuantity("RB", rb, complete),
                                     SeriesQuantity("U1 (RA)", a1, complete), SeriesQuantity("U2 (RA)", a2, complete),
                                     SeriesQuantity("U1 (RB)", b1, complete), SeriesQuantity("U2 (RB)", b2, complete)};
  // x: RA, RB, A1, A2, B1, B2; out: UREF, RREF.
  const auto model = [](const double* x, double* out) {
    const double p = x[3] - 2 * x[2], q = x[5] - 2 * x[4];
    const double rref = x[0] * x[1] * (x[5] - x[3]) / (x[1] * p - x[0] * q);
    out[0] = x[3] + rref * p / x[0];
    out[1] = rref;
  };
  double value[2];
  std::vector<double> x;
  for (const Quantity& q : inputs) x.push_back(q.value);
  model(x.data(), value);

  // RREF = Num / Den, Num = RA·RB·(B2 − A2), Den = RB·P − RA·Q, P = A2 − 2·A1, Q = B2 − 2·B1.
  const double RA = x[0], RB = x[1], A2 = x[3], B2 = x[5];
  const double P = A2 - 2 * x[2], Q = B2 - 2 * x[4];
  const double num = RA * RB * (B2 - A2), den = RB * P - RA * Q, den2 = den * den;
  const std::vector<double> dRref{
      (RB * (B2 - A2) * den + num * Q) / den2,    // RA
      (RA * (B2 - A2) * den - num * P) / den2,    // RB
      2 * RB * num / den2,                        // A1
      (-RA * RB * den - num * RB) / den2,         // A2
      -2 * RA * num / den2,                       // B1
      (RA * RB * den + num * RA) / den2,          // B2
  };
  // UREF = A2 + RREF·P/RA: through RREF, and directly through A2, A1 and RA.
  const double rref = value[1];
  std::vector<double> dUref(6);
  for (std::size_t i = 0; i < 6; ++i) dUref[i] = dRref[i] * P / RA;
  dUref[0] += -rref * P / (RA * RA);
  dUref[2] += -2 * rref / RA;
  dUref[3] += 1 + rref / RA;

  ReferencePairBudget pair{Propagate("UREF", value[0], inputs, dUref, complete),
                           Propagate("RREF", value[1], inputs, dRref, complete)};
  if (draws > 0) {
    const auto ys = DrawOutputs(inputs, 2, model, draws, seed);
    Compare(pair.uref, Summarise(ys[0], draws));
    Compare(pair.rref, Summarise(ys[1], draws));
  }
  return pair;
}

}  // namespace adccal
