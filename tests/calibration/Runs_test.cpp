// The five runs against the simulated bench: the operator's boxes in order, the constant
// recovered from the bench's hidden truth, and where it goes (record, instrument).

#include "RunFixture.h"
#include "support/BenchTruth.h"

namespace adccal {
namespace {

using test::CalibrationBench;

// One row per run: how to wire the bench, the boxes expected, where the result lands in the record
// and in the instrument, and how close it must come to the truth.
struct RunCase {
  const char* name;
  // Compared by address with CalibrateUrefRref to choose the reference run's special branches.
  LinkResult (*run)(Session&, std::uint32_t);
  sim::Wiring wiring;
  // For the line run, the resistance of the shorted line; for the others, the current or voltage
  // the prompt asks for.
  double wired;                     // what the prompt asks to connect (RA for the reference run)
  sim::CurrentRange range;
  // Each entry is the caption, " | ", then the text, matched one-for-one against the boxes the
  // console recorded.
  std::vector<std::string> prompts;   // "caption | text", in order
  // Where the run leaves its constant. For the reference run this is rref; uref is checked apart.
  float ChannelRecord::*field;
  double truth;
  double noiselessTolerance;
  double noisyTolerance;            // noise 2e-6 on every reading, 8 measurements
  const char* question;             // the result label; the value and the ending follow
  // Base addresses handed to ExpectInInstrument for the stored and the working copy.
  std::uint32_t storedBase, workingBase;
};

// 5 mA on the 5 mA range; the hidden Ki 0-5 is 17.2.
const RunCase Ki05Case = {
    .name = "Ki05",
    .run = CalibrateKi05,
    .wiring = sim::Wiring::Current,
    .wired = 5.0,
    .range = sim::CurrentRange::Range5mA,
    .prompts = {"Градуировка параметра Ki 0-5 мА | Подключите ко входу ток   5.0000  mA"},
    .field = &ChannelRecord::ki05,
    .truth = 17.2,
    .noiselessTolerance = 0.0001,
    .noisyTolerance = 0.002,
    .question = "В результате получили Ki 0-5=",
    .storedBase = 80,
    .workingBase = 462,
};
// 20 mA on the 20 mA range; the hidden Ki 0-20 is 19.6.
const RunCase Ki020Case = {
    .name = "Ki020",
    .run = CalibrateKi020,
    .wiring = sim::Wiring::Current,
    .wired = 20.0,
    .range = sim::CurrentRange::Range20mA,
    .prompts = {"Градуировка параметра Ki 0-20 мА | Подключите ко входу ток  20.0000  mA"},
    .field = &ChannelRecord::ki020,
    .truth = 19.6,
    .noiselessTolerance = 0.0001,
    .noisyTolerance = 0.002,
    .question = "В результате получили Ki 0-20=",
    .storedBase = 104,
    .workingBase = 486,
};
// 100 mV; the hidden KU is 98.7. The bases 56 and 438 are the 0x38 and 0x1B6 that the journal
// tests check.
const RunCase KuCase = {
    .name = "Ku",
    .run = CalibrateKu,
    .wiring = sim::Wiring::Voltage,
    .wired = 100.0,
    .range = sim::CurrentRange::BySensorType,
    .prompts = {"Градуировка параметра Ku 0-100 mV | Подключите ко входу напряжение 100.0000  mV"},
    .field = &ChannelRecord::ku,
    .truth = 98.7,
    .noiselessTolerance = 0.0001,
    .noisyTolerance = 0.002,
    .question = "В результате получили Ku 0-100 mV=",
    .storedBase = 56,
    .workingBase = 438,
};
// The shorted line's resistance is both what is wired and what is recovered, 1.5 ohms. Its
// tolerances are ten times looser than the gains'.
const RunCase RlCase = {
    .name = "Rl",
    .run = CalibrateRl,
    .wiring = sim::Wiring::ShortedLine,
    .wired = 1.5,
    .range = sim::CurrentRange::BySensorType,
    .prompts = {"Градуировка параметра Rl Om | На дальнем конце линии датчика ТС замкните "
                "накоротко оба провода"},
    .field = &ChannelRecord::lin,
    .truth = 1.5,
    .noiselessTolerance = 0.001,
    .noisyTolerance = 0.01,
    .question = "В результате получили Rl  Om=",
    .storedBase = 176,
    .workingBase = 558,
};
// Two prompts, 40 then 160 ohms. The question is empty because Question() builds the reference
// run's two-value text itself, and the tolerances are in ohms around 7800.
const RunCase RrefCase = {
    .name = "Rref",
    .run = CalibrateUrefRref,
    .wiring = sim::Wiring::Resistance,
    .wired = 40.0,
    .range = sim::CurrentRange::BySensorType,
    .prompts = {"Градуировка параметров Uref и Rref | Подключите ко входу резистор сопротивлением "
                " 40.0000  Ом",
                "Градуировка параметров Uref и Rref | Подключите ко входу резистор сопротивлением "
                "160.0000  Ом"},
    .field = &ChannelRecord::rref,
    .truth = 7800.0,
    .noiselessTolerance = 1.0,
    .noisyTolerance = 15.0,
    .question = "",
    .storedBase = 152,
    .workingBase = 534,
};

// Parameterised over the five RunCase rows. Each test wires the bench through WireBench before the
// run starts.
class Runs : public CalibrationBench, public ::testing::WithParamInterface<RunCase> {
protected:
  // Wires the bench as each prompt asks: the reference run moves from RA to RB at its
  // second prompt.
  void WireBench(const RunCase& c, double noise) {
    // A fresh bench each time, so nothing from an earlier wiring carries over.
    sim::ChannelBench bench;
    bench.wiring = c.wiring;
    bench.value = c.wired;
    bench.truth = test::HiddenConstants();
    bench.range = c.range;
    instrument.SetBench(static_cast<int>(Channel), bench);
    // Noise of 0 gives exact results; 2e-6 is used with 8 measurements.
    instrument.SetNoise(noise);
    // The line run evaluates the resistance relation with the channel's constants.
    Record().uref = static_cast<float>(bench.truth.uref);
    Record().rref = static_cast<float>(bench.truth.rref);
    // The moment the second reference prompt is shown, the bench switches to 160 ohms, so the
    // readings after it see the second resistor. No other run shows that text, so for them the
    // hook does nothing.
    console.onEvent = [this](const std::string& e) {
      if (e.find("резистор сопротивлением 160.0000") != std::string::npos)
        instrument.Wire(static_cast<int>(Channel), sim::Wiring::Resistance, 160.0);
    };
  }

