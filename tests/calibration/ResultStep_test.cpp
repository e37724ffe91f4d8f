// The result step: limits, the write-at-once question, what is stored. No instrument is
// attached, so a write attempted by mistake would show up as a reported failure.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "calibration/Calibration.h"
#include "channel/CalibrationConstants.h"
#include "support/ScriptedConsole.h"

namespace adccal {
namespace {

using test::ScriptedConsole;

class ResultStep : public ::testing::Test {
protected:
  // With the switch at 1, an accepted value brings up the write-at-once question. The starting
  // values set here are the baseline each test compares against to tell whether anything was
  // stored.
  ResultStep() {
    session.grad.wr_grad_immid = 1;
    session.grad.rref_min = 6000.0f;
    session.grad.rref_max = 9000.0f;
    session.grad.uref_min = 18.0f;
    session.grad.uref_max = 32.0f;
    session.channels[Channel].ki05 = 18.43f;
    session.channels[Channel].uref = 26.32f;
    session.channels[Channel].rref = 7491.0f;
  }

  // This describes Ki 0-5: limits 14 to 22, the texts for the warning and result dialogs, and a
  // member pointer that picks which ChannelRecord field a store goes to.
  CalibrationResult Ki05() const {
    return {.min = 14.0f,
            .max = 22.0f,
            .warningLabel = "Ki 0-5 =",
            .resultLabel = "В результате получили Ki 0-5=",
            .name = "Ki 0-5",
            .field = &ChannelRecord::ki05,
            .kind = constant_kind::Ki05};
  }

