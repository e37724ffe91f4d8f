/*
 * Checks CsvWriter and the report texts built on it: the byte form a Russian-locale spreadsheet
 * expects, with a BOM, semicolons, CR LF and decimal commas; how texts are quoted, kept from being
 * read as formulas and cleared of ill-formed UTF-8; and the journal, uncertainty, budget-table,
 * chart and certificate HTML outputs. Most cases write through the library and parse the bytes
 * back with test::ReadCsv, comparing the fields a reader would get rather than raw bytes.
 */
#include "report/Csv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "report/ChartCsv.h"
#include "report/JournalReport.h"
#include "support/CsvReader.h"

namespace adccal {
namespace {

using test::ReadCsv;

// One row of one field, written and read back as a spreadsheet reads it.
std::vector<std::string> WrittenRow(const std::function<void(CsvWriter&)>& write) {
  // Writes the header "a;b", then the caller's fields, then EndRow; anything but a header plus
  // exactly one row returns an empty vector, so the caller's field-count check fails and names the
  // case.
  CsvWriter csv({"a", "b"});
  write(csv);
  csv.EndRow();
  const auto rows = ReadCsv(csv.Bytes());
  EXPECT_TRUE(rows) << csv.Bytes();
  if (!rows || rows->size() != 2) return {};
  return (*rows)[1];
}

TEST(Csv, TheFileIsTheFormARussianSpreadsheetOpens) {
  CsvWriter csv({"Время", "U1"});
  csv.Text("17.12.2026 10:00:00");
  csv.Number(-1.25, 4);
  csv.EndRow();
  // Text fields without separators or quotes are written bare, and Number(-1.25, 4) gives four
  // decimals with a comma.
  EXPECT_EQ(csv.Bytes(), "\xEF\xBB\xBF" "Время;U1\r\n17.12.2026 10:00:00;-1,2500\r\n");
}

// Text neutralises a leading '=', '+', '-', '@' or tab with an apostrophe, even "-2+3", while
// Number leaves "-42,0000" alone and neutralises only "-inf". NUL and each byte of an ill-formed
// sequence become U+FFFD: two for the overlong pair, three for the surrogate and one for the cut
// lead byte. 1e20 is written out in full, and 0.00000049 at seven decimals rounds up to 0,0000005.
TEST(Csv, TextsReadBackAsTheyWereOrNeutralised) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::function<void(CsvWriter&)> write;
    std::string read;   // the field a reader gets
  } cases[] = {
      {[](CsvWriter& c) { c.Text("KU"); }, "KU"},
      {[](CsvWriter& c) { c.Text("градуировка KU"); }, "градуировка KU"},
      {[](CsvWriter& c) { c.Text("K;U"); }, "K;U"},
      {[](CsvWriter& c) { c.Text("say \"hi\""); }, "say \"hi\""},
      {[](CsvWriter& c) { c.Text("a\r\nb\nc\rd"); }, "a\r\nb\nc\rd"},
      {[](CsvWriter& c) { c.Text("=HYPERLINK(\"x\")"); }, "'=HYPERLINK(\"x\")"},
      {[](CsvWriter& c) { c.Text("+1+1"); }, "'+1+1"},
      {[](CsvWriter& c) { c.Text("-2+3"); }, "'-2+3"},
      {[](CsvWriter& c) { c.Text("@SUM(A1)"); }, "'@SUM(A1)"},
      {[](CsvWriter& c) { c.Text("\t=1"); }, "'\t=1"},
      {[](CsvWriter& c) { c.Text(std::string("K\0U", 3)); }, "K\xEF\xBF\xBDU"},
      // No UTF-8: a lone byte, an overlong NUL, a surrogate, a character cut short.
      {[](CsvWriter& c) { c.Text("\xC0\x80|\xED\xA0\x80|\xD0"); },
       "\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD"},
      {[](CsvWriter& c) { c.Number(1.5, 4); }, "1,5000"},
      {[](CsvWriter& c) { c.Number(-42.0, 4); }, "-42,0000"},
      {[](CsvWriter& c) { c.Number(0.00000049, 7); }, "0,0000005"},
      {[](CsvWriter& c) { c.Number(1e20, 1); }, "100000000000000000000,0"},
      {[nan](CsvWriter& c) { c.Number(nan, 4); }, "nan"},
      {[inf](CsvWriter& c) { c.Number(inf, 4); }, "inf"},
      {[inf](CsvWriter& c) { c.Number(-inf, 4); }, "'-inf"},
      {[](CsvWriter& c) { c.Number(std::optional<double>(), 4); }, ""},
      {[](CsvWriter& c) { c.Integer(-12); }, "-12"},
  };
  // Writing "end" after each field checks that the field neither spilled into a second field nor
  // broke the row.
  for (const Case& c : cases) {
    const std::vector<std::string> row = WrittenRow([&](CsvWriter& csv) {
      c.write(csv);
      csv.Text("end");
    });
    ASSERT_EQ(row.size(), 2u) << c.read;
    EXPECT_EQ(row[0], c.read);
    EXPECT_EQ(row[1], "end");
  }
}

