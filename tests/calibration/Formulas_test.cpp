// The formulas on averages, against the worked figures an engineer checks by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/NumberText.h"
#include "calibration/Calibration.h"

namespace adccal {
namespace {

// Both cases must come out at the same RREF and UREF. The second case has zero offset readings A1
// and B1, and its A2 and B2 are moved to match, so the formulas must take the offsets out.
TEST(ReferenceFormulas, WorkedExamplesGiveTheKnownResistorAndVoltage) {
  struct Case {
    float a1, a2, b1, b2;
  };
  const Case cases[] = {
      {0.001f, 0.1417849f, 0.002f, 0.5543281f},
      {0.0f, 0.1397955f, 0.0f, 0.5504117f},
  };
  for (const Case& c : cases) {
    // RREF is computed first because UREF is derived from it. In the first case UREF = 0.1417849 +
    // 7491·(0.1417849 − 0.002)/40 = 0.1418 + 26.178 = 26.320.
    const float rref = ComputeRref(40.0f, 160.0f, c.a1, c.a2, c.b1, c.b2);
    const float uref = ComputeUref(40.0f, rref, c.a1, c.a2);
    EXPECT_NEAR(rref, 7491.0f, 0.2f) << c.a2;
    EXPECT_NEAR(uref, 26.32f, 0.001f) << c.a2;
  }
}

TEST(ReferenceFormulas, UrefFromTheStoredRrefShowsAsWorkedByHand) {
  // UREF = A2 + RREF * (A2 - 2 A1) / RA with RA = 40.
  EXPECT_EQ(FloatToText(ComputeUref(40.0f, 7491.0f, 0.001f, 0.1417849f)), " 26.3200");
  // With A1 = 0 nothing is taken off A2, so 0.1 + 8000·0.1/40 = 20.1.
  EXPECT_EQ(FloatToText(ComputeUref(40.0f, 8000.0f, 0.0f, 0.1f)), " 20.1000");
  // Here 2·A1 = 0.02 comes off A2 before the scaling, so 0.1 + 8000·0.08/40 = 16.1.
  EXPECT_EQ(FloatToText(ComputeUref(40.0f, 8000.0f, 0.01f, 0.1f)), " 16.1000");
}

// FloatToText pads to eight characters with four decimals, so 116.2791 fills the width. KI is the
// current over A3: 5/0.2713 = 18.4298, and 20/1.0852 gives the same. KU is the voltage over A1:
// 100/1.0589 = 94.4376.
TEST(ConstantFormulas, WorkedExamplesShowAsTheOperatorSeesThem) {
  struct Case {
    const char* what;
    float value;
    const char* shown;
  };
  const Case cases[] = {
      {"KI05, I=5, A3=0.2713", ComputeKi(5.0f, 0.2713f), " 18.4298"},
      {"KI020, I=20, A3=1.0852", ComputeKi(20.0f, 1.0852f), " 18.4298"},
      {"KU, U=100, A1=1.0589", ComputeKu(100.0f, 1.0589f), " 94.4376"},
      {"KU, U=100, A1=0.86", ComputeKu(100.0f, 0.86f), "116.2791"},
      {"RL, A1=0.001, A2=0.0090247", ComputeRl(26.32f, 7491.0f, 0.001f, 0.0090247f), "  2.0000"},
      {"RL, A1=0, A2=0.4", ComputeRl(26.32f, 7491.0f, 0.0f, 0.4f), "115.6019"},
      {"RL, A1=0.005, A2=0.007", ComputeRl(26.32f, 7491.0f, 0.005f, 0.007f), " -0.8541"},
  };
  // The RL figures fit RREF·(A2 − 2·A1)/(UREF − A2). For example 7491·0.4/25.92 = 115.6019. When
  // A2 is below 2·A1 (0.007 against 0.010) the line comes out negative, −0.8541.
  for (const Case& c : cases) EXPECT_EQ(FloatToText(c.value), c.shown) << c.what;
}

// A zero denominator gives NaN, not the infinity that plain float division of a nonzero value
// would give. This keeps a missing reading apart from a quotient that overflows.
TEST(ConstantFormulas, ZeroDenominatorGivesNoNumber) {
  struct Case {
    const char* what;
    float value;
  };
  const Case cases[] = {
      {"KI with no current", ComputeKi(5.0f, 0.0f)},
      {"KU with no voltage", ComputeKu(100.0f, 0.0f)},
      {"RL with UREF equal to A2", ComputeRl(26.32f, 7491.0f, 0.001f, 26.32f)},
      {"RREF with equal resistors and readings", ComputeRref(40.0f, 40.0f, 0.001f, 0.2f, 0.001f, 0.2f)},
      {"UREF with RA = 0", ComputeUref(0.0f, 7491.0f, 0.001f, 0.2f)},
  };
  for (const Case& c : cases) EXPECT_TRUE(std::isnan(c.value)) << c.what;
}

// A reading near zero gives a constant beyond any float: an infinity, which no limit
// accepts, rather than an undefined conversion.
TEST(ConstantFormulas, QuotientBeyondTheFloatsRangeIsAnInfinity) {
  const float inf = std::numeric_limits<float>::infinity();
  // 5/1e-40 = 5e40 is past the float maximum of about 3.4e38, so the result becomes an infinity
  // whose sign follows the reference, as the −100 case shows.
  EXPECT_EQ(ComputeKi(5.0f, 1e-40f), inf);
  EXPECT_EQ(ComputeKu(-100.0f, 1e-40f), -inf);
  // 3e38·26/(26.32 − 26) is about 2.4e40, which is again beyond the float range.
  EXPECT_EQ(ComputeRl(26.32f, 3e38f, 0.0f, 26.0f), inf);
  EXPECT_TRUE(std::isfinite(ComputeKu(100.0f, 3e-37f))) << "3.3e38 still fits";
}

// AverageOf divides a sum by a count. A count of zero yields NaN rather than an infinity.
TEST(Averages, ComputedInDoubleAndRoundedOnce) {
  EXPECT_FLOAT_EQ(AverageOf(10.0f, 4), 2.5f);
  // 1/3 of 1.0f: the double quotient rounds to the float nearest to 1/3.
  EXPECT_EQ(AverageOf(1.0f, 3), 0.333333343f);
  EXPECT_EQ(AverageOf(0.2713f, 1), 0.2713f);
  EXPECT_TRUE(std::isnan(AverageOf(1.0f, 0)));
}

// Each voltage takes eleven characters with seven decimals. ERR shows the fifth LiveValues field
// as four upper-case hex digits. 123.4567891 shows as 123.4567871 because that is the nearest
// float.
TEST(ReadingsLine, ShowsTheThreeVoltagesAndTheErrorCode) {
  struct Case {
    LiveValues live;
    const char* line;
  };
  const Case cases[] = {
      {{1.0589f, 0.1398f, 0.0f, 0, 0, 0},
       "U1=  1.0589000   U2=  0.1398000   U3=  0.0000000   ERR=0000"},
      {{-0.5f, 12.25f, 123.4567891f, 0, 0xAB, 0},
       "U1= -0.5000000   U2= 12.2500000   U3=123.4567871   ERR=00AB"},
      {{0, 0, 0, 0, 0x08, 0}, "U1=  0.0000000   U2=  0.0000000   U3=  0.0000000   ERR=0008"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadingsLine(c.live), c.line);
}

// There is no width cap and no exponent form. 1e25 prints every integer digit plus seven decimals
// and reads back to the same float, and −FLT_MAX starts with its 340.
TEST(ReadingsLine, HugeReadingsAreShownInFull) {
  const std::string text = AdcValueToText(1e25f);
  EXPECT_EQ(text.substr(text.size() - 8), ".0000000");
  EXPECT_EQ(TextToFloat(text), 1e25f);
  EXPECT_EQ(AdcValueToText(-std::numeric_limits<float>::max()).substr(0, 4), "-340");
}

}  // namespace
}  // namespace adccal
