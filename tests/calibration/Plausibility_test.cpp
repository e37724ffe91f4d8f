// Whether a settled reading fits the reference asked for: right references pass, a
// disconnected input or a reference of the wrong kind or value does not, and the question
// says what was read against what was expected.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "calibration/Plausibility.h"

namespace adccal {
namespace {

// These limits become expected ranges. For KU the band for U1 runs from the reference over ku_max
// to the reference over ku_min.
CalibrationSettings DefaultLimits() {
  CalibrationSettings g;
  g.rref_min = 6000, g.rref_max = 9000, g.uref_min = 18, g.uref_max = 32;
  g.ku_min = 75, g.ku_max = 115, g.ki05_min = 14, g.ki05_max = 22, g.ki020_min = 16, g.ki020_max = 24;
  return g;
}

// What a channel with UREF 25.1 and RREF 7800 reads with `ohms` at its input.
LiveValues WithResistance(double ohms) {
  // The reading is built from the reference formula run backwards, A2·(RREF + R) = UREF·R +
  // 2·RREF·A1, so it implies UREF 25.1. For 40 ohms, U1 = 0.002 and U2 = (1004 + 31.2)/7840 ≈
  // 0.1320.
  LiveValues r;
  r.U1 = static_cast<float>(0.001 + 2.5e-5 * ohms);
  r.U2 = static_cast<float>((ohms * 25.1 + 2 * 7800.0 * r.U1) / (7800.0 + ohms));
  return r;
}

LiveValues WithU1(double u1) {
  LiveValues r;
  r.U1 = static_cast<float>(u1);
  return r;
}

LiveValues WithU3(double u3) {
  LiveValues r;
  r.U3 = static_cast<float>(u3);
  return r;
}

// Each check is held as a function so that it runs only when the loop reaches its case.
struct Case {
  const char* name;
  std::function<PlausibilityCheck()> check;
  bool plausible;
};

// KU passes when U1 lies from 100/115 = 0.8696 to 100/75 = 1.3333, ends included, and 10/98.7 ≈
// 0.101 is far below that. Current works the same way on U3: 20/17.2 ≈ 1.163 misses the band 5/22
// to 5/14. A shorted line passes only between −100 and 100 ohms, so a connected 160-ohm sensor
// fails.
TEST(Plausibility, RightReferencesPassAndWrongOnesDoNot) {
  const CalibrationSettings g = DefaultLimits();
  const Case cases[] = {
      {"KU, 100 mV connected", [&] { return CheckVoltageReading(WithU1(100 / 98.7), 100, g); }, true},
      {"KU, at a limit", [&] { return CheckVoltageReading(WithU1(100 / 115.0), 100, g); }, true},
      {"KU, nothing connected", [&] { return CheckVoltageReading(WithU1(0), 100, g); }, false},
      {"KU, 10 mV where 100 were asked", [&] { return CheckVoltageReading(WithU1(10 / 98.7), 100, g); }, false},
      {"KU, no number", [&] { return CheckVoltageReading(WithU1(NAN), 100, g); }, false},
      {"KI05, 5 mA", [&] { return CheckCurrentReading(WithU3(5 / 17.2), 5, g.ki05_min, g.ki05_max); }, true},
      {"KI05, 20 mA where 5 were asked",
       [&] { return CheckCurrentReading(WithU3(20 / 17.2), 5, g.ki05_min, g.ki05_max); }, false},
      {"KI020, 20 mA", [&] { return CheckCurrentReading(WithU3(20 / 19.6), 20, g.ki020_min, g.ki020_max); }, true},
      {"KI020, nothing", [&] { return CheckCurrentReading(WithU3(0), 20, g.ki020_min, g.ki020_max); }, false},
      {"RL, line of 1.5 ohm", [&] { return CheckShortedLineReading(WithResistance(1.5), 25.1f, 7800); }, true},
      // The result step takes a line below zero: a short that reads a little below it is not questioned.
      {"RL, short line reading slightly negative",
       [&] { return CheckShortedLineReading(WithResistance(-0.5), 25.1f, 7800); }, true},
      {"RL, sensor still connected",
       [&] { return CheckShortedLineReading(WithResistance(160), 25.1f, 7800); }, false},
      {"RA 40 ohm", [&] { return CheckResistorReading(WithResistance(40), 40, g); }, true},
      {"RB 160 ohm", [&] { return CheckResistorReading(WithResistance(160), 160, g); }, true},
      {"RB where RA was asked", [&] { return CheckResistorReading(WithResistance(160), 40, g); }, false},
      {"nothing where RA was asked", [&] { return CheckResistorReading(LiveValues{}, 40, g); }, false},
  };
  // A plausible reading carries no question, and a doubtful one always carries one.
  for (const Case& c : cases) {
    const PlausibilityCheck result = c.check();
    EXPECT_EQ(result.plausible, c.plausible) << c.name;
    EXPECT_EQ(result.question.empty(), c.plausible) << c.name;
  }
}

TEST(Plausibility, TheQuestionSaysWhatWasReadAgainstWhatWasExpected) {
  const CalibrationSettings g = DefaultLimits();
  EXPECT_EQ(CheckVoltageReading(WithU1(0), 100, g).question,
            "Показания не соответствуют подключенному эталону: U1=  0.0000000 при 100.0000  mV; "
            "ожидалось U1 от   0.8695652 до   1.3333334. Проверьте подключение. Продолжить градуировку?");
  EXPECT_EQ(CheckCurrentReading(WithU3(1.25), 5, g.ki05_min, g.ki05_max).question,
            "Показания не соответствуют подключенному эталону: U3=  1.2500000 при   5.0000  mA; "
            "ожидалось U3 от   0.2272727 до   0.3571429. Проверьте подключение. Продолжить градуировку?");
  // With U1 = 0.5 and U2 at zero, the line works out to 7800·(0 − 2·0.5)/(25.1 − 0) = −310.7570,
  // well outside the ±100 band.
  EXPECT_EQ(CheckShortedLineReading(WithU1(0.5), 25.1f, 7800).question,
            "Показания не соответствуют подключенному эталону: Rl Om=-310.7570 при замкнутой накоротко "
            "линии; ожидалось Rl Om от -100.0000 до 100.0000. Проверьте подключение. Продолжить градуировку?");
}

}  // namespace
}  // namespace adccal