// A failed run write: a nonzero code, a stored found value that is unknown, and an incomplete
// budget with U and k.
JournalEntry Entry() {
  JournalEntry e;
  e.time = "2026-12-16T10:00:00.000Z";
  e.write.address = 3;
  e.write.channel = 12;
  e.write.constant = "KU";
  e.write.asFound = 94.5;
  e.write.asFoundStored = std::nullopt;
  e.write.asLeft = -0.12345;
  e.write.code = 12;
  e.source = write_source::Run;
  e.run = "KU";
  e.runId = 7;
  e.outcome = run_outcome::WriteFailed;
  e.expandedUncertainty = 0.0000123456;
  e.coverageFactor = 2.28;
  e.budgetComplete = false;
  return e;
}

// -0.12345 rounds to -0,1235. Field 5 shows the found code, 0 by default and 2 for the page write,
// and field 6 stays empty because asFoundStored is unknown. The page row leaves outcome, U, k and
// completeness empty.
TEST(Csv, AJournalEntryIsOneRowOfFourteenFields) {
  JournalEntry page = Entry();
  page.source = write_source::Page;
  page.runId = std::nullopt;
  page.write.asFound = std::nullopt;
  page.write.asFoundCode = 2;
  page.write.code = 0;
  page.expandedUncertainty = page.coverageFactor = std::nullopt;
  page.budgetComplete = std::nullopt;
  const auto rows = ReadCsv(JournalCsv({Entry(), page}, [](const std::string& utc) { return "local " + utc; }));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  for (const auto& row : *rows) EXPECT_EQ(row.size(), 14u);
  EXPECT_EQ((*rows)[0][4], "Найдено");
  EXPECT_EQ((*rows)[0][11], "U");
  // U to three significant digits (0.0000123456: seven decimals), k to two.
  EXPECT_EQ((*rows)[1], (std::vector<std::string>{"local 2026-12-16T10:00:00.000Z", "3", "12", "KU", "94,5000", "0",
                                                  "", "-0,1235", "12", "градуировка KU", "запись не удалась",
                                                  "0,0000123", "2,28", "неполный"}));
  EXPECT_EQ((*rows)[2][4], "");
  EXPECT_EQ((*rows)[2][5], "2");
  EXPECT_EQ((*rows)[2][9], "запись со страницы");
  EXPECT_EQ((*rows)[2][10], "");
  EXPECT_EQ((*rows)[2][11], "");   // no run computed it: no uncertainty, not a zero one
  EXPECT_EQ((*rows)[2][12], "");
  EXPECT_EQ((*rows)[2][13], "");
}

