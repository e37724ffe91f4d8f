// Journal entries with any texts and any numbers (NaN and the infinities among them) through
// the journal's CSV export, read back as a spreadsheet reads RFC 4180: every entry is one row
// of the header's fields, every text comes back (or led by the apostrophe that keeps it from
// being a formula), every number within the rounding of its four decimals.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzChecks.h"
#include "report/Csv.h"
#include "report/JournalReport.h"
#include "support/CsvReader.h"

using adccal::fuzz::Check;

namespace {

double AnyDouble(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0: return std::nan("");
    case 1: return in.ConsumeBool() ? HUGE_VAL : -HUGE_VAL;
    case 2: return in.ConsumeFloatingPointInRange(-1e6, 1e6);
    default: return in.ConsumeFloatingPoint<double>();
  }
}

std::optional<double> AnyValue(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return std::nullopt;
  return AnyDouble(in);
}

bool Formula(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

// A text field as written: the text (as valid UTF-8), led by an apostrophe where it would be
// taken for a formula, and never starting like a formula itself.
void CheckText(const std::string& field, const std::string& text) {
  const std::string valid = adccal::ValidUtf8(text);
  Check(adccal::ValidUtf8(field) == field);
  Check(field.empty() || !Formula(field.front()));
  if (!valid.empty() && Formula(valid.front())) Check(field == "'" + valid);
  else Check(field == valid);
}

// `decimals` after the comma: the four of the journal's numbers unless told.
void CheckNumber(const std::string& field, std::optional<double> value, int decimals = 4) {
  if (!value) return Check(field.empty());
  if (std::isnan(*value)) return Check(field == "nan");
  if (std::isinf(*value)) return Check(field == (*value > 0 ? "inf" : "'-inf"));
  Check(field.find('.') == std::string::npos);
  const std::size_t comma = field.find(',');
  Check(comma != std::string::npos && field.size() - comma == static_cast<std::size_t>(decimals) + 1);
  std::string point = field;
  point[comma] = '.';
  char* end = nullptr;
  const double read = std::strtod(point.c_str(), &end);
  Check(*end == '\0');
  Check(std::fabs(read - *value) <= 0.5 * std::pow(10.0, -decimals) * (1 + 1e-9) + std::fabs(*value) * 1e-15);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<adccal::JournalEntry> entries(in.ConsumeIntegralInRange<std::size_t>(0, 8));
  std::vector<std::string> times;
  for (adccal::JournalEntry& e : entries) {
    e.time = in.ConsumeRandomLengthString(40);
    e.write.address = in.ConsumeIntegral<int>();
    e.write.channel = in.ConsumeIntegral<int>();
    e.write.constant = in.ConsumeRandomLengthString(40);
    e.write.asFound = AnyValue(in);
    e.write.asFoundStored = AnyValue(in);
    e.write.asFoundCode = in.ConsumeIntegral<int>();
    e.write.asLeft = AnyDouble(in);
    e.write.code = in.ConsumeIntegral<int>();
    e.source = in.PickValueInArray({"page", "run", "rollback", "?"});
    e.run = in.ConsumeRandomLengthString(40);
    if (in.ConsumeBool()) e.runId = 1;
    e.outcome = in.ConsumeRandomLengthString(40);
    e.expandedUncertainty = AnyValue(in);
    e.coverageFactor = AnyValue(in);
    if (in.ConsumeBool()) e.budgetComplete = in.ConsumeBool();
  }
  // The local time is the window's; here any text stands for it.
  const std::string csv = adccal::JournalCsv(entries, [](const std::string& utc) { return utc; });
  const auto rows = adccal::test::ReadCsv(csv);
  Check(rows.has_value());
  Check(rows->size() == entries.size() + 1);
  for (const auto& row : *rows) Check(row.size() == 14);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const adccal::JournalEntry& e = entries[i];
    const std::vector<std::string>& row = (*rows)[i + 1];
    CheckText(row[0], e.time);
    Check(row[1] == std::to_string(e.write.address));
    Check(row[2] == std::to_string(e.write.channel));
    CheckText(row[3], e.write.constant);
    CheckNumber(row[4], e.write.asFound);
    Check(row[5] == std::to_string(e.write.asFoundCode));
    CheckNumber(row[6], e.write.asFoundStored);
    CheckNumber(row[7], e.write.asLeft);
    Check(row[8] == std::to_string(e.write.code));
    CheckText(row[9], adccal::JournalSourceText(e));
    if (e.runId) CheckText(row[10], adccal::JournalOutcomeText(e.outcome));
    else Check(row[10].empty());
    CheckNumber(row[11], e.expandedUncertainty,
                adccal::UncertaintyDecimals(e.expandedUncertainty.value_or(0), 3));
    CheckNumber(row[12], e.coverageFactor, 2);
    Check(row[13] == (e.budgetComplete ? (*e.budgetComplete ? "полный" : "неполный") : ""));
  }
  return 0;
}
