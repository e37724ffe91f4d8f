// The certificate's content: the verdict on each as-found value under both decision rules,
// what a certificate covers, what it states from a journal's entries, runs and standards, and
// the text it is kept in.

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "report/CalibrationCertificate.h"

namespace adccal {
namespace {

// Each row gives found, left, write code, U, budget completeness, tolerance percent, rule and the
// expected verdict. Under the guarded rule U narrows the band: with U 0.02 it is 0.1 − 0.02 =
// 0.08, so 100.07 passes and 100.09 fails, and U 0.2 leaves no band at all, failing even 100.0.
// The simple rule needs neither U nor a complete budget. A nonzero write code gives WriteFailed
// even where found equals left; an unknown or NaN found value, or no tolerance, gives Undecided.
// With a negative left value, -50.04 against -50 is a deviation of 0.04 and passes.
TEST(CertificateVerdict, EachDecisionRuleJudgesTheAsFoundDeviationAgainstItsTolerance) {
  const double nan = std::nan("");
  const struct {
    const char* name;
    std::optional<double> found;
    double left;
    int code;
    std::optional<double> u;
    bool complete;
    std::optional<double> percent;
    DecisionRule rule;
    Verdict::Kind kind;
    const char* text;
  } cases[] = {
      // Tolerance 0.1 % of 100 = 0.1.
      {"simple, inside", 100.09, 100, 0, 0.02, true, 0.1, DecisionRule::Simple, Verdict::Pass, "годен"},
      {"simple, on the limit", 99.9, 100, 0, std::nullopt, false, 0.1, DecisionRule::Simple, Verdict::Pass, "годен"},
      {"simple, outside", 100.11, 100, 0, 0.02, true, 0.1, DecisionRule::Simple, Verdict::Fail, "не годен"},
      {"guarded, inside the narrowed band", 100.07, 100, 0, 0.02, true, 0.1, DecisionRule::Guarded, Verdict::Pass,
       "годен"},
      {"guarded, in the guard band", 100.09, 100, 0, 0.02, true, 0.1, DecisionRule::Guarded, Verdict::Fail,
       "не годен"},
      {"guarded, U larger than the tolerance", 100.0, 100, 0, 0.2, true, 0.1, DecisionRule::Guarded, Verdict::Fail,
       "не годен"},
      {"guarded without U", 100.0, 100, 0, std::nullopt, false, 0.1, DecisionRule::Guarded, Verdict::Undecided,
       "нет решения: U неизвестна"},
      {"guarded with an incomplete budget", 100.0, 100, 0, 0.02, false, 0.1, DecisionRule::Guarded,
       Verdict::Undecided, "нет решения: бюджет U неполон"},
      {"a failed write, found equal to left", 100.0, 100, 2, 0.02, true, 0.1, DecisionRule::Simple,
       Verdict::WriteFailed, "запись не удалась (код 2)"},
      {"a failed write under the guard band", 100.0, 100, 7, 0.02, true, 0.1, DecisionRule::Guarded,
       Verdict::WriteFailed, "запись не удалась (код 7)"},
      {"found unknown", std::nullopt, 100, 0, 0.02, true, 0.1, DecisionRule::Simple, Verdict::Undecided,
       "нет решения: найденное значение неизвестно"},
      {"found nan", nan, 100, 0, 0.02, true, 0.1, DecisionRule::Simple, Verdict::Undecided,
       "нет решения: найденное значение неизвестно"},
      {"no tolerance for the kind", 100.0, 100, 0, 0.02, true, std::nullopt, DecisionRule::Simple,
       Verdict::Undecided, "нет решения: допуск не задан"},
      {"a negative value left", -50.04, -50, 0, 0.01, true, 0.1, DecisionRule::Simple, Verdict::Pass, "годен"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Verdict v = DecideAsFound(c.found, c.left, c.code, c.u, c.complete, c.percent, c.rule);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.text, c.text);
  }
}

// Two significant digits with trailing zeros kept, as 0.5 gives "0.50", but the whole integer part
// stays, as 123.4 gives "123" rather than 120.
TEST(CertificateVerdict, AnUncertaintyIsStatedWithTwoSignificantDigits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.0317, "0.032"}, {1.234, "1.2"}, {0.00012345, "0.00012"}, {123.4, "123"}, {0.5, "0.50"}};
  for (const auto& c : cases) EXPECT_EQ(SignificantText(c.value), c.text) << c.value;
}