// A constant is given to its uncertainty's last digit: U to two significant digits, the value
// to as many decimals, never fewer than the journal's four.
TEST(UncertaintyText, TheValueIsRoundedToItsUncertainty) {
  // The value and U share one number of decimals: enough for U's two significant digits, never
  // fewer than four. 0.0000123456 gives 0.000012, six decimals, so 1.000231; 0.00996 needs three,
  // so four are used; 152.3 keeps four, giving 152.3000 rather than 150. k takes two decimals.
  struct Case {
    double value, expanded, k;
    bool complete;
    const char* text;
  } const cases[] = {
      {1.00023149, 0.0000123456, 2.0, true, "KU = 1.000231; U = 0.000012 (k = 2.00)"},
      {1.00023149, 0.00996, 2.0, true, "KU = 1.0002; U = 0.0100 (k = 2.00)"},   // never fewer than four
      {8123.4567, 152.3, 2.11, true, "KU = 8123.4567; U = 152.3000 (k = 2.11)"},
      {1.00023149, 0.000095, 4.53, false, "KU = 1.000231; U = 0.000095 (k = 4.53), бюджет неполон"},
      {1.00023149, 0.0000996, 2.0, true, "KU = 1.000231; U = 0.000100 (k = 2.00)"},   // 9.96e-5 rounds up a place
  };
  for (const Case& c : cases) {
    const RecordedResult result{.constant = "KU", .value = c.value};
    const RecordedBudget budget{.constant = "KU", .expanded = c.expanded, .k = c.k, .complete = c.complete};
    EXPECT_EQ(ConstantWithUncertainty(result, &budget), c.text) << c.expanded;
  }
  // Without a budget the value still gets four decimals.
  EXPECT_EQ(ConstantWithUncertainty({.constant = "RL", .value = 2.5}, nullptr), "RL = 2.5000; U не оценена");
}

// Each budget gives a heading, its rows, then a Monte Carlo row when it has one: five rows here,
// from UREF's heading, two rows and Monte Carlo line plus RREF's bare heading. U 0.0004 at two
// significant digits needs five decimals, so the heading shows 2.50120. Row cells use points and
// exponents, as in 1.23e-05, not the CSV's comma.
TEST(UncertaintyText, TheRunViewShowsEachBudgetRowAndTheMonteCarloLine) {
  RunRecord run;
  run.results = {{"UREF", 2.5012, 2, 3, true}, {"RREF", 7999.7, 7000, 9000, true}};
  RecordedBudget uref{.constant = "UREF", .expanded = 0.0004, .k = 2.0, .complete = false};
  uref.rows = {{.source = "U1: разброс показаний", .type = 'A', .value = 0.912345, .uncertainty = 0.0000123,
                .sensitivity = 2.7416, .contribution = 0.0000337, .dof = 39},
               {.source = "RA: эталон", .type = 'B', .value = 100, .uncertainty = 0, .sensitivity = 0,
                .contribution = 0}};
  uref.monteCarlo = RecordedMonteCarlo{.draws = 200000, .mean = 2.50121, .uncertainty = 0.000201, .low = 2.50081,
                                       .high = 2.50161, .used = true};
  run.budgets = {uref, {.constant = "RREF", .expanded = 3.1, .k = 2.0, .complete = true}};
  const std::vector<BudgetTableRow> table = BudgetTable(run);
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(table[0].kind, BudgetTableRow::Heading);
  EXPECT_EQ(table[0].cells.front(), "UREF = 2.50120; U = 0.00040 (k = 2.00), бюджет неполон");
  EXPECT_EQ(table[1].cells, (std::vector<std::string>{"U1: разброс показаний", "A", "0.912345", "1.23e-05", "2.742",
                                                      "3.37e-05", "39"}));
  // This row sets no degrees of freedom, which are shown as infinite.
  EXPECT_EQ(table[2].cells.back(), "∞");   // a type B row
  EXPECT_EQ(table[3].kind, BudgetTableRow::MonteCarlo);
  // "принят для U" appears because used is true.
  EXPECT_EQ(table[3].cells.front(), "Монте-Карло, 200000 испытаний: среднее 2.50121, u = 0.000201, "
                                    "интервал 95,45 % [2.50081; 2.50161] — принят для U");
  EXPECT_EQ(table[4].cells.front(), "RREF = 7999.7000; U = 3.1000 (k = 2.00)");
}

