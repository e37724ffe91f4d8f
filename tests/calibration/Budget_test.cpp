// Each constant's uncertainty budget against worked examples. The expected numbers were worked
// out by hand (a calculator, sensitivities as difference quotients of the formula, Student's t
// by integrating its density), never by the code under test; each case shows its steps.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "calibration/Budget.h"

namespace adccal {
namespace {

const BudgetRow* RowOf(const Budget& b, const std::string& source) {
  for (const BudgetRow& r : b.rows)
    if (r.source == source) return &r;
  return nullptr;
}

// Student's t at 95.45 %, as the published table of coverage factors gives it (one more digit
// from integrating the density).
TEST(CoverageFactor, FollowsTheTableOfStudentsT) {
  struct Case {
    double dof, k;
  } const cases[] = {
      {1, 13.9677}, {2, 4.5265}, {3, 3.3068}, {4, 2.8693}, {9, 2.3198}, {19, 2.1405}, {29, 2.0900},
      {19.99, 2.1405},   // taken down to the integer below
      {0.4, 13.9677},    // below one: one
      {InfiniteDof, 2.0},
  };
  for (const Case& c : cases) EXPECT_NEAR(CoverageFactor(c.dof), c.k, 5e-4) << c.dof;
}

TEST(StandardUncertainty, CertificateIsNormalStatedAccuracyIsRectangular) {
  // U = 0.02 mV with k = 2: 0.01. ±(0.05 % of 20 mA + 0.002 mA) = ±0.012 mA: 0.012/√3 = 0.0069282.
  EXPECT_DOUBLE_EQ(StandardUncertaintyOf({.expanded = 0.02, .k = 2}, 100), 0.01);
  EXPECT_NEAR(StandardUncertaintyOf({.accuracy = true, .percent = 0.05, .offset = 0.002}, 20), 0.0069282, 1e-7);
  EXPECT_TRUE(std::isnan(StandardUncertaintyOf({.expanded = 0.02, .k = 0}, 100)));
}

TEST(ReadingStep, SmallestStepBetweenDistinctReadings) {
  EXPECT_NEAR(ReadingStep({1.0589, 1.0591, 1.0590, 1.0589, 1.0593}), 0.0001, 1e-12);
  // Readings all alike show no step: the single-precision step at 1.0 is 2^-23.
  EXPECT_DOUBLE_EQ(ReadingStep({1.0, 1.0, 1.0}), std::ldexp(1.0, -23));
  EXPECT_EQ(ReadingStep({}), 0.0);
}

// KU = U / A1 and KI = I / A3: sensitivities 1/A and −X/A².
TEST(RatioBudget, WorkedExamplesOfVoltageAndCurrent) {
  struct Row {
    const char* source;
    double sensitivity, contribution;
  };
  struct Case {
    const char* constant;
    const char* reference;
    const char* series;
    ReferenceInput input;
    SeriesInput readings;
    Row rows[4];
    double value, combined, dof, k;
  } const cases[] = {
      // KU: U = 100 mV, U = 0.02 mV (k = 2): u = 0.01 mV. A1 = 1.0589, s = 0.0004, N = 10,
      // step 0.0001, left of the approach ±0.00005.
      //   c_U = 1/1.0589 = 0.944376        c_A1 = −100/1.0589² = −89.18465
      //   U:      0.944376 · 0.01              = 0.0094438
      //   scatter 89.18465 · 0.0004/√10        = 0.0112811   (ν = 9)
      //   step    89.18465 · 0.0001/√12        = 0.0025745
      //   settle  89.18465 · 0.00005/√3        = 0.0025745
      //   u_c = √(sum of squares) = 0.0151560; ν_eff = u_c⁴ / (0.0112811⁴/9) = 29.32 → 29; k = 2.0900
      {"KU", "U", "U1", {100, StandardUncertainty{.expanded = 0.02, .k = 2}},
       {.mean = 1.0589, .deviation = 0.0004, .count = 10, .step = 0.0001, .settleLeft = 0.00005},
       {{"U: эталон", 0.944376, 0.0094438},
        {"U1: разброс показаний", -89.18465, 0.0112811},
        {"U1: разрешение", -89.18465, 0.0025745},
        {"U1: остаток установления", -89.18465, 0.0025745}},
       94.43762, 0.0151560, 29.32, 2.0900},
      // KI020: I = 20 mA from a source of ±(0.05 % + 0.002 mA): u = 0.0069282 mA. A3 = 1.0852,
      // s = 0.0003, N = 5, step 0.0001, left ±0.0002.
      //   c_I = 1/1.0852 = 0.921489        c_A3 = −20/1.0852² = −16.98284
      //   I:      0.921489 · 0.0069282         = 0.0063843
      //   scatter 16.98284 · 0.0003/√5         = 0.0022785   (ν = 4)
      //   step    16.98284 · 0.0001/√12        = 0.00049025
      //   settle  16.98284 · 0.0002/√3         = 0.0019610
      //   u_c = 0.0070736; ν_eff = u_c⁴ / (0.0022785⁴/4) = 371.6 → 371; k = 2.0068
      {"KI020", "I", "U3",
       {20, StandardUncertainty{.accuracy = true, .percent = 0.05, .offset = 0.002}},
       {.mean = 1.0852, .deviation = 0.0003, .count = 5, .step = 0.0001, .settleLeft = 0.0002},
       {{"I: эталон", 0.921489, 0.0063843},
        {"U3: разброс показаний", -16.98284, 0.0022785},
        {"U3: разрешение", -16.98284, 0.00049025},
        {"U3: остаток установления", -16.98284, 0.0019610}},
       18.42978, 0.0070736, 371.6, 2.0068},
  };
  for (const Case& c : cases) {
    const Budget b = RatioBudget(c.constant, c.reference, c.input, c.series, c.readings);
    EXPECT_EQ(b.constant, c.constant);
    EXPECT_NEAR(b.value, c.value, 1e-4) << c.constant;
    EXPECT_TRUE(b.complete) << c.constant;
    ASSERT_EQ(b.rows.size(), 4u) << c.constant;
    for (const Row& r : c.rows) {
      const BudgetRow* row = RowOf(b, r.source);
      ASSERT_NE(row, nullptr) << c.constant << " " << r.source;
      EXPECT_NEAR(row->sensitivity, r.sensitivity, std::fabs(r.sensitivity) * 1e-5) << r.source;
      EXPECT_NEAR(row->contribution, r.contribution, r.contribution * 1e-4) << r.source;
    }
    EXPECT_EQ(RowOf(b, std::string(c.series) + ": разброс показаний")->type, EvaluationType::A);
    EXPECT_NEAR(b.combined, c.combined, c.combined * 1e-4) << c.constant;
    EXPECT_NEAR(b.dof, c.dof, 0.05) << c.constant;
    EXPECT_NEAR(b.k, c.k, 5e-4) << c.constant;
    EXPECT_NEAR(b.expanded, c.k * c.combined, c.k * c.combined * 3e-4) << c.constant;
    EXPECT_FALSE(b.monteCarlo) << "Monte Carlo belongs to the two-resistor solution only";
  }
}

TEST(RatioBudget, WithoutAStandardTheBudgetIsIncompleteAndHasNoStandardRow) {
  const Budget b = RatioBudget("KU", "U", {.value = 100}, "U1",
                               {.mean = 1.0589, .deviation = 0.0004, .count = 10, .step = 0.0001});
  EXPECT_FALSE(b.complete);
  EXPECT_EQ(RowOf(b, "U: эталон"), nullptr);
  // What was evaluated is still reported: 89.18465 · √((0.0004/√10)² + (0.0001/√12)²) = 0.0115712.
  EXPECT_NEAR(b.combined, 0.0115712, 1e-6);
}

TEST(RatioBudget, WhatIsLeftOfTheApproachUnjudgedMakesItIncompleteWithoutItsRow) {
  const Budget b = RatioBudget("KU", "U", {100, StandardUncertainty{.expanded = 0.02, .k = 2}}, "U1",
                               {.mean = 1.0589, .deviation = 0.0004, .count = 10, .step = 0.0001,
                                .settleLeft = std::nan("")});
  EXPECT_FALSE(b.complete);
  EXPECT_EQ(RowOf(b, "U1: остаток установления"), nullptr);
  EXPECT_TRUE(std::isfinite(b.expanded));
}

TEST(RatioBudget, OneReadingHasNoTypeAEvaluation) {
  const Budget b = RatioBudget("KU", "U", {100, StandardUncertainty{.expanded = 0.02, .k = 2}}, "U1",
                               {.mean = 1.0589, .deviation = 0, .count = 1, .step = 0.0001});
  EXPECT_EQ(RowOf(b, "U1: разброс показаний"), nullptr);
  EXPECT_EQ(b.dof, InfiniteDof);
  EXPECT_DOUBLE_EQ(b.k, 2.0);
}

// RL = RREF · (A2 − 2·A1) / (UREF − A2) with UREF = 26.32 (u 0.004), RREF = 7491 Ω (u 1.5 Ω),
// A1 = 0.001 (s 0.00001), A2 = 0.0090247 (s 0.00002), N = 10, step 1e-6, settled.
//   n = A2 − 2·A1 = 0.0070247, d = UREF − A2 = 26.3109753
//   c_UREF = −RREF·n/d² = −0.0760140     c_RREF = n/d = 0.000266987
//   c_A1 = −2·RREF/d = −569.4202         c_A2 = RREF·(UREF − 2·A1)/d² = 284.7861
//   u_c = 0.0026025, ν_eff = 19.6 → 19, k = 2.1405
TEST(LineBudget, WorkedExampleWithTheEarlierCalibrationsUncertainty) {
  const SeriesInput a1{.mean = 0.001, .deviation = 0.00001, .count = 10, .step = 1e-6};
  const SeriesInput a2{.mean = 0.0090247, .deviation = 0.00002, .count = 10, .step = 1e-6};
  const ReferenceInput shorted{0, StandardUncertainty{.expanded = 0, .k = 2}};
  const Budget b = LineBudget({26.32, 0.004}, {7491, 1.5}, a1, a2, shorted);
  EXPECT_NEAR(b.value, 2.0000029, 1e-6);
  EXPECT_TRUE(b.complete);
  struct Row {
    const char* source;
    double sensitivity;
  } const rows[] = {{"UREF: последняя градуировка", -0.0760140},
                    {"RREF: последняя градуировка", 0.000266987},
                    {"U1: разброс показаний", -569.4202},
                    {"U2: разброс показаний", 284.7861},
                    {"Закоротка: эталон", -1}};
  for (const Row& r : rows) {
    const BudgetRow* row = RowOf(b, r.source);
    ASSERT_NE(row, nullptr) << r.source;
    EXPECT_NEAR(row->sensitivity, r.sensitivity, std::fabs(r.sensitivity) * 1e-5) << r.source;
  }
  EXPECT_NEAR(b.combined, 0.0026025, 1e-6);
  EXPECT_NEAR(b.dof, 19.63, 0.05);
  EXPECT_NEAR(b.k, 2.1405, 5e-4);
}

TEST(LineBudget, WithoutAnEarlierUncertaintyOrAShortItIsIncomplete) {
  const SeriesInput a1{.mean = 0.001, .deviation = 0.00001, .count = 10, .step = 1e-6};
  const SeriesInput a2{.mean = 0.0090247, .deviation = 0.00002, .count = 10, .step = 1e-6};
  const ReferenceInput shorted{0, StandardUncertainty{}};
  EXPECT_FALSE(LineBudget({26.32, std::nullopt}, {7491, 1.5}, a1, a2, shorted).complete);
  EXPECT_FALSE(LineBudget({26.32, 0.004}, {7491, 1.5}, a1, a2, {.value = 0}).complete);
}

// UREF and RREF from one two-resistor solution are correlated; RL's budget takes their
// covariance. By hand: UREF = 2.5 (u 0.001), RREF = 8000 Ω (u 2), A1 = 0.1, A2 = 0.5 read
// without scatter or step, the short exact:
//   n = 0.3, d = 2.0, RL = 1200; c_UREF = −RREF·n/d² = −600, c_RREF = n/d = 0.15
//   independent: u_c² = (600·0.001)² + (0.15·2)² = 0.36 + 0.09 = 0.45, u_c = 0.670820
//   cov = +0.0018 (ρ = 0.9): + 2·(−600)·0.15·0.0018 = −0.324 → u_c² = 0.126, u_c = 0.354965
//   cov = −0.0018 (ρ = −0.9): + 0.324 → u_c² = 0.774, u_c = 0.879773
// Every row has infinite ν: k = 2.
TEST(LineBudget, TheCovarianceOfUrefAndRrefFromOneSolutionIsPropagated) {
  struct Case {
    std::optional<double> covariance;
    double combined;
    double covarianceContribution;   // the signed root of its term; 0: no such row
  } const cases[] = {
      {std::nullopt, 0.670820, 0},
      {0.0, 0.670820, 0},
      {0.0018, 0.354965, -0.569210},
      {-0.0018, 0.879773, 0.569210},
  };
  const SeriesInput a1{.mean = 0.1, .count = 10};
  const SeriesInput a2{.mean = 0.5, .count = 10};
  const ReferenceInput shorted{0, StandardUncertainty{.expanded = 0, .k = 2}};
  for (const Case& c : cases) {
    const Budget b = LineBudget({2.5, 0.001}, {8000, 2}, a1, a2, shorted, c.covariance);
    EXPECT_NEAR(b.value, 1200, 1e-9);
    EXPECT_NEAR(b.combined, c.combined, 1e-6) << c.covariance.value_or(-1);
    EXPECT_EQ(b.k, 2.0);
    EXPECT_NEAR(b.expanded, 2 * c.combined, 2e-6);
    const BudgetRow* row = RowOf(b, "UREF и RREF: одна градуировка (ковариация)");
    if (c.covarianceContribution == 0) {
      EXPECT_EQ(row, nullptr);
      continue;
    }
    ASSERT_NE(row, nullptr);
    EXPECT_NEAR(row->contribution, c.covarianceContribution, 1e-6);
    EXPECT_EQ(row->value, *c.covariance);
    // The rows still account for u_c: Σ ±contribution² = u_c².
    double variance = 0;
    for (const BudgetRow& r : b.rows) variance += std::copysign(r.contribution * r.contribution, r.contribution);
    EXPECT_NEAR(variance, b.combined * b.combined, 1e-9);
  }
  // Without the earlier uncertainties there is nothing to correlate.
  EXPECT_EQ(RowOf(LineBudget({2.5, std::nullopt}, {8000, 2}, a1, a2, shorted, 0.0018),
                  "UREF и RREF: одна градуировка (ковариация)"),
            nullptr);
}

TEST(CovarianceOf, SumsOverTheSourcesBothBudgetsName) {
  // cov = 0.02·80·0.01² + 3·(−2000)·(1e-5)² = 1.6e-4 − 6e-7 = 1.594e-4; "only in one" adds nothing.
  const std::vector<BudgetRow> uref{{.source = "RA: эталон", .uncertainty = 0.01, .sensitivity = 0.02},
                                    {.source = "U1 (RA): разброс показаний", .uncertainty = 1e-5, .sensitivity = 3},
                                    {.source = "only in one", .uncertainty = 5, .sensitivity = 5}};
  const std::vector<BudgetRow> rref{{.source = "U1 (RA): разброс показаний", .uncertainty = 1e-5, .sensitivity = -2000},
                                    {.source = "RA: эталон", .uncertainty = 0.01, .sensitivity = 80}};
  EXPECT_NEAR(CovarianceOf(uref, rref), 1.594e-4, 1e-12);
  EXPECT_EQ(CovarianceOf(uref, {}), 0.0);
}

// The worked example of the reference run (RA = 40 Ω, RB = 160 Ω, UREF 26.32, RREF 7491 Ω):
// A1 = 0.001, A2 = 0.1417849, B1 = 0.002, B2 = 0.5543281. RA and RB certified with U = 0.004 Ω
// and 0.016 Ω (k = 2); each average of N readings with the scatter given, step 1e-6.
// Sensitivities as difference quotients of the formulas:
//   ∂UREF/∂(RA, RB, A1, A2, B1, B2) = 40.87443, −10.21861, 23392.76, −11758.83, −5941.827, 3034.369
//   ∂RREF/∂(…)                       = 11883.65, −2924.095, 6801109, −3418712, −1700277, 868296.7
struct PairCase {
  const char* what;
  double rb, b2, scatterU2;
  int count;
  // The law of propagation, worked by hand; the Monte Carlo interval from an independent
  // simulation (normal, rectangular and scaled t draws as the budget describes).
  double urefCombined, rrefCombined;
  double rrefLow, rrefHigh;
  bool monteCarloUsed;
};

const PairCase PairCases[] = {
    // N = 30, scatter 0.00002 on U2, 0.00001 on U1: both methods agree.
    //   u_c(UREF) = 0.131661, u_c(RREF) = 38.0387 Ω; ν_eff ≈ 2600, k = 2.001
    //   RREF: y ± U = 7491.0 ± 76.1 = [7414.9, 7567.1]; Monte Carlo [7415.1, 7568.3]
    {"agree", 160, 0.5543281, 0.00002, 30, 0.131661, 38.0387, 7415.1, 7568.3, false},
    // RB = 80 Ω, only twice RA, and U2 scattering 0.0003: the solution's denominator is uncertain
    // and the distribution of RREF skewed.
    //   B2 = (80·26.32 + 2·0.002·7491) / (7491 + 80) = 0.2820716
    //   u_c(UREF) = 2.16641, u_c(RREF) = 622.590 Ω; ν_eff ≈ 742, k = 2.0034
    //   RREF: y ± U = 7490.9 ± 1247.3 = [6243.6, 8738.2]; Monte Carlo (10^6 draws in four runs)
    //   [6383, 9054]: the ends differ by 139 and 316 Ω, beyond 5 % of u_c (31 Ω).
    {"differ", 80, 0.2820716, 0.0003, 30, 2.16641, 622.590, 6383, 9054, true},
};

TEST(ReferenceBudget, LawOfPropagationAndMonteCarloSideBySide) {
  for (const PairCase& c : PairCases) {
    const ReferenceInput ra{40, StandardUncertainty{.expanded = 0.004, .k = 2}};
    const ReferenceInput rb{c.rb, StandardUncertainty{.expanded = c.rb == 160 ? 0.016 : 0.004, .k = 2}};
    const SeriesInput a1{.mean = 0.001, .deviation = 0.00001, .count = c.count, .step = 1e-6};
    const SeriesInput a2{.mean = 0.1417849, .deviation = c.scatterU2, .count = c.count, .step = 1e-6};
    const SeriesInput b1{.mean = 0.002, .deviation = 0.00001, .count = c.count, .step = 1e-6};
    const SeriesInput b2{.mean = c.b2, .deviation = c.scatterU2, .count = c.count, .step = 1e-6};
    const ReferencePairBudget p = ReferenceBudget(ra, rb, a1, a2, b1, b2);
    EXPECT_TRUE(p.uref.complete && p.rref.complete) << c.what;
    EXPECT_NEAR(p.uref.value, 26.32, 0.002) << c.what;
    EXPECT_NEAR(p.rref.value, 7491, 1) << c.what;
    EXPECT_NEAR(p.uref.combined, c.urefCombined, c.urefCombined * 1e-4) << c.what;
    EXPECT_NEAR(p.rref.combined, c.rrefCombined, c.rrefCombined * 1e-4) << c.what;
    if (c.rb == 160) {
      EXPECT_NEAR(RowOf(p.rref, "RA: эталон")->sensitivity, 11883.65, 0.05);
      EXPECT_NEAR(RowOf(p.rref, "U1 (RB): разброс показаний")->sensitivity, -1700277, 5);
      EXPECT_NEAR(RowOf(p.uref, "U2 (RA): разброс показаний")->sensitivity, -11758.83, 0.05);
      EXPECT_NEAR(RowOf(p.uref, "RB: эталон")->sensitivity, -10.21861, 1e-4);
    }
    ASSERT_TRUE(p.rref.monteCarlo) << c.what;
    EXPECT_EQ(p.rref.monteCarlo->draws, MonteCarloDraws);
    // Two simulations of 10^5 and more draws agree on the 2.3 % tails to about 1 % of u_c.
    const double width = c.rrefCombined * 0.02;
    EXPECT_NEAR(p.rref.monteCarlo->low, c.rrefLow, width) << c.what;
    EXPECT_NEAR(p.rref.monteCarlo->high, c.rrefHigh, width) << c.what;
    EXPECT_EQ(p.rref.monteCarloUsed, c.monteCarloUsed) << c.what;
    if (c.monteCarloUsed) {
      // The reported U reaches the farther end of the Monte Carlo interval.
      EXPECT_NEAR(p.rref.expanded, p.rref.monteCarlo->high - p.rref.value, 1e-9);
      EXPECT_NEAR(p.rref.k, p.rref.expanded / p.rref.combined, 1e-12);
      EXPECT_GT(p.rref.k, 2.5) << "the skewed tail reaches beyond the linear interval";
    } else {
      EXPECT_NEAR(p.rref.expanded, CoverageFactor(p.rref.dof) * p.rref.combined, 1e-9);
    }
    // Every input moves UREF and RREF the same way (the sensitivities above share their signs
    // and stand nearly in proportion): the two are almost fully correlated.
    const double rho = CovarianceOf(p.uref.rows, p.rref.rows) / (p.uref.combined * p.rref.combined);
    EXPECT_GT(rho, 0.99) << c.what;
    EXPECT_LE(rho, 1 + 1e-12) << c.what;
  }
}

TEST(ReferenceBudget, SameSeedSameNumbersAndAMissingStandardMakesBothIncomplete) {
  const SeriesInput a1{.mean = 0.001, .deviation = 0.00001, .count = 10, .step = 1e-6};
  const SeriesInput a2{.mean = 0.1417849, .deviation = 0.00002, .count = 10, .step = 1e-6};
  const SeriesInput b1{.mean = 0.002, .deviation = 0.00001, .count = 10, .step = 1e-6};
  const SeriesInput b2{.mean = 0.5543281, .deviation = 0.00002, .count = 10, .step = 1e-6};
  const ReferenceInput ra{40, StandardUncertainty{.expanded = 0.004, .k = 2}};
  const ReferencePairBudget first = ReferenceBudget(ra, {.value = 160}, a1, a2, b1, b2, 100000);
  const ReferencePairBudget again = ReferenceBudget(ra, {.value = 160}, a1, a2, b1, b2, 100000);
  EXPECT_FALSE(first.uref.complete);
  EXPECT_FALSE(first.rref.complete);
  EXPECT_EQ(RowOf(first.rref, "RB: эталон"), nullptr);
  ASSERT_TRUE(first.rref.monteCarlo && again.rref.monteCarlo);
  EXPECT_EQ(first.rref.monteCarlo->low, again.rref.monteCarlo->low);
  EXPECT_EQ(first.uref.monteCarlo->high, again.uref.monteCarlo->high);
}

}  // namespace
}  // namespace adccal