// A made-up journal of one instrument over two days: a KU run with its standard, a UREF/RREF
// run without one (an incomplete budget), a KI05 run whose write failed, a page write and,
// on another instrument, a run that is not this certificate's.
class CertificateComposition : public testing::Test {
protected:
  // Looked up by id through the callbacks Compose hands to ComposeCertificate; an id not in the
  // map yields nullopt.
  std::map<std::int64_t, JournalRun> runs;
  std::map<std::int64_t, ReferenceStandard> standards;
  // The journal in time order; NewestFirst gives the reverse, the order CalibrationOfDays and
  // LatestCalibration are handed.
  std::vector<JournalEntry> oldestFirst;
  Instrument instrument;
  LaboratorySettings lab;

  // Takes the first ten characters of an ISO time, its date, so here the local day is the same as
  // the UTC day.
  static std::string LocalDate(const std::string& utc) { return utc.substr(0, 10); }

  // Each run gets one reading with its second field true, after five others, or after only two
  // when early is set; only run 11 is built early, and the third method line is expected to tell
  // of a part ended by settling.
  void AddRun(std::int64_t id, const char* kind, int channel, const char* unit, std::vector<UsedStandard> used,
              bool early) {
    JournalRun run;
    run.id = id;
    run.record.run = kind;
    run.record.channel = channel;
    run.record.referenceUnit = unit;
    run.record.settleCount = 5;
    run.record.measurementCount = 10;
    run.record.standards = std::move(used);
    for (int i = 0; i < (early ? 2 : 5); ++i) run.record.readings.push_back({0, false, double(i), {}});
    run.record.readings.push_back({0, true, 6, {}});
    runs[id] = run;
  }
  // The defaults make a run write with code 0 on instrument 1; without u, the uncertainty, k and
  // completeness all stay empty, and without a run id the entry is a page write. The returned
  // reference points into oldestFirst and is only good until the next Add, which may reallocate
  // the vector.
  JournalEntry& Add(std::int64_t id, const char* time, int channel, const char* constant,
                    std::optional<double> found, double left, std::optional<std::int64_t> run, int code = 0,
                    std::optional<double> u = std::nullopt, bool complete = true, std::int64_t on = 1) {
    JournalEntry e;
    e.id = id;
    e.time = time;
    e.write.address = 3;
    e.write.channel = channel;
    e.write.constant = constant;
    e.write.asFound = found;
    e.write.asLeft = left;
    e.write.code = code;
    e.source = run ? write_source::Run : write_source::Page;
    e.runId = run;
    e.instrument = on;
    if (u) {
      e.expandedUncertainty = u;
      e.coverageFactor = 2.05;
      e.budgetComplete = complete;
    }
    oldestFirst.push_back(e);
    return oldestFirst.back();
  }
  std::vector<JournalEntry> NewestFirst() const { return {oldestFirst.rbegin(), oldestFirst.rend()}; }