// Every row has the header's fields, also where a group run's chart holds a reading of no
// channel (the channel column is then empty, not left out).
TEST(Csv, EveryChartRowHasTheHeadersFields) {
  // settle has no averages and no channel, while measure has both.
  ChartSample settle{.phase = ChartPhase::Settle, .part = 0, .seconds = 1.0, .values = {0.002, 0.5, -1}};
  ChartSample measure{.phase = ChartPhase::Measure, .part = 1, .seconds = 25, .values = {1, 2, 3},
                      .averages = {0.5, std::nan(""), 1.25}, .channel = 4};
  // With no sample naming a channel a row has nine fields: seconds to three decimals, phase, part
  // counted from one, three values to seven decimals and three empty average fields.
  const auto one = ReadCsv(ChartCsv({settle}));
  ASSERT_TRUE(one);
  EXPECT_EQ((*one)[0].size(), 9u);
  EXPECT_EQ((*one)[1], (std::vector<std::string>{"1,000", "выдержка", "1", "0,0020000", "0,5000000", "-1,0000000", "",
                                                 "", ""}));
  // One sample with a channel adds the "канал" column, left empty for samples without one; a NaN
  // average is written as "nan".
  const auto group = ReadCsv(ChartCsv({settle, measure}));
  ASSERT_TRUE(group);
  ASSERT_EQ(group->size(), 3u);
  for (const auto& row : *group) EXPECT_EQ(row.size(), 10u);
  EXPECT_EQ((*group)[0][3], "канал");
  EXPECT_EQ((*group)[1][3], "");
  EXPECT_EQ((*group)[2], (std::vector<std::string>{"25,000", "измерение", "2", "5", "1,0000000", "2,0000000",
                                                   "3,0000000", "0,5000000", "nan", "1,2500000"}));
}

// The entry texts carry markup and an invalid byte; every '<', '>' and '&' from the record must
// come out escaped, and the byte FF becomes U+FFFD. The counts of "<td>" and "</tr>" fix the
// table's shape, so markup leaking from the run name would change them.
TEST(Csv, ARecordsTextsAddNoMarkupToTheCertificate) {
  JournalEntry e = Entry();
  e.write.constant = "<b>KU</b>&";
  e.run = "</td></tr></table><script>";
  e.time = "\xFF<i>";
  JournalRun run;
  run.record.references = {100};
  run.record.referenceUnit = "<mV>";
  run.record.results = {{.constant = "<b>KU</b>&", .value = 1, .min = 0, .max = 2, .within = true}};
  run.record.averages = {{.part = 0, .averages = {0.5, 1, -2}, .deviations = {0.01, 0, 0.25}, .count = 20}};
  Certificate c;
  c.address = 3;
  c.period = "с <01.12.2026>";
  c.profile = "a&b";
  c.entries = {e, e};
  c.run = [&](std::int64_t) { return std::optional<JournalRun>(run); };
  const std::string html = CertificateHtml(c);
  // Counts occurrences, resuming one character after each match.
  const auto count = [&](std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = html.find(what); at != std::string::npos; at = html.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<td>"), 20u);
  EXPECT_EQ(count("</tr>"), 3u);
  EXPECT_EQ(count("<b>"), 0u);
  EXPECT_EQ(count("<i>"), 0u);
  EXPECT_EQ(count("<script>"), 0u);
  EXPECT_NE(html.find("&lt;b&gt;KU&lt;/b&gt;&amp;"), std::string::npos);
  EXPECT_NE(html.find("\xEF\xBF\xBD&lt;i&gt;"), std::string::npos);
  EXPECT_NE(html.find("100.0000 &lt;mV&gt;"), std::string::npos);
  EXPECT_NE(html.find("Профиль: a&amp;b"), std::string::npos);
  // A WriteFailed outcome is shown as "ошибка записи"; the range cell shows four decimals and the
  // averages cell six.
  EXPECT_NE(html.find("<td>ошибка записи</td>"), std::string::npos);
  EXPECT_NE(html.find("<td>0.0000 … 2.0000</td>"), std::string::npos);
  EXPECT_NE(html.find("<td>U1=0.500000±0.010000 U2=1.000000±0.000000 U3=-2.000000±0.250000 (n=20)<br></td>"),
            std::string::npos);
}

}  // namespace
}  // namespace adccal
