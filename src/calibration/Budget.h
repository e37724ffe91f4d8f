#pragma once
// How well each constant a run computes is known: its uncertainty budget. Every input the
// formula takes contributes through its sensitivity coefficient (the law of propagation of
// uncertainty); the contributions combine in quadrature, Welch–Satterthwaite gives the
// effective degrees of freedom and Student's t the coverage factor for 95.45 %. For the
// two-resistor solution of UREF and RREF, which is far from linear when the two resistors'
// readings lie close, a Monte Carlo propagation of the same inputs is made beside it and its
// interval is the one reported when the two disagree.
//
// Pure functions: no Qt, no journal. What a run measured comes in; rows and numbers go out.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace adccal {

inline constexpr double InfiniteDof = std::numeric_limits<double>::infinity();
// The level of confidence of the expanded uncertainty: the share of a normal distribution
// within ±2σ, which is what "95.45 %" stands for.
inline constexpr double BudgetCoverage = 0.9544997361036416;
// Monte Carlo: draws, and the share of the standard uncertainty by which the two methods'
// interval ends may differ before the Monte Carlo interval is taken.
inline constexpr std::uint32_t MonteCarloDraws = 200000;
inline constexpr double MonteCarloTolerance = 0.05;
inline constexpr std::uint64_t MonteCarloSeed = 20260917;

// A reference standard's own uncertainty, as its certificate gives it (an expanded
// uncertainty U with its coverage factor k, normal) or as its stated accuracy does
// (±(percent % of the value + offset), rectangular).
struct StandardUncertainty {
  bool accuracy = false;   // false: U with k; true: percent and offset
  double expanded = 0;
  double k = 2;
  double percent = 0;
  double offset = 0;
};
// The standard uncertainty of `value` given by the standard; NaN for k ≤ 0.
double StandardUncertaintyOf(const StandardUncertainty& standard, double value);

// What the operator was asked to connect: the profile's value, which the formula uses, and the
// standard registered for it, if one was chosen.
struct ReferenceInput {
  double value = 0;
  std::optional<StandardUncertainty> standard{};   // none: the budget is incomplete
};

// One averaged series of readings (U1, U2 or U3 of one part of a run).
struct SeriesInput {
  double mean = 0;
  double deviation = 0;   // sample standard deviation of the readings averaged
  int count = 0;          // readings averaged
  double step = 0;        // the smallest step the readings show (see ReadingStep)
  double settleLeft = 0;  // what may be left of the approach in the average (half-width);
                          // NaN: not judged (too few settle readings), the budget is incomplete
};

// A constant taken from an earlier calibration (UREF and RREF for the line): its value and,
// where one was journaled, its standard uncertainty and degrees of freedom.
struct CalibratedInput {
  double value = 0;
  std::optional<double> uncertainty{};
  double dof = InfiniteDof;
};

enum class EvaluationType { A, B };

// One row of a budget: one source of uncertainty of one input quantity.
struct BudgetRow {
  std::string source{};       // "U1: разброс показаний", "RA: эталон", …
  EvaluationType type = EvaluationType::B;
  double value = 0;           // the input quantity's estimate
  double uncertainty = 0;     // standard uncertainty of this source, in the input's units
  double sensitivity = 0;     // ∂constant/∂input
  double contribution = 0;    // |sensitivity| · uncertainty, in the constant's units
  double dof = InfiniteDof;   // degrees of freedom; infinite for a type B row
};

struct MonteCarloResult {
  std::uint32_t draws = 0;
  double mean = 0;
  double uncertainty = 0;     // standard deviation of the draws
  double low = 0, high = 0;   // the probabilistically symmetric 95.45 % interval
};

struct Budget {
  std::string constant{};     // "UREF", "RREF", "KI05", "KI020", "KU", "RL"
  double value = 0;           // the constant, in double, from the inputs
  std::vector<BudgetRow> rows{};
  double combined = 0;        // u_c, by the law of propagation
  double dof = InfiniteDof;   // Welch–Satterthwaite
  double k = 2;
  double expanded = 0;        // U = k · u_c; the Monte Carlo half-width where that is used
  bool complete = true;       // false: a standard or an earlier calibration's uncertainty was missing
  std::optional<MonteCarloResult> monteCarlo{};
  bool monteCarloUsed = false;   // the two disagreed: `expanded` and `k` come from the interval
};

// Student's t for `dof` degrees of freedom (infinite: the normal) at the two-sided level
// BudgetCoverage. A non-integer dof is taken down to the integer below, as is usual; below 1: 1.
double CoverageFactor(double dof);

// The smallest step between the distinct values of a series of readings; with none (every
// reading the same, or one reading), the step of a single-precision number at that value.
double ReadingStep(const std::vector<double>& readings);

// KU = U / A1, KI = I / A3.
Budget RatioBudget(const std::string& constant, const char* referenceName, const ReferenceInput& reference,
                   const char* seriesName, const SeriesInput& series);

// RL = RREF · (A2 − 2·A1) / (UREF − A2); `shorted`: the short's own standard (value 0), if chosen.
// `covariance`: of UREF and RREF, where both come from one two-resistor solution (see
// CovarianceOf); it adds 2·c_UREF·c_RREF·cov to u_c², told in a row of its own whose
// contribution is the signed root of that term. None: taken as independent.
Budget LineBudget(const CalibratedInput& uref, const CalibratedInput& rref, const SeriesInput& a1,
                  const SeriesInput& a2, const ReferenceInput& shorted,
                  std::optional<double> covariance = std::nullopt);

// The covariance of two constants computed from the same independent inputs, by the linear
// propagation of their budgets: Σ c_a·c_b·u² over the sources both budgets name.
double CovarianceOf(const std::vector<BudgetRow>& a, const std::vector<BudgetRow>& b);

// UREF and RREF from RA, RB and the averages with each (A1, A2 with RA; B1, B2 with RB).
// Both by the law of propagation and by Monte Carlo (`draws`, seeded: the same inputs give the
// same numbers on every machine).
struct ReferencePairBudget {
  Budget uref, rref;
};
ReferencePairBudget ReferenceBudget(const ReferenceInput& ra, const ReferenceInput& rb, const SeriesInput& a1,
                                    const SeriesInput& a2, const SeriesInput& b1, const SeriesInput& b2,
                                    std::uint32_t draws = MonteCarloDraws, std::uint64_t seed = MonteCarloSeed);

}  // namespace adccal