  // Entry 1 is on the 15th and entries 2 to 6 are on the 16th. Entries 1 and 5 both write channel
  // 3's KU from two different runs, entry 6 is a page write whose found value is unknown, and
  // entry 7 belongs to instrument 2 and names run 14, which runs does not hold.
  void SetUp() override {
    ReferenceStandard source;
    source.id = 4;
    source.kind = standard_kind::Voltage;
    source.nominal = 100;
    source.unit = "mV";
    source.serial = "В-1187";
    source.certificate = "С-2026/0412";
    source.calibratedBy = "ЦСМ";
    source.validUntil = "2027-04-12";
    standards[4] = source;
    AddRun(10, "KU", 3, "mV", {{0, 4}}, false);
    AddRun(11, "UREF/RREF", 1, "Ом", {}, true);
    AddRun(12, "KI05", 2, "mA", {{0, 4}}, false);
    AddRun(13, "KU", 3, "mV", {{0, 4}}, false);
    Add(1, "2026-12-15T09:00:00.000Z", 3, "KU", 94.00, 94.05, 10, 0, 0.0317);
    Add(2, "2026-12-16T09:00:00.000Z", 1, "UREF", 2.5001, 2.5003, 11, 0, 0.00012, false);
    Add(3, "2026-12-16T09:00:01.000Z", 1, "RREF", 1000.2, 999.8, 11, 0, 0.03, false);
    Add(4, "2026-12-16T09:10:00.000Z", 2, "KI05", 18.40, 18.42, 12, 2, 0.004);
    Add(5, "2026-12-16T09:20:00.000Z", 3, "KU", 94.05, 94.06, 13, 0, 0.0300);
    Add(6, "2026-12-16T09:30:00.000Z", 9, "KI05", std::nullopt, 18.0, std::nullopt);
    Add(7, "2026-12-16T10:00:00.000Z", 1, "KU", 90.0, 91.0, 14, 0, 0.03, true, 2);
    instrument.id = 1;
    instrument.serial = "7Ф1-0442";
    instrument.owner = "ООО «Заказчик»";
    instrument.address = 3;
    lab.name = "Лаборатория калибровки";
    lab.address = "г. Тверь, ул. Заводская, 1";
    lab.prefix = "ЛК";
    lab.tolerancePercent = {{"KU", 0.1}, {"UREF", 0.05}, {"RREF", 0.01}, {"KI05", 0.1}};
    lab.performer = "Иванов И. И.";
    lab.approver = "Петров П. П.";
    lab.temperature = "22.5";
    lab.humidity = "45";
  }
  // The issue date "2026-12-17" comes out as "17.12.2026", and the number is stated unchanged.
  CertificateContent Compose(const CertificateCoverage& coverage) {
    CertificateSources sources{
        .run = [this](std::int64_t id) -> std::optional<JournalRun> {
          if (!runs.count(id)) return std::nullopt;
          return runs.at(id);
        },
        .standard = [this](std::int64_t id) -> std::optional<ReferenceStandard> {
          if (!standards.count(id)) return std::nullopt;
          return standards.at(id);
        },
        .localDate = LocalDate};
    return ComposeCertificate(instrument, coverage, lab, sources, "ЛК-2026-0007", "2026-12-17");
  }
};

// Results come ordered by channel, and within channel 1 in journal order. Deviation is found minus
// left: 2.5001 − 2.5003 = −0.0002, about −0.008 %, inside UREF's 0.05 %; RREF's +0.4 is 0.040 %,
// above its 0.01 %, so it fails. Channel 3 takes its found value from entry 1 but its left value
// and U from entry 5. KI05's failed write states no U or k although entry 4 carries one, and its
// left column says the value was not written.
TEST_F(CertificateComposition, EachConstantIsStatedOnceFoundAsTheDayBeganLeftAsItEndedWithItsVerdict) {
  const CertificateContent c = Compose(CalibrationOfDays(1, NewestFirst(), LocalDate, "2026-12-15", "2026-12-16"));
  EXPECT_EQ(c.number, "ЛК-2026-0007");
  EXPECT_EQ(c.issued, "17.12.2026");
  EXPECT_EQ(c.calibrated, "с 15.12.2026 по 16.12.2026");
  EXPECT_EQ(c.channels, "1, 2, 3, 9") << "not channel 1's KU of the other instrument";
  EXPECT_EQ(c.customer, "ООО «Заказчик»");
  EXPECT_EQ(c.serial, "7Ф1-0442");
  EXPECT_EQ(c.networkAddress, "3");
  EXPECT_EQ(c.conditions, "температура воздуха 22.5 °C, относительная влажность 45 %");
  const struct {
    int channel;
    const char* constant;
    const char* found;
    const char* left;
    const char* u;
    const char* k;
    const char* deviation;
    const char* verdict;
  } expected[] = {
      {1, "UREF", "2.5001", "2.5003", "0.00012 (бюджет неполон)", "2.05", "-0.0002 (-0.008 %)", "годен"},
      {1, "RREF", "1000.2000", "999.8000", "0.030 (бюджет неполон)", "2.05", "+0.4000 (+0.040 %)", "не годен"},
      {2, "KI05", "18.4000", "не записано (код 2): 18.4200", "—", "—", "-0.0200 (-0.109 %)",
       "запись не удалась (код 2)"},
      // Found as the first write found it the day before, left as the last one left it.
      {3, "KU", "94.0000", "94.0600", "0.030", "2.05", "-0.0600 (-0.064 %)", "годен"},
      {9, "KI05", "неизвестно (код 0)", "18.0000", "—", "—", "—", "нет решения: найденное значение неизвестно"},
  };
  ASSERT_EQ(c.results.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const CertificateResult& r = c.results[i];
    EXPECT_EQ(r.channel, expected[i].channel);
    EXPECT_EQ(r.constant, expected[i].constant);
    EXPECT_EQ(r.asFound, expected[i].found);
    EXPECT_EQ(r.asLeft, expected[i].left);
    EXPECT_EQ(r.uncertainty, expected[i].u);
    EXPECT_EQ(r.k, expected[i].k);
    // 95.45 % is stated exactly where a coverage factor is stated.
    EXPECT_EQ(r.probability, std::string(expected[i].k) == "—" ? "—" : "95.45 %");
    EXPECT_EQ(r.deviation, expected[i].deviation);
    EXPECT_EQ(r.verdict, expected[i].verdict);
  }
  // UREF's 0.05 % of about 2.5 is 0.00125, stated as 0.0013.
  EXPECT_EQ(c.results[0].tolerance, "±0.05 % (±0.0013)");
  // Runs 10, 12 and 13 all use standard 4 and run 11 uses none, so the standard is listed once.
  ASSERT_EQ(c.standards.size(), 1u) << "the one source, once";
  EXPECT_EQ(c.standards[0].what, "Источник напряжения 100 mV");
  EXPECT_EQ(c.standards[0].serial, "В-1187");
  EXPECT_EQ(c.standards[0].certificate, "С-2026/0412");
  EXPECT_EQ(c.standards[0].validUntil, "12.04.2027");
  ASSERT_EQ(c.notes.size(), 3u);
  // Run 11, built with no standard, is the one the first note names.
  EXPECT_NE(c.notes[0].find("UREF/RREF (канал 1)"), std::string::npos) << c.notes[0];
  ASSERT_EQ(c.method.size(), 4u);
  // KU is listed once though two runs are KU; the counts come from the runs' settleCount of 5 and
  // measurementCount of 10.
  EXPECT_EQ(c.method[0], "Градуировки: KU, UREF/RREF, KI05; сигналы от эталонов, показания прибора по линии связи");
  EXPECT_EQ(c.method[1], "Число отсчётов (профиль): установление — 5, измерение — 10");
  EXPECT_NE(c.method[2].find("в части — завершено по установлению сигнала"), std::string::npos) << c.method[2];
}