  // Builds the expected final box from what the run left in the record, so formatting is checked
  // without knowing the computed value beforehand. The reference run uses three blanks before its
  // ending, the others two.
  std::string Question(const RunCase& c) {
    if (c.run == CalibrateUrefRref)
      return "Результат градуировки | В результате получили Uref=" + FloatToText(Record().uref) +
             "   Rref=" + FloatToText(Record().rref) + ".   Записать в прибор сразу?";
    return std::string("Результат градуировки | ") + c.question + FloatToText(Record().*c.field) +
           ".  Записать в прибор сразу?";
  }
};

// Started through the command entry, so the closing refresh event (checked last) is part of the
// test.
TEST_P(Runs, YesStoresTheHiddenConstantAndWritesItToTheInstrument) {
  const RunCase& c = GetParam();
  WireBench(c, 0.0);

  StartCalibrationCommand(session, c.run);

  // The boxes expected are every prompt, then the write question.
  std::vector<std::string> boxes = c.prompts;
  boxes.push_back(Question(c));
  EXPECT_EQ(Boxes(), boxes);
  EXPECT_NEAR(Record().*c.field, c.truth, c.noiselessTolerance);
  // Yes at the question writes both the stored and the working copy.
  ExpectInInstrument(c.storedBase, c.workingBase, Record().*c.field);
  // The reference run also yields Uref, about 25.1, in its own pair of addresses.
  if (c.run == CalibrateUrefRref) {
    EXPECT_NEAR(Record().uref, 25.1f, 0.005f);
    ExpectInInstrument(128, 510, Record().uref);
  }
  EXPECT_EQ(console.events.back(), "refresh");
}

// With wr_grad_immid 0 no write question is shown. Only the prompts appear as dialogs, and nothing
// is written.
TEST_P(Runs, RecoversTheHiddenConstantWithinTheNoise) {
  const RunCase& c = GetParam();
  WireBench(c, 2e-6);
  // Chained assignment gives every run type 8 measurements, the count noisyTolerance assumes.
  session.grad.usr_ref = session.grad.usr_ku = session.grad.usr_ki = 8;
  session.grad.wr_grad_immid = 0;

  EXPECT_EQ(c.run(session, Channel), 0);

  EXPECT_NEAR(Record().*c.field, c.truth, c.noisyTolerance);
  if (c.run == CalibrateUrefRref) {
    EXPECT_NEAR(Record().uref, 25.1f, 0.05f);
  }
  EXPECT_EQ(WritesSent(), 0);
  EXPECT_EQ(console.dialogs.size(), c.prompts.size());
}

// Yes to each prompt, then No to the write question: the value is kept in the record but never
// sent.
TEST_P(Runs, NoAtTheQuestionStoresWithoutWriting) {
  const RunCase& c = GetParam();
  WireBench(c, 0.0);
  console.answers.assign(c.prompts.size(), Answer::Yes);
  console.answers.push_back(Answer::No);

  EXPECT_EQ(c.run(session, Channel), 0);

  EXPECT_NEAR(Record().*c.field, c.truth, c.noiselessTolerance);
  EXPECT_EQ(WritesSent(), 0);
}

// No at the last prompt. For one-prompt runs this is the only answer, and no reading is taken.
TEST_P(Runs, NoAtAPromptEndsTheRunWithNothingStored) {
  const RunCase& c = GetParam();
  WireBench(c, 0.0);
  const ChannelRecord before = Record();
  // The last prompt: for the reference run the first measurement is complete by then.
  console.answers.assign(c.prompts.size() - 1, Answer::Yes);
  console.answers.push_back(Answer::No);

  EXPECT_EQ(c.run(session, Channel), 0);

  EXPECT_EQ(console.dialogs.size(), c.prompts.size());
  EXPECT_EQ(Record().*c.field, before.*c.field);
  EXPECT_EQ(Record().uref, before.uref);
  // The reference run's first phase takes 2 settle readings plus 3 measurements, the default
  // counts.
  EXPECT_EQ(ReadingsTaken(), c.run == CalibrateUrefRref ? 2 + 3 : 0);
}

// The instrument rejects the write. The run must show an error box and keep the computed value in
// the record.
TEST_P(Runs, FailedWriteIsReportedAndTheValueStaysStored) {
  const RunCase& c = GetParam();
  WireBench(c, 0.0);
  sim::Fault refused;
  refused.kind = sim::FaultKind::ErrorReply;
  refused.command = 27;   // the first write to a stored copy
  refused.errorCode = 2;
  instrument.AddFault(refused);

  StartCalibrationCommand(session, c.run);

  // The prompts, the write question, then the error box.
  ASSERT_EQ(console.dialogs.size(), c.prompts.size() + 2);
  EXPECT_EQ(console.dialogs.back().text, "Слишком большой операнд (ERR 4)");
  EXPECT_NEAR(Record().*c.field, c.truth, c.noiselessTolerance);
  EXPECT_EQ(console.events.back(), "refresh");
}

// Each case is named after its row, so a failure names the run.
INSTANTIATE_TEST_SUITE_P(FiveRuns, Runs,
                         ::testing::Values(RrefCase, Ki05Case, Ki020Case, KuCase, RlCase),
                         [](const auto& info) { return std::string(info.param.name); });

// Plain bench fixture for checks that do not fit the table.
class RunDetails : public CalibrationBench {};

// One settle cycle and two measurements per resistor, so every panel picture of the reference run
// can be listed.
TEST_F(RunDetails, ReferenceRunNamesEachResistorInItsPhases) {
  instrument.Wire(static_cast<int>(Channel), sim::Wiring::Resistance, 40.0);
  session.grad.del_ref = 1;
  session.grad.usr_ref = 2;
  session.grad.wr_grad_immid = 0;
  console.onEvent = [this](const std::string& e) {
    if (e.find("резистор сопротивлением 160.0000") != std::string::npos)
      instrument.Wire(static_cast<int>(Channel), sim::Wiring::Resistance, 160.0);
  };

  EXPECT_EQ(CalibrateUrefRref(session, Channel), 0);

  std::vector<std::string> phases;
  // Panel events look like "calib caption | phase | …". The phase is the middle field, paired with
  // the counter recorded for the same picture.
  for (const std::string& e : console.EventsStartingWith("calib Идет градуировка по UREF RREF. | ")) {
    const std::size_t from = e.find(" | ") + 3;
    phases.push_back(e.substr(from, e.find(" | ", from) - from) + " / " +
                     Counters()[phases.size()]);
  }
  // Each resistor shows two settle pictures with one cycle left, then three measurement pictures:
  // "1", "1 of 2", "2 of 2".
  const std::vector<std::string> expected = {
      "Выполняется выдержка времени перед измерением с первым резистором. / До окончания осталось циклов 1",
      "Выполняется выдержка времени перед измерением с первым резистором. / До окончания осталось циклов 1",
      "Идет накопление результатов измерения с первым резистором. / Измерение 1",
      "Идет накопление результатов измерения с первым резистором. / Измерение 1 из 2",
      "Идет накопление результатов измерения с первым резистором. / Измерение 2 из 2",
      "Выполняется выдержка времени перед измерением со вторым резистором. / До окончания осталось циклов 1",
      "Выполняется выдержка времени перед измерением со вторым резистором. / До окончания осталось циклов 1",
      "Идет накопление результатов измерения со вторым резистором. / Измерение 1",
      "Идет накопление результатов измерения со вторым резистором. / Измерение 1 из 2",
      "Идет накопление результатов измерения со вторым резистором. / Измерение 2 из 2",
  };
  EXPECT_EQ(phases, expected);
  // 2 resistors × (1 settle + 2 measurements).
  EXPECT_EQ(ReadingsTaken(), 6);
  // This bench was wired with Wire alone, not with test::HiddenConstants(), so the expected Rref
  // is not the 7800 used elsewhere.
  EXPECT_NEAR(Record().rref, 7491.0f, 1.0f);
}

// Each run against its own limits: the bench gives the hidden constants (Rref 7800,
// Uref 25.1, Ki05 17.2, Ki020 19.6, Ku 98.7, a line of 1.5 ohms) and each case moves the
// run's own limits just past it on one side. Every other run's limits are set the other way
// (wide open where the run must refuse, shut where it must accept), so a run that looks at
// another run's limits, or at none, or at one side only, fails a case.
TEST_F(RunDetails, EachRunRefusesOutsideItsOwnLimitsWithItsOwnLabel) {
  using Limit = float CalibrationSettings::*;
  // One limit pair of the run under test, given as member pointers, and the values to set there.
  struct OwnLimits {
    Limit min, max;
    float low, high;
  };
  // A run, the bench to give it, its own limits, and either the warning it must show or nullptr if
  // it must accept.
  struct Case {
    const char* name;
    LinkResult (*run)(Session&, std::uint32_t);
    float ChannelRecord::*field;
    sim::ChannelBench bench;
    std::vector<OwnLimits> limits;
    const char* label;   // of the warning; nullptr: accepted
    double shown;        // the value in the warning, within a tolerance for the reference run
  };
  const sim::TrueConstants truth = test::HiddenConstants();
  const sim::ChannelBench ra{.wiring = sim::Wiring::Resistance, .value = 40.0, .truth = truth};
  const sim::ChannelBench i5{.wiring = sim::Wiring::Current, .value = 5.0, .truth = truth,
                             .range = sim::CurrentRange::Range5mA};
  const sim::ChannelBench i20{.wiring = sim::Wiring::Current, .value = 20.0, .truth = truth,
                              .range = sim::CurrentRange::Range20mA};
  const sim::ChannelBench u100{.wiring = sim::Wiring::Voltage, .value = 100.0, .truth = truth};
  // A shorted line of the given resistance, carrying the hidden constants.
  auto line = [&](double ohms) {
    return sim::ChannelBench{.wiring = sim::Wiring::ShortedLine, .value = ohms, .truth = truth};
  };
  // U1 = 0 and U2 = 0.5 exactly: RL = 100 * 0.5 / (1 - 0.5) is 100 to the last bit.
  sim::ChannelBench exactly100 = line(100.0);
  exactly100.truth.uref = 1.0, exactly100.truth.rref = 100.0;
  // With no drop in U1, U1 reads exactly 0, which is what lets the relation come out at exactly
  // 100.
  exactly100.lineDropU1 = 0.0, exactly100.u1PerOhm = 0.0;
  using G = CalibrationSettings;
  // A band around Rref's 7800, so that the Uref cases get past the Rref check first.
  const OwnLimits rrefIn{&G::rref_min, &G::rref_max, 7790.0f, 7810.0f};
  // A "below" case puts the minimum just above the truth (for example Ki05: 17.3 against 17.2), an
  // "above" case puts the maximum just below it, and an "inside" case brackets it. The line has no
  // settable limit: 100.5 and 150 are refused, while exactly 100 and -0.85 pass.
  const Case cases[] = {
      {"Rref below", CalibrateUrefRref, &ChannelRecord::rref, ra,
       {{&G::rref_min, &G::rref_max, 7810.0f, 9000.0f}},
       "Rref=", 7800.0000},
      {"Rref above", CalibrateUrefRref, &ChannelRecord::rref, ra,
       {{&G::rref_min, &G::rref_max, 6000.0f, 7790.0f}},
       "Rref=", 7800.0000},
      {"Uref below", CalibrateUrefRref, &ChannelRecord::uref, ra,
       {rrefIn, {&G::uref_min, &G::uref_max, 25.2f, 32.0f}},
       "Uref=", 25.1000},
      {"Uref above", CalibrateUrefRref, &ChannelRecord::uref, ra,
       {rrefIn, {&G::uref_min, &G::uref_max, 18.0f, 25.0f}},
       "Uref=", 25.1000},
      {"Rref and Uref inside", CalibrateUrefRref, &ChannelRecord::uref, ra,
       {rrefIn, {&G::uref_min, &G::uref_max, 25.0f, 25.2f}}, nullptr, 0},
      {"Ki05 below", CalibrateKi05, &ChannelRecord::ki05, i5,
       {{&G::ki05_min, &G::ki05_max, 17.3f, 22.0f}}, "Ki 0-5 =", 17.2000},
      {"Ki05 above", CalibrateKi05, &ChannelRecord::ki05, i5,
       {{&G::ki05_min, &G::ki05_max, 14.0f, 17.1f}}, "Ki 0-5 =", 17.2000},
      {"Ki05 inside", CalibrateKi05, &ChannelRecord::ki05, i5,
       {{&G::ki05_min, &G::ki05_max, 17.1f, 17.3f}}, nullptr, 0},
      {"Ki020 below", CalibrateKi020, &ChannelRecord::ki020, i20,
       {{&G::ki020_min, &G::ki020_max, 19.7f, 22.0f}}, "Ki 0-20 =", 19.6000},
      {"Ki020 above", CalibrateKi020, &ChannelRecord::ki020, i20,
       {{&G::ki020_min, &G::ki020_max, 14.0f, 19.5f}}, "Ki 0-20 =", 19.6000},
      {"Ki020 inside", CalibrateKi020, &ChannelRecord::ki020, i20,
       {{&G::ki020_min, &G::ki020_max, 19.5f, 19.7f}}, nullptr, 0},
      {"Ku below", CalibrateKu, &ChannelRecord::ku, u100,
       {{&G::ku_min, &G::ku_max, 98.8f, 115.0f}}, "Ku 0-100 mV=", 98.7000},
      {"Ku above", CalibrateKu, &ChannelRecord::ku, u100,
       {{&G::ku_min, &G::ku_max, 75.0f, 98.6f}}, "Ku 0-100 mV=", 98.7000},
      {"Ku inside", CalibrateKu, &ChannelRecord::ku, u100,
       {{&G::ku_min, &G::ku_max, 98.6f, 98.8f}}, nullptr, 0},
      // The line has one fixed upper limit of 100 ohms and none below.
      {"Rl above 100", CalibrateRl, &ChannelRecord::lin, line(100.5), {},
       "Rl Om=", 100.5000},
      {"Rl of 150", CalibrateRl, &ChannelRecord::lin, line(150.0), {},
       "Rl Om=", 150.0000},
      {"Rl exactly 100", CalibrateRl, &ChannelRecord::lin, exactly100, {}, nullptr, 0},
      {"Rl below 0", CalibrateRl, &ChannelRecord::lin, line(-0.85), {}, nullptr, 0},
  };
  // Every settable limit pair of every run, reset before each case.
  const Limit all[][2] = {{&G::rref_min, &G::rref_max}, {&G::uref_min, &G::uref_max},
                          {&G::ki05_min, &G::ki05_max}, {&G::ki020_min, &G::ki020_max},
                          {&G::ku_min, &G::ku_max}};
  session.grad.wr_grad_immid = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refusing case opens every limit wide, so only its own tightened limits can refuse. An
    // accepting case shuts every limit (min 1e9, max -1e9), so only its own reopened limits can
    // let it pass.
    for (const auto& [min, max] : all) {
      session.grad.*min = c.label ? -1e9f : 1e9f;
      session.grad.*max = c.label ? 1e9f : -1e9f;
    }
    // Applied after the reset, so the run's own limits win.
    for (const OwnLimits& own : c.limits) {
      session.grad.*own.min = own.low;
      session.grad.*own.max = own.high;
    }
    instrument.SetBench(static_cast<int>(Channel), c.bench);
    // The line run computes with the record's Uref and Rref, so they must match the bench it
    // reads.
    Record().uref = static_cast<float>(c.bench.truth.uref);
    Record().rref = static_cast<float>(c.bench.truth.rref);
    // A marker value: if it survives, nothing was stored.
    Record().*c.field = 1.25f;
    console.dialogs.clear();
    console.onEvent = [this](const std::string& e) {
      if (e.find("резистор сопротивлением 160.0000") != std::string::npos)
        instrument.Wire(static_cast<int>(Channel), sim::Wiring::Resistance, 160.0);
    };

    // wr_grad_immid is 0 here, so an accepted value stays in the record.
    StartCalibrationCommand(session, c.run);

    ASSERT_FALSE(console.dialogs.empty());
    if (c.label) {
      // The reference run writes one blank before "и", the others two.
      const std::string text = console.dialogs.back().text;
      const std::string label = c.label;
      const bool reference = c.run == CalibrateUrefRref;
      const std::string ending =
          (reference ? " " : "  ") + std::string("и выходит за границы допустимого");
      EXPECT_EQ(console.dialogs.back().caption, "Ошибка калибровки");
      // Guards the substr calls below from running past the text.
      ASSERT_GT(text.size(), label.size() + ending.size()) << text;
      EXPECT_EQ(text.substr(0, label.size()), label) << text;
      EXPECT_EQ(text.substr(text.size() - ending.size()), ending) << text;
      // Rref and Uref come out of the readings only to within about an ohm; the gains and the line
      // show the bench's exact value to four decimals.
      const double tolerance = reference ? 1.0 : 0.0001;
      // The number sits between the label and the ending.
      EXPECT_NEAR(TextToFloat(text.substr(label.size())), c.shown, tolerance) << text;
      EXPECT_EQ(console.dialogs.back().icon, Icon::Warning);
      EXPECT_EQ(Record().*c.field, 1.25f) << "nothing stored";
    } else {
      // An accepted run ends on some box other than the error box.
      EXPECT_NE(console.dialogs.back().caption, "Ошибка калибровки") << console.dialogs.back().text;
      EXPECT_NE(Record().*c.field, 1.25f) << "stored";
    }
  }
  EXPECT_EQ(WritesSent(), 0);
}

// Zero and negative line resistances are accepted and stored, with no error box.
TEST_F(RunDetails, LineRunHasOnlyItsUpperLimitOfOneHundredOhms) {
  session.grad.wr_grad_immid = 0;
  for (double rl : {-0.85, 0.0}) {
    instrument.Wire(static_cast<int>(Channel), sim::Wiring::ShortedLine, rl);
    EXPECT_EQ(CalibrateRl(session, Channel), 0);
    EXPECT_NEAR(Record().lin, rl, 0.001);
  }
  EXPECT_TRUE(console.EventsStartingWith("ask Ошибка").empty());

  // Constants chosen so that U1 = 0 and U2 = 0.5 exactly: RL = 100 * 0.5 / (1 - 0.5) = 100.
  sim::ChannelBench bench;
  bench.wiring = sim::Wiring::ShortedLine;
  bench.value = 100.0;
  bench.lineDropU1 = 0.0;
  bench.u1PerOhm = 0.0;
  bench.truth.uref = 1.0;
  bench.truth.rref = 100.0;
  instrument.SetBench(static_cast<int>(Channel), bench);
  Record().uref = 1.0f;
  Record().rref = 100.0f;
  EXPECT_EQ(CalibrateRl(session, Channel), 0);
  // Bit-exact equality with 100 shows the bound itself is accepted.
  EXPECT_EQ(Record().lin, 100.0f);
  EXPECT_TRUE(console.EventsStartingWith("ask Ошибка").empty());
}

// The line run settles for del_ki cycles and measures usr_ku times: 4 + 2 readings. KU, run next,
// uses del_ku and usr_ku: 1 + 2.
TEST_F(RunDetails, LineRunUsesItsOwnCounts) {
  session.grad.del_ki = 4;
  session.grad.del_ku = 1;
  session.grad.usr_ku = 2;
  session.grad.usr_ki = 5;
  session.grad.wr_grad_immid = 0;
  instrument.Wire(static_cast<int>(Channel), sim::Wiring::ShortedLine, 1.0);
  EXPECT_EQ(CalibrateRl(session, Channel), 0);
  EXPECT_EQ(ReadingsTaken(), 4 + 2);

  // Clears the command log so ReadingsTaken counts only the KU run.
  instrument.ClearCommands();
  instrument.Wire(static_cast<int>(Channel), sim::Wiring::Voltage, 100.0);
  EXPECT_EQ(CalibrateKu(session, Channel), 0);
  EXPECT_EQ(ReadingsTaken(), 1 + 2);
}

// With nothing wired, the prompt is followed only by the error box, and the record keeps its
// earlier 18.43.
TEST_F(RunDetails, NoCurrentAtTheInputStoresNothing) {
  // Nothing wired: U3 reads 0 and the current constant cannot be computed.
  EXPECT_EQ(CalibrateKi05(session, Channel), 0);
  ASSERT_EQ(console.dialogs.size(), 2u);
  EXPECT_EQ(console.dialogs[1].caption, "Ошибка калибровки");
  EXPECT_EQ(console.dialogs[1].text,
            "Не удалось вычислить Ki 0-5: измерения дают деление на ноль или не число. Проверьте "
            "подключение и повторите градуировку. Ничего не сохранено.");
  EXPECT_EQ(Record().ki05, 18.43f);
  EXPECT_EQ(WritesSent(), 0);
}

// collect runs when the run reads the page's inputs. Changing set_ki05 there must change both the
// prompt and the divisor.
TEST_F(RunDetails, CollectedWindowInputsAreWhatTheRunUses) {
  // The operator typed 10 mA on the page; the run must prompt for and divide by that.
  console.collect = [this] { Record().set_ki05 = 10.0f; };
  instrument.Wire(static_cast<int>(Channel), sim::Wiring::Current, 10.0);
  session.grad.wr_grad_immid = 0;
  EXPECT_EQ(CalibrateKi05(session, Channel), 0);
  EXPECT_EQ(console.dialogs[0].text, "Подключите ко входу ток  10.0000  mA");
  // With 10 mA wired and 10 mA divided by, the same constant as at the default current is found.
  EXPECT_NEAR(Record().ki05, 18.43f, 0.0001f);
}

// Refused with 4 before any box, poll or panel picture is shown.
TEST_F(RunDetails, ChannelAboveElevenIsRefusedWithoutTouchingAnything) {
  EXPECT_EQ(CalibrateKu(session, 12), 4);
  EXPECT_TRUE(console.events.empty());
}

}  // namespace
}  // namespace adccal
