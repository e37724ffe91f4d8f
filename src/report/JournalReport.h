#pragma once
// What the journal window exports, as text: the entries as CSV (in the form of report/Csv.h)
// and the certificate ("Протокол калибровки") of one instrument as HTML, which the window
// paints on PDF pages; and the texts of an entry's fields that the window's table shows too.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "journal/Journal.h"

namespace adccal {

// The journal's UTC time text as the operator reads it (local time); the window gives Qt's.
using LocalTimeFunction = std::function<std::string(const std::string& utc)>;

// A number as the profile writes it ("%.4f", decimal point); "nan", "inf", "-inf" as the
// instrument's replies have them; empty for none.
std::string JournalNumberText(std::optional<double> value);
std::string JournalSourceText(const JournalEntry& entry);
std::string JournalOutcomeText(const std::string& outcome);
std::string JournalCodeText(int code);
// The as-found: its number, or why it is unknown.
std::string JournalFoundText(const ConstantWrite& write);
// The value left: its number, or that the write failed and with which code.
std::string JournalLeftText(const ConstantWrite& write);

// The decimals that show an expanded uncertainty to `significant` digits; never fewer than the
// four the journal's other numbers have.
int UncertaintyDecimals(double expanded, int significant);
// "U = 0.000012 (k = 2.00)", with ", бюджет неполон" where a standard was missing; empty
// where no run computed one (page writes, rollbacks).
std::string ExpandedUncertaintyText(std::optional<double> expanded, std::optional<double> k,
                                    std::optional<bool> complete);
std::string JournalUncertaintyText(const JournalEntry& entry);
// A constant a run computed, rounded to its uncertainty: "KU = 1.000231; U = 0.000012 (k = 2.00)";
// without a budget, the value as the journal gives it and "U не оценена".
std::string ConstantWithUncertainty(const RecordedResult& result, const RecordedBudget* budget);
// One line per constant the run computed.
std::vector<std::string> RunConstantsText(const RunRecord& run);

// A run's budgets as the run view's table shows them: per constant a heading, its rows
// (source, A/B, value, u, sensitivity, contribution, ν) and the Monte Carlo line where one was made.
struct BudgetTableRow {
  enum Kind { Heading, Row, MonteCarlo } kind = Row;
  std::vector<std::string> cells;   // a heading and the Monte Carlo line: one text
};
inline const std::vector<std::string> BudgetTableHeader{"Источник", "Тип", "Значение", "u", "Коэф. чувствительности",
                                                        "Вклад", "ν"};
std::vector<BudgetTableRow> BudgetTable(const RunRecord& run);

std::string JournalCsv(const std::vector<JournalEntry>& entries, const LocalTimeFunction& localTime);

// A calibration certificate of the entries (one instrument address); `run` gives each
// entry's run, where it has one.
struct Certificate {
  int address = 0;
  std::string period;     // "с 01.12.2026 по 16.12.2026"
  std::string profile;
  std::string composed;   // when it was made, "16.12.2026 10:00"
  std::vector<JournalEntry> entries;
  std::function<std::optional<JournalRun>(std::int64_t)> run;
  LocalTimeFunction localTime;
};
// Every text of the record in it is escaped and made valid UTF-8: a record cannot add markup.
std::string CertificateHtml(const Certificate& certificate);

}  // namespace adccal
