// The register's rules as the operator meets them: a form is refused with a Russian reason
// for each fault, a standard is offered only where its kind and nominal fit what the profile
// asks for, and a standard is past its date only the day after its valid-until.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "calibration/StandardsRegister.h"

namespace adccal {
namespace {

// The baseline form that reads with no problems at all; each case below changes a few of its
// fields, and the values use decimal commas as an operator would type them.
StandardForm GoodResistor() {
  return {.kind = standard_kind::Resistor,
          .nominal = "100",
          .certified = "100,012",
          .expanded = "0,02",
          .k = "2",
          .serial = "Р331-0457",
          .certificate = "С-ГЧ/11-12-2026/1234",
          .calibratedBy = "ЦСМ",
          .validUntil = "2027-03-31"};
}

// Each case edits a fresh copy of the good form and expects exactly the listed reasons, in that
// order; an empty list means the form is accepted. Zero U passes while zero k does not, and an
// unparseable or overflowing number ("1e400") gets the same reason as text.
TEST(StandardForm, EachFaultIsRefusedWithItsReason) {
  struct Case {
    const char* name;
    // A plain function pointer, which works here because none of the lambdas below capture
    // anything.
    void (*change)(StandardForm&);
    std::vector<std::string> problems;
  } const cases[] = {
      {"good", [](StandardForm&) {}, {}},
      {"no kind", [](StandardForm& f) { f.kind = ""; }, {"Выберите вид эталона."}},
      {"negative U", [](StandardForm& f) { f.expanded = "-0,01"; },
       {"Расширенная неопределённость U: значение не может быть отрицательным."}},
      {"zero U is a value", [](StandardForm& f) { f.expanded = "0"; }, {}},
      {"k zero", [](StandardForm& f) { f.k = "0"; }, {"Коэффициент охвата k: значение должно быть больше нуля."}},
      {"k empty", [](StandardForm& f) { f.k = " "; }, {"Коэффициент охвата k: введите число."}},
      {"nominal not a number", [](StandardForm& f) { f.nominal = "100 Ом"; }, {"Номинальное значение: введите число."}},
      {"nominal too large for a double", [](StandardForm& f) { f.nominal = "1e400"; },
       {"Номинальное значение: введите число."}},
      {"nominal zero", [](StandardForm& f) { f.nominal = "0"; },
       {"Номинальное значение: значение должно быть больше нуля."}},
      {"certified negative", [](StandardForm& f) { f.certified = "-100"; },
       {"Действительное значение: значение должно быть больше нуля."}},
      {"serial blank", [](StandardForm& f) { f.serial = "  \t"; }, {"Укажите заводской номер эталона."}},
      {"no date", [](StandardForm& f) { f.validUntil = ""; },
       {"Укажите, до какой даты действует свидетельство эталона."}},
      {"29 February of a common year", [](StandardForm& f) { f.validUntil = "2027-02-29"; },
       {"Срок действия: дата 2027-02-29 не существует (нужна ГГГГ-ММ-ДД)."}},
      {"29 February of a leap year", [](StandardForm& f) { f.validUntil = "2028-02-29"; }, {}},
      {"month 13", [](StandardForm& f) { f.validUntil = "2027-13-01"; },
       {"Срок действия: дата 2027-13-01 не существует (нужна ГГГГ-ММ-ДД)."}},
      {"day first", [](StandardForm& f) { f.validUntil = "31.12.2027"; },
       {"Срок действия: дата 31.12.2027 не существует (нужна ГГГГ-ММ-ДД)."}},
      {"accuracy, negative a", [](StandardForm& f) { f.accuracy = true, f.percent = "-0,01", f.offset = "0"; },
       {"Доля от значения a, %: значение не может быть отрицательным."}},
      {"accuracy good, U and k not read", [](StandardForm& f) {
         // With accuracy mode on, a U of "x" and an empty k still give no problems, so in that
         // mode those two fields are not read.
         f.accuracy = true, f.percent = "0,01", f.offset = "0,005", f.expanded = "x", f.k = "";
       }, {}},
      {"the short needs no nominal and may be certified zero", [](StandardForm& f) {
         // Commas here are the comma operator, setting three fields in one expression; the short
         // is accepted with no nominal and a certified value of zero, unlike a resistor.
         f.kind = standard_kind::Short, f.nominal = "", f.certified = "0";
       }, {}},
      {"several faults, each told", [](StandardForm& f) { f.serial = "", f.expanded = "-1", f.validUntil = "2027-04-31"; },
       {"Расширенная неопределённость U: значение не может быть отрицательным.", "Укажите заводской номер эталона.",
        "Срок действия: дата 2027-04-31 не существует (нужна ГГГГ-ММ-ДД)."}},
  };
  // Starting from GoodResistor each time keeps one case's changes from leaking into the next.
  for (const Case& c : cases) {
    StandardForm form = GoodResistor();
    c.change(form);
    // Vectors compare element by element, so both the wording and the order of the reasons are
    // checked; the several-faults case expects U, then serial, then date.
    EXPECT_EQ(ReadStandardForm(form).problems, c.problems) << c.name;
  }
}

// "100,012" must come back as 100.012, and the unit is taken from the kind rather than typed in
// the form.
TEST(StandardForm, ReadsDecimalCommasAndTheKindsUnit) {
  const StandardReading r = ReadStandardForm(GoodResistor());
  ASSERT_TRUE(r.problems.empty());
  EXPECT_EQ(r.standard.unit, "Ом");
  EXPECT_DOUBLE_EQ(r.standard.nominal, 100);
  ASSERT_TRUE(r.standard.certified);
  EXPECT_DOUBLE_EQ(*r.standard.certified, 100.012);
  EXPECT_DOUBLE_EQ(r.standard.expanded, 0.02);
  EXPECT_EQ(r.standard.serial, "Р331-0457");

  StandardForm current = GoodResistor();
  // This nominal uses a decimal point, so both separators are accepted; an empty certified value
  // leaves certified unset.
  current.kind = standard_kind::Current, current.nominal = "20.000", current.certified = "";
  const StandardReading c = ReadStandardForm(current);
  EXPECT_EQ(c.standard.unit, "mA");
  EXPECT_DOUBLE_EQ(c.standard.nominal, 20);
  EXPECT_FALSE(c.standard.certified);   // known by its nominal and uncertainty only
}

// What the window puts back into the form for an edit reads as the same standard.
TEST(StandardForm, AnEditedStandardReadsBackUnchanged) {
  // Both uncertainty modes and several magnitudes are covered; the comparisons below use exact
  // equality on doubles, so values such as 0.1000003 and 1.5e-7 must survive FormOf and the
  // reading back without rounding.
  const ReferenceStandard standards[] = {
      ReadStandardForm(GoodResistor()).standard,
      {.kind = standard_kind::Current, .nominal = 5, .unit = "mA", .accuracy = true, .percent = 0.025,
       .offset = 0.0015, .serial = "1", .validUntil = "2026-12-31"},
      {.kind = standard_kind::Voltage, .nominal = 0.1, .unit = "mV", .certified = 0.1000003, .expanded = 1.5e-7,
       .k = 2.28, .serial = "V-7", .certificate = "№ 5", .validUntil = "2030-01-01"},
      {.kind = standard_kind::Short, .unit = "Ом", .certified = 0.0021, .expanded = 0.0004, .k = 2, .serial = "К-1",
       .validUntil = "2027-06-30"},
  };
  for (const ReferenceStandard& s : standards) {
    const StandardReading back = ReadStandardForm(FormOf(s));
    // The streamed message is only evaluated when the assertion fails, that is when problems is
    // non-empty, so front() always has an element to return.
    ASSERT_TRUE(back.problems.empty()) << s.serial << ": " << back.problems.front();
    const ReferenceStandard& b = back.standard;
    EXPECT_EQ(b.kind, s.kind);
    EXPECT_EQ(b.unit, s.unit);
    EXPECT_EQ(b.nominal, s.nominal) << s.serial;
    EXPECT_EQ(b.certified, s.certified) << s.serial;
    EXPECT_EQ(b.accuracy, s.accuracy);
    // Only the fields of the mode in use are compared; the other pair is not checked.
    if (s.accuracy) {
      EXPECT_EQ(b.percent, s.percent);
      EXPECT_EQ(b.offset, s.offset);
    } else {
      EXPECT_EQ(b.expanded, s.expanded);
      EXPECT_EQ(b.k, s.k);
    }
    EXPECT_EQ(b.serial, s.serial);
    EXPECT_EQ(b.certificate, s.certificate);
    EXPECT_EQ(b.validUntil, s.validUntil);
  }
}

// A standard is still in force on its valid-until day and expired from the next day, including
// across a year end ("2026-12-31" against "2027-01-01"). Retirement wins over a date still in
// force, and an empty date is not called expired.
TEST(StandardStatus, ValidThroughItsLastDayRetiredAboveAll) {
  struct Case {
    std::string validUntil;
    bool retired;
    std::string today;
    bool expired;
    std::string status;
  } const cases[] = {
      {"2026-12-17", false, "2026-12-17", false, "в обращении"},
      {"2026-12-16", false, "2026-12-17", true, "срок истёк"},
      {"2026-12-31", false, "2027-01-01", true, "срок истёк"},
      {"2027-01-01", false, "2026-12-31", false, "в обращении"},
      {"2026-01-01", true, "2026-12-17", true, "выведен"},
      {"", false, "2026-12-17", false, "в обращении"},   // an old row without a date is not called expired
  };
  for (const Case& c : cases) {
    // Every field not named here keeps its default value, so only the date and the retired flag
    // vary between cases.
    const ReferenceStandard s{.validUntil = c.validUntil, .retired = c.retired};
    EXPECT_EQ(IsExpired(s, c.today), c.expired) << c.validUntil << " " << c.today;
    EXPECT_EQ(StatusOf(s, c.today), c.status) << c.validUntil << " " << c.today;
  }
}

// A fixture register of 13 standards: ids 4 and 12 are retired, 13 sits near 100 Ом without
// equalling it, and 5 and 9 repeat the number 100 under another kind or unit.
std::vector<ReferenceStandard> Register() {
  // Each serial is the id as text, and every row shares the same valid-until date, so the date
  // plays no part in the offer cases.
  auto s = [](std::int64_t id, const char* kind, double nominal, const char* unit, bool retired = false) {
    return ReferenceStandard{.id = id, .kind = kind, .nominal = nominal, .unit = unit, .serial = std::to_string(id),
                             .validUntil = "2027-01-01", .retired = retired};
  };
  return {s(1, standard_kind::Resistor, 100, "Ом"),      s(2, standard_kind::Resistor, 200, "Ом"),
          s(3, standard_kind::Resistor, 150, "Ом"),      s(4, standard_kind::Resistor, 100, "Ом", true),
          s(5, standard_kind::Current, 100, "mA"),       s(6, standard_kind::Current, 5, "mA"),
          s(7, standard_kind::Current, 20, "mA"),        s(8, standard_kind::Voltage, 100, "mV"),
          s(9, standard_kind::Voltage, 100, "V"),        s(10, standard_kind::Voltage, 0.1, "mV"),
          s(11, standard_kind::Short, 0, "Ом"),          s(12, standard_kind::Short, 0, "Ом", true),
          s(13, standard_kind::Resistor, 100.001, "Ом")};
}

// Each case names the reference a run asks for and the profile's values, and expects the exact set
// of ids offered. For example, RA with {100, 200} gives ids 1 and 2, leaving out 150 Ом, the
// retired 4, 100.001 Ом and the 100 mA current.
TEST(StandardOffers, KindUnitAndNominalMustFitWhatTheProfileAsks) {
  struct Case {
    const char* reference;
    std::vector<float> values;
    std::set<std::int64_t> offered;
  } const cases[] = {
      {bench_reference::RA, {100, 200}, {1, 2}},       // not the 150 Ом, the retired one, nor the current of "100"
      {bench_reference::RB, {200}, {2}},
      {bench_reference::I05, {5}, {6}},
      {bench_reference::I020, {20}, {7}},
      {bench_reference::U, {100}, {8}},                // not "100 V"
      {bench_reference::U, {0.1f}, {10}},              // a float 0.1 is the typed 0.1
      {bench_reference::Short, {}, {11}},              // the short matches no value; not the retired one
      {bench_reference::RA, {0}, {1, 2, 3, 13}},       // a profile asking for nothing: every resistor in force
      {bench_reference::RA, {99.99f}, {}},
      {"KU", {100}, {}},                               // not a reference a run asks for
  };
  // The register is built once and shared by every case, since OfferedFor takes it by const
  // reference.
  const std::vector<ReferenceStandard> all = Register();
  for (const Case& c : cases) {
    std::set<std::int64_t> offered;
    // Collecting ids into a set makes the check independent of the order OfferedFor returns them
    // in.
    for (const ReferenceStandard& s : OfferedFor(c.reference, all, c.values)) offered.insert(s.id);
    // An empty value list prints as -1 so the failing case can still be told apart.
    EXPECT_EQ(offered, c.offered) << c.reference << " " << (c.values.empty() ? -1.0f : c.values.front());
  }
}

// Twelve channels with repeating setpoints: the profile should ask for each distinct value once.
TEST(StandardOffers, TheProfileAsksForEachChannelsDistinctValues) {
  std::array<ChannelRecord, 12> channels{};
  for (std::size_t i = 0; i < channels.size(); ++i) {
    // i % 3 is zero for i = 0, 3, 6 and 9, giving 50 there and 100 on the other eight channels.
    channels[i].set_ra = i % 3 ? 100.0f : 50.0f;
    channels[i].set_rb = 1000.0f;
    // Alternates 100 and 101, which the U reference reads as its values.
    channels[i].set_ku = 100.0f + static_cast<float>(i % 2);
  }
  // The expected vectors are ascending and without repeats, so order as well as membership is
  // checked.
  EXPECT_EQ(ProfileValues(bench_reference::RA, channels), (std::vector<float>{50, 100}));
  EXPECT_EQ(ProfileValues(bench_reference::RB, channels), (std::vector<float>{1000}));
  EXPECT_EQ(ProfileValues(bench_reference::U, channels), (std::vector<float>{100, 101}));
  EXPECT_TRUE(ProfileValues(bench_reference::Short, channels).empty());
}

// The predicate marks id 4 as replaced by a revision; that row is dropped although it is retired,
// while the retired id 12 stays, leaving 12 of the 13 rows.
TEST(StandardRegister, ListsTheRetiredButNotTheRowsARevisionReplaced) {
  const std::vector<ReferenceStandard> all = Register();
  const std::vector<ReferenceStandard> rows = RegisterRows(all, [](std::int64_t id) { return id == 4; });
  EXPECT_EQ(rows.size(), all.size() - 1);
  EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const ReferenceStandard& s) { return s.id == 4; }));
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const ReferenceStandard& s) { return s.id == 12; }));
}

// The list's order is relied on: the assertions below index it from 0 to 5.
TEST(StandardRegister, EveryReferenceARunNamesHasItsKind) {
  std::vector<std::string> seen;
  for (const BenchReference& b : BenchReferences()) {
    seen.push_back(b.reference);
    // Every kind a run names must map to a non-empty unit.
    EXPECT_FALSE(UnitOfKind(b.kind).empty()) << b.reference;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"RA", "RB", "I05", "I020", "U", "SHORT"}));
  EXPECT_STREQ(BenchReferences()[0].kind, standard_kind::Resistor);
  EXPECT_STREQ(BenchReferences()[3].unit, "mA");
  EXPECT_STREQ(BenchReferences()[4].kind, standard_kind::Voltage);
  EXPECT_STREQ(BenchReferences()[5].kind, standard_kind::Short);
}

}  // namespace
}  // namespace adccal