  static constexpr std::uint32_t Channel = 3;
  ScriptedConsole console;
  Session session{console};
};

// Both 14 and 22 are accepted. 22.0001 and 13.9999 are refused with a single OK-only warning that
// prints the value with four decimals.
TEST_F(ResultStep, LimitsAreInclusiveAndRefusedValuesStoreNothing) {
  struct Case {
    float value;
    bool accepted;
    const char* warning;
  };
  const Case cases[] = {
      {14.0f, true, ""},
      {22.0f, true, ""},
      {18.4298f, true, ""},
      {22.0001f, false, "Ki 0-5 = 22.0001  и выходит за границы допустимого"},
      {13.9999f, false, "Ki 0-5 = 13.9999  и выходит за границы допустимого"},
  };
  // With the switch off, an accepted value is stored without any dialog, so an empty dialog list
  // marks acceptance.
  session.grad.wr_grad_immid = 0;
  for (const Case& c : cases) {
    console.dialogs.clear();
    // The value is reset for each case so that a value stored by an earlier case is not taken for
    // the starting one.
    session.channels[Channel].ki05 = 18.43f;
    EXPECT_EQ(OfferCalibrationResult(session, c.value, Ki05(), Channel), 0);
    if (c.accepted) {
      EXPECT_TRUE(console.dialogs.empty()) << c.value;
      EXPECT_EQ(session.channels[Channel].ki05, c.value);
    } else {
      ASSERT_EQ(console.dialogs.size(), 1u) << c.value;
      EXPECT_EQ(console.dialogs[0].caption, "Ошибка калибровки");
      EXPECT_EQ(console.dialogs[0].text, c.warning);
      EXPECT_EQ(console.dialogs[0].buttons, Buttons::Ok);
      EXPECT_EQ(console.dialogs[0].icon, Icon::Warning);
      EXPECT_EQ(session.channels[Channel].ki05, 18.43f);
    }
  }
}

TEST_F(ResultStep, ValueThatIsNoNumberIsRefusedWithItsOwnWarning) {
  const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  // With the lower limit open, −infinity would pass a minimum test. The separate "Не удалось
  // вычислить" warning shows that NaN and both infinities are refused by their own check, not by
  // the range test.
  CalibrationResult open = Ki05();
  open.min = -std::numeric_limits<float>::infinity();   // as the line run has no lower limit
  for (float v : values) {
    console.dialogs.clear();
    EXPECT_EQ(OfferCalibrationResult(session, v, open, Channel), 0);
    ASSERT_EQ(console.dialogs.size(), 1u) << v;
    EXPECT_EQ(console.dialogs[0].caption, "Ошибка калибровки");
    EXPECT_EQ(console.dialogs[0].icon, Icon::Warning);
    EXPECT_NE(console.dialogs[0].text.find("Не удалось вычислить Ki 0-5"), std::string::npos);
    EXPECT_EQ(session.channels[Channel].ki05, 18.43f);
  }
}

// Answering No turns down only the write to the instrument; the result still replaces the value
// held in the session.
TEST_F(ResultStep, NoStoresWithoutWriting) {
  console.answers = {Answer::No};
  EXPECT_EQ(OfferCalibrationResult(session, 18.4298f, Ki05(), Channel), 0);
  ASSERT_EQ(console.dialogs.size(), 1u);
  EXPECT_EQ(console.dialogs[0].caption, "Результат градуировки");
  EXPECT_EQ(console.dialogs[0].text, "В результате получили Ki 0-5= 18.4298.  Записать в прибор сразу?");
  EXPECT_EQ(console.dialogs[0].buttons, Buttons::YesNo);
  EXPECT_EQ(console.dialogs[0].icon, Icon::Information);
  EXPECT_EQ(session.channels[Channel].ki05, 18.4298f);
  EXPECT_TRUE(console.EventsStartingWith("panel7").empty());
}

// Only 1 asks the question. 0, 2 and −1 store 15, 17 and 14, all within 14 to 22, and each differs
// from the one before, so every store can be seen.
TEST_F(ResultStep, AnySwitchValueOtherThanOneStoresWithoutAsking) {
  for (int wr : {0, 2, -1}) {
    session.grad.wr_grad_immid = wr;
    console.dialogs.clear();
    EXPECT_EQ(OfferCalibrationResult(session, 15.0f + wr, Ki05(), Channel), 0);
    EXPECT_TRUE(console.dialogs.empty()) << wr;
    EXPECT_EQ(session.channels[Channel].ki05, 15.0f + wr);
  }
}

// A call shows one warning only. When both values are out, as with 40 and 5000, only RREF's
// warning is given, and neither value is stored.
TEST_F(ResultStep, ReferenceChecksRrefFirstThenUref) {
  struct Case {
    float uref, rref;
    const char* warning;
  };
  const Case cases[] = {
      {40.0f, 5000.0f, "Rref=5000.0000 и выходит за границы допустимого"},
      {26.0f, 9000.5f, "Rref=9000.5000 и выходит за границы допустимого"},
      {17.5f, 7000.0f, "Uref= 17.5000 и выходит за границы допустимого"},
      {32.001f, 6000.0f, "Uref= 32.0010 и выходит за границы допустимого"},
  };
  for (const Case& c : cases) {
    console.dialogs.clear();
    EXPECT_EQ(OfferReferenceResult(session, c.uref, c.rref, Channel), 0);
    ASSERT_EQ(console.dialogs.size(), 1u);
    EXPECT_EQ(console.dialogs[0].caption, "Ошибка калибровки");
    EXPECT_EQ(console.dialogs[0].text, c.warning);
    EXPECT_EQ(console.dialogs[0].icon, Icon::Warning);
    EXPECT_EQ(session.channels[Channel].uref, 26.32f);
    EXPECT_EQ(session.channels[Channel].rref, 7491.0f);
  }
}

// Both ends of both ranges are accepted. Dialogs are cleared on each pass, so after the loop the
// first dialog belongs to the last pair, 32 and 9000.
TEST_F(ResultStep, ReferenceAcceptsItsLimitsAndStoresBothOnNo) {
  const float pairs[][2] = {{18.0f, 6000.0f}, {32.0f, 9000.0f}};
  for (const auto& p : pairs) {
    console.dialogs.clear();
    console.answers = {Answer::No};
    EXPECT_EQ(OfferReferenceResult(session, p[0], p[1], Channel), 0);
    ASSERT_EQ(console.dialogs.size(), 1u);
    EXPECT_EQ(console.dialogs[0].caption, "Результат градуировки");
    EXPECT_EQ(session.channels[Channel].uref, p[0]);
    EXPECT_EQ(session.channels[Channel].rref, p[1]);
  }
  EXPECT_EQ(console.dialogs[0].text,
            "В результате получили Uref= 32.0000   Rref=9000.0000.   Записать в прибор сразу?");
}

// A NaN UREF beside a valid RREF still refuses the pair, because the two are stored together or
// not at all.
TEST_F(ResultStep, ReferenceThatIsNoNumberStoresNeither) {
  EXPECT_EQ(OfferReferenceResult(session, std::nanf(""), 7000.0f, Channel), 0);
  ASSERT_EQ(console.dialogs.size(), 1u);
  EXPECT_NE(console.dialogs[0].text.find("Не удалось вычислить Uref и Rref"), std::string::npos);
  EXPECT_EQ(session.channels[Channel].uref, 26.32f);
  EXPECT_EQ(session.channels[Channel].rref, 7491.0f);
}

}  // namespace
}  // namespace adccal