// Entry 7, the newest, is a run write on instrument 2, so its day covers only that instrument's
// one entry. Without it the newest run write is entry 5 on instrument 1, and that day's entries
// come oldest first, page write 6 included and entry 1 of the 15th left out. The final journal
// holds only entry 6.
TEST_F(CertificateComposition, TheLatestCalibrationIsTheLastDayOfTheInstrumentARunWroteForLast) {
  std::optional<CertificateCoverage> latest = LatestCalibration(NewestFirst(), LocalDate);
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->instrument, 2);
  ASSERT_EQ(latest->entries.size(), 1u);
  EXPECT_EQ(latest->entries[0].id, 7);
  oldestFirst.pop_back();
  latest = LatestCalibration(NewestFirst(), LocalDate);
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->instrument, 1);
  std::vector<std::int64_t> ids;
  for (const JournalEntry& e : latest->entries) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{2, 3, 4, 5, 6})) << "the day's entries, oldest first, the page write too";
  oldestFirst = {oldestFirst.back()};
  EXPECT_FALSE(LatestCalibration(NewestFirst(), LocalDate)) << "a page write alone is no calibration";
}

// The laboratory name holds a tab, a backslash, LF and CR, which the kept text must carry through
// its tab-separated fields and lines, and conditions is emptied to show that an empty field comes
// back empty. Writing the parsed content again must give the same text. The three rejections are
// an empty text, a result row with too few fields and a row of an unknown kind.
TEST_F(CertificateComposition, TheKeptTextGivesBackTheSameContentWhateverItsFieldsHold) {
  lab.name = "Лаб.\tс табуляцией\\и\nпереводом строки\r";
  CertificateContent c = Compose(CalibrationOfDays(1, NewestFirst(), LocalDate, "2026-12-15", "2026-12-16"));
  c.conditions = "";
  const std::string text = CertificateText(c);
  const std::optional<CertificateContent> back = CertificateFromText(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, c);
  EXPECT_EQ(back->laboratory, lab.name);
  EXPECT_EQ(CertificateText(*back), text);
  EXPECT_FALSE(CertificateFromText("")) << "no text";
  EXPECT_FALSE(CertificateFromText("adccal-certificate 1\nresult\t1\tKU\n")) << "a row cut short";
  EXPECT_FALSE(CertificateFromText("adccal-certificate 1\nunknown\tx\n"));
}

}  // namespace
}  // namespace adccal
