// What a run tells the journal of how well it knows each constant: the budget each write
// carries, worked again by hand from the readings the run recorded, and the standards it used.

#include <cmath>
#include <map>
#include <numeric>
#include <optional>

#include "RunFixture.h"
#include "calibration/Budget.h"
#include "calibration/Settling.h"
#include "support/BenchTruth.h"

namespace adccal {
namespace {

using test::CalibrationBench;

using test::RecordingRecorder;

// The bench's choices as the program keeps them: a standard per reference, and the journal's
// last uncertainty of a channel's constants.
class ChosenStandards : public BenchStandards {
public:
  // Reference key to the standard the bench chose for it; a reference missing here makes ChosenFor
  // return nullopt.
  std::map<std::string, ReferenceStandard> chosen;
  // Constant name to its last journaled uncertainty; LastUncertainty looks only at this name.
  std::map<std::string, double> last;
  std::optional<ReferenceStandard> ChosenFor(const std::string& reference) override {
    const auto it = chosen.find(reference);
    return it == chosen.end() ? std::nullopt : std::optional<ReferenceStandard>(it->second);
  }
  // The two integer arguments are ignored, so every channel and module sees the same last
  // uncertainties.
  std::optional<double> LastUncertainty(int, int, const std::string& constant) override {
    const auto it = last.find(constant);
    return it == last.end() ? std::nullopt : std::optional<double>(it->second);
  }
  // Today() returns this string, and the test for expiry dates compares validUntil against it.
  std::string today = "2026-12-17";
  std::string Today() override { return today; }
};

// Builds an in-date standard whose certified value equals its nominal, so it raises no prompt by
// default; k is 2, so the standard uncertainty is expanded/2 (for example 0.02 gives 0.01).
ReferenceStandard Certified(std::int64_t id, const char* kind, double nominal, double expanded) {
  ReferenceStandard s;
  s.id = id;
  s.kind = kind;
  s.nominal = nominal;
  s.certified = nominal;
  s.expanded = expanded;
  s.k = 2;
  // The box text quotes this serial, so id 11 must appear as the serial text the test for expiry
  // looks for.
  s.serial = "В-" + std::to_string(id);
  s.validUntil = "2027-06-30";
  return s;
}

// Returns the first row with that source, or nullptr when none matches.
const RecordedBudgetRow* RowOf(const RecordedBudget& b, const std::string& source) {
  for (const RecordedBudgetRow& r : b.rows)
    if (r.source == source) return &r;
  return nullptr;
}

class RunBudget : public CalibrationBench {
public:
  using CalibrationBench::session;

protected:
  RunBudget() {
    session.recorder = &recorder;
    session.standards = &bench;
    // Sixty settle cycles and eight measurements give the settle judgement enough readings, and
    // give the scatter seven degrees of freedom.
    session.grad.del_ku = session.grad.del_ki = session.grad.del_ref = 60;
    session.grad.usr_ku = session.grad.usr_ref = 8;
    // Auto settling is off, so each settle phase runs its full count of cycles.
    session.grad.auto_settle = 0;
    instrument.SetNoise(0.0002);
    instrument.SetReadingStep(0.0001);
    // Expanded 0.02 with k 2 gives the standard uncertainty of 0.01 that the voltage budget row
    // must carry.
    bench.chosen[bench_reference::U] = Certified(11, standard_kind::Voltage, 100, 0.02);
    bench.chosen[bench_reference::RA] = Certified(21, standard_kind::Resistor, 40, 0.004);
    bench.chosen[bench_reference::RB] = Certified(22, standard_kind::Resistor, 160, 0.016);
  }
  void Wire(sim::Wiring wiring, double value) {
    sim::ChannelBench b;
    b.wiring = wiring;
    b.value = value;
    b.truth = test::HiddenConstants();
    instrument.SetBench(static_cast<int>(Channel), b);
  }

public:
  RecordingRecorder recorder;
  ChosenStandards bench;
};

// The voltage approaches from nothing with a time constant of 5 s, in steps of 0.0001. Without
// noise the detector sees it settle long before the profile's 90 s run out: nothing is left of
// the approach. With noise of 0.0002 it cannot tell within 40 s: what it estimates is left
// enters the budget (rectangular), as the detector judges the settle readings the run recorded.
TEST_F(RunBudget, AKuRunsWriteCarriesTheBudgetWorkedByHandFromItsJournaledReadings) {
  struct Case {
    double noise;
    std::int32_t settle;
    bool settled;
  } const cases[] = {{0.0, 90, true}, {0.0002, 40, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("noise " + std::to_string(c.noise));
    // Cleared for each case so that index 0 of writes, started and ended belongs to this case.
    recorder = {};
    instrument.SetNoise(c.noise);
    // Instrument time follows the manual clock, so the simulated approach moves only as the run
    // sleeps.
    instrument.SetTimeSource([this] { return static_cast<double>(clock.MonotonicMs()) / 1000.0; });
    instrument.SetSettling({.tauSeconds = 5});
    console.onEvent = [this](const std::string& e) {
      // Each "sleep N" event advances the clock by N ms, which drives the time constant of 5 s.
      if (e.rfind("sleep ", 0) == 0) clock.Advance(std::stoi(e.substr(6)));
      // The voltage is connected only when the prompt asks for it, so the approach starts from
      // nothing at that moment.
      if (e.rfind("ask Градуировка параметра Ku", 0) == 0)
        instrument.Wire(static_cast<int>(Channel), sim::Wiring::Voltage, 100.0);
    };
    Wire(sim::Wiring::Nothing, 0.0);
    session.grad.del_ku = c.settle;
    console.answers = {Answer::Yes, Answer::Yes};
    ASSERT_EQ(CalibrateKu(session, Channel), 0);
    ASSERT_EQ(recorder.writes.size(), 1u);
    ASSERT_TRUE(recorder.writes[0].budget);
    const RecordedBudget& b = *recorder.writes[0].budget;
    ASSERT_EQ(recorder.ended.size(), 1u);
    const RunRecord& run = recorder.ended[0];
    ASSERT_EQ(run.standards.size(), 1u);
    EXPECT_EQ(run.standards[0].id, 11);
    ASSERT_EQ(recorder.started.size(), 1u);
    EXPECT_EQ(recorder.started[0].standards.size(), 1u) << "known when the run starts";

    // By hand, from the readings the run recorded:
    std::vector<double> u1, settling;
    // Readings are split by their measuring flag: the measured U1 values feed the mean and
    // scatter, and the settle values feed the settling judgement.
    for (const RecordedReading& r : run.readings) {
      (r.measuring ? u1 : settling).push_back(r.values[0]);
    }
    ASSERT_EQ(u1.size(), 8u);
    const double n = 8, a1 = std::accumulate(u1.begin(), u1.end(), 0.0) / n;
    double squares = 0;
    for (double v : u1) squares += (v - a1) * (v - a1);
    // Sample standard deviation with n−1 in the divisor, which matches ν = 7 for eight readings.
    const double s = std::sqrt(squares / (n - 1));
    // The settle readings recorded by the run are judged again here with the same window and
    // resolution, so what is left of the approach comes from the same data.
    const SettleJudgement judged = JudgeSettling(settling, 8, RatioResolution(100, session.grad.ku_max));
    EXPECT_EQ(judged.settled, c.settled);
    const double left = c.settled ? 0.0 : judged.change;
    // KU = U/A1: c_U = 1/A1, c_A1 = −U/A1². The standard: 0.02/2; the scatter s/√8 (ν = 7); the
    // readings' step 0.0001 and what is left of the approach, both rectangular (/√12, /√3).
    const double cU = 1 / a1, cA = 100 / (a1 * a1);
    const double standard = cU * 0.01, scatter = cA * s / std::sqrt(n), step = cA * 0.0001 / std::sqrt(12.0),
                 approach = cA * left / std::sqrt(3.0);
    const double uc = std::sqrt(standard * standard + scatter * scatter + step * step + approach * approach);
    // Welch–Satterthwaite with the scatter as the only finite contribution: ν_eff = u_c⁴ /
    // (u_scatter⁴/7); with zero scatter every term is infinite.
    const double dof = scatter > 0 ? std::pow(uc, 4) / (std::pow(scatter, 4) / 7) : InfiniteDof;
    const double k = CoverageFactor(dof);   // Student's t, checked against its table elsewhere
    EXPECT_TRUE(b.complete);
    // A 1 % tolerance allows for differences in rounding between the hand calculation and the
    // recorded budget.
    EXPECT_NEAR(b.expanded, k * uc, 0.01 * k * uc) << "u_c " << uc << ", ν " << dof;
    EXPECT_NEAR(b.k, k, 1e-6);
    const RecordedBudgetRow* settle = RowOf(b, "U1: остаток установления");
    ASSERT_NE(settle, nullptr);
    // The rectangular term is recorded as left/√3 before the sensitivity is applied; it is zero
    // when the run settled.
    EXPECT_NEAR(settle->uncertainty, left / std::sqrt(3.0), 1e-12);
    const RecordedBudgetRow* source = RowOf(b, "U: эталон");
    ASSERT_NE(source, nullptr);
    // 0.02/2: the expanded uncertainty of the standard divided by its k.
    EXPECT_DOUBLE_EQ(source->uncertainty, 0.01);
    if (c.noise > 0) {
      EXPECT_EQ(RowOf(b, "U1: разброс показаний")->dof, 7.0);
    }
  }
}

TEST_F(RunBudget, WithoutAChosenStandardOrASettlePhaseToJudgeTheBudgetIsRecordedIncomplete) {
  struct Case {
    const char* what;
    void (*arrange)(RunBudget&);
  } const cases[] = {
      {"no standard chosen for the voltage", [](RunBudget& t) { t.bench.chosen.clear(); }},
      {"no bench standards at all", [](RunBudget& t) { t.session.standards = nullptr; }},
      {"a settle phase too short to judge", [](RunBudget& t) { t.session.grad.del_ku = 2; }},
      {"no settle phase", [](RunBudget& t) { t.session.grad.del_ku = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    recorder = {};
    // Settings changed by the previous case's arrange are put back before this case applies its
    // own.
    session.standards = &bench;
    session.grad.del_ku = 60;
    bench.chosen[bench_reference::U] = Certified(11, standard_kind::Voltage, 100, 0.02);
    c.arrange(*this);
    Wire(sim::Wiring::Voltage, 100.0);
    console.answers = {Answer::Yes, Answer::Yes};
    ASSERT_EQ(CalibrateKu(session, Channel), 0);
    ASSERT_EQ(recorder.writes.size(), 1u) << "the run goes on and writes";
    ASSERT_TRUE(recorder.writes[0].budget);
    EXPECT_FALSE(recorder.writes[0].budget->complete);
    // Even an incomplete budget still sums the contributions it could evaluate.
    EXPECT_GT(recorder.writes[0].budget->expanded, 0) << "what could be evaluated still is";
  }
}

TEST_F(RunBudget, TheReferenceRunWritesEachConstantWithItsOwnBudgetAndMonteCarloBesideIt) {
  Wire(sim::Wiring::Resistance, 40.0);
  console.onEvent = [this](const std::string& e) {
    // The 160 Ω resistor goes in only when the run asks for it, so the second part of the run
    // measures RB.
    if (e.find("резистор сопротивлением 160.0000") != std::string::npos)
      instrument.Wire(static_cast<int>(Channel), sim::Wiring::Resistance, 160.0);
  };
  ASSERT_EQ(CalibrateUrefRref(session, Channel), 0);
  ASSERT_EQ(recorder.writes.size(), 2u);
  for (const ConstantWrite& w : recorder.writes) {
    SCOPED_TRACE(w.constant);
    ASSERT_TRUE(w.budget);
    EXPECT_EQ(w.budget->constant, w.constant);
    EXPECT_TRUE(w.budget->complete);
    ASSERT_TRUE(w.budget->monteCarlo);
    EXPECT_EQ(w.budget->monteCarlo->draws, static_cast<int>(MonteCarloDraws));
    EXPECT_LT(w.budget->monteCarlo->low, w.asLeft);
    EXPECT_GT(w.budget->monteCarlo->high, w.asLeft);
    EXPECT_NE(RowOf(*w.budget, "RA: эталон"), nullptr);
    EXPECT_NE(RowOf(*w.budget, "U2 (RB): разброс показаний"), nullptr);
  }
  ASSERT_EQ(recorder.ended.size(), 1u);
  ASSERT_EQ(recorder.ended[0].standards.size(), 2u);
  // The second standard, part 1, is RB's resistor, certified with id 22.
  EXPECT_EQ(recorder.ended[0].standards[1].part, 1);
  EXPECT_EQ(recorder.ended[0].standards[1].id, 22);
}

TEST_F(RunBudget, TheLineRunTakesUrefAndRrefWithTheirLastJournaledUncertainty) {
  Wire(sim::Wiring::ShortedLine, 0.5);
  // The line run evaluates the resistance relation with the channel's constants.
  Record().uref = static_cast<float>(test::HiddenConstants().uref);
  Record().rref = static_cast<float>(test::HiddenConstants().rref);
  bench.chosen[bench_reference::Short] = Certified(31, standard_kind::Short, 0, 0.002);
  RecordedBudget withEarlier, withoutEarlier;
  for (bool earlier : {true, false}) {
    recorder = {};
    bench.last.clear();
    // Only with these entries can the line run's budget take UREF and RREF in; without them the
    // budget is marked incomplete and has no UREF row.
    if (earlier) bench.last = {{"UREF", 0.004}, {"RREF", 1.5}};
    console.answers = {Answer::Yes, Answer::Yes};
    ASSERT_EQ(CalibrateRl(session, Channel), 0);
    ASSERT_EQ(recorder.writes.size(), 1u);
    ASSERT_TRUE(recorder.writes[0].budget);
    (earlier ? withEarlier : withoutEarlier) = *recorder.writes[0].budget;
  }
  EXPECT_TRUE(withEarlier.complete);
  ASSERT_NE(RowOf(withEarlier, "RREF: последняя градуировка"), nullptr);
  // The last uncertainty goes into the row exactly as it was journaled, with no division by a
  // coverage factor.
  EXPECT_EQ(RowOf(withEarlier, "RREF: последняя градуировка")->uncertainty, 1.5);
  // The short standard's row enters with sensitivity −1.
  EXPECT_EQ(RowOf(withEarlier, "Закоротка: эталон")->sensitivity, -1.0);
  EXPECT_FALSE(withoutEarlier.complete);
  EXPECT_EQ(RowOf(withoutEarlier, "UREF: последняя градуировка"), nullptr);
}

// A standard past its date, or whose certified value lies further from the profile's reference
// than its U, is put to the operator before anything is asked or measured; Нет ends the run
// with nothing measured, recorded or written, Да goes on with the profile's value.
TEST_F(RunBudget, AStandardPastItsDateOrOffItsValueAsksBeforeTheRun) {
  struct Case {
    const char* what;
    void (*arrange)(ReferenceStandard&);
    const char* told;   // in the box; none: no box
  } const cases[] = {
      {"in date and within U", [](ReferenceStandard&) {}, nullptr},
      {"valid until yesterday", [](ReferenceStandard& s) { s.validUntil = "2026-12-16"; },
       "Эталон № В-11 годен до 2026-12-16: срок истёк."},
      {"valid until today", [](ReferenceStandard& s) { s.validUntil = "2026-12-17"; }, nullptr},
      {"certified 100.03 mV, U 0.02 mV", [](ReferenceStandard& s) { s.certified = 100.03; },
       "действительное значение 100.03 mV отличается от значения в профиле 100 mV больше, чем на его расширенную "
       "неопределённость 0.02 mV."},
      {"certified 100.015 mV, U 0.02 mV", [](ReferenceStandard& s) { s.certified = 100.015; }, nullptr},
      {"±(0.01 % + 0.005 mV) about 100.02 mV: 0.015 mV", [](ReferenceStandard& s) {
         // The accuracy form gives U = 0.01 % × 100.02 + 0.005 = 0.015002 mV; 100.02 lies 0.02
         // from the profile's 100 mV, which exceeds that U.
         s.accuracy = true, s.percent = 0.01, s.offset = 0.005, s.certified = 100.02;
       },
       "больше, чем на его расширенную неопределённость 0.015002 mV."},
  };
  instrument.SetNoise(0);   // so that 100 mV and a certified 100.03 mV give KUs 0.03 apart
  for (const Case& c : cases)
    for (const Answer answer : {Answer::No, Answer::Yes}) {
      SCOPED_TRACE(std::string(c.what) + (answer == Answer::Yes ? ", Да" : ", Нет"));
      recorder = {};
      console.dialogs.clear();
      Wire(sim::Wiring::Voltage, 100.0);
      ReferenceStandard s = Certified(11, standard_kind::Voltage, 100, 0.02);
      c.arrange(s);
      bench.chosen[bench_reference::U] = s;
      const int writesBefore = WritesSent(), readsBefore = ReadingsTaken();
      // When a box is expected, its answer comes first and the run's two prompts follow.
      console.answers = c.told ? std::deque<Answer>{answer, Answer::Yes, Answer::Yes}
                               : std::deque<Answer>{Answer::Yes, Answer::Yes};
      ASSERT_EQ(CalibrateKu(session, Channel), 0);
      if (!c.told) {
        EXPECT_EQ(recorder.writes.size(), 1u);
        // With no box the answer makes no difference, so the second pass of the inner loop is
        // skipped.
        break;
      }
      ASSERT_FALSE(console.dialogs.empty());
      const Dialog& box = console.dialogs.front();
      EXPECT_EQ(box.caption, "Градуировка параметра Ku 0-100 mV");
      EXPECT_NE(box.text.find(c.told), std::string::npos) << box.text;
      EXPECT_EQ(box.buttons, Buttons::YesNo);
      // The box defaults to No, so going on with the run needs an explicit Yes.
      EXPECT_EQ(box.defaultAnswer, Answer::No);
      if (answer == Answer::No) {
        EXPECT_EQ(console.dialogs.size(), 1u) << "nothing asked after it";
        EXPECT_TRUE(recorder.started.empty());
        EXPECT_EQ(WritesSent(), writesBefore);
        EXPECT_EQ(ReadingsTaken(), readsBefore);
      } else {
        ASSERT_EQ(recorder.writes.size(), 1u);
        EXPECT_NEAR(Record().ku, 98.7f, 0.005f) << "the formula keeps the profile's 100 mV";
      }
    }
}

}  // namespace
}  // namespace adccal
