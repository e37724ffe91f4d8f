/*
 * Turns journal entries and run records into the texts the journal window shows and exports. Small
 * formatters for numbers, sources, outcomes and as-found and left values feed three outputs.
 * JournalCsv writes entries through CsvWriter, BudgetTable lists each run's budgets as headed
 * rows, and CertificateHtml builds an HTML table where record texts are escaped through Html.
 * Every uncertainty shares UncertaintyDecimals, so a value and its U end at the same digit.
 */
#include "report/JournalReport.h"

#include <algorithm>
#include <cmath>

#include "base/NumberText.h"
#include "report/Csv.h"

namespace adccal {

namespace {

// Runs ValidUtf8 first, then escapes the four characters that could open a tag, an entity or an
// attribute value; single quotes pass unchanged.
std::string Html(std::string_view text) {
  std::string out;
  for (char c : ValidUtf8(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The separator goes only between parts; an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
  return out;
}

std::string TimeText(const LocalTimeFunction& localTime, const std::string& utc) {
  return localTime ? localTime(utc) : utc;
}

// The certificate cells that come from a run; pass starts as a dash for an entry whose constant
// the run did not compute.
struct RunColumns {
  std::string limits, pass = "—", reference, averages;
};

RunColumns ColumnsOf(const JournalEntry& e, const JournalRun& run) {
  RunColumns c;
  // No break here, so if a run lists the same constant twice, the last match sets the limits and
  // pass.
  for (const RecordedResult& r : run.record.results)
    if (r.constant == e.write.constant) {
      c.limits = JournalNumberText(r.min) + " … " + JournalNumberText(r.max);
      c.pass = r.within ? "да" : "нет";
    }
  std::vector<std::string> refs;
  for (double v : run.record.references) refs.push_back(JournalNumberText(v));
  // The reference list is escaped because it goes into the HTML cell as is; the averages are built
  // only from formatted numbers and markup.
  c.reference = Html(Joined(refs, ", ") + " " + run.record.referenceUnit);
  for (const RecordedAverage& a : run.record.averages) {
    std::vector<std::string> parts;
    // Each averaged part becomes one line ending in <br>; an average of 0.5 with a deviation of
    // 0.0001 shows as U1=0.500000±0.000100.
    for (std::size_t i = 0; i < 3; ++i)
      parts.push_back(FormatText("U%d=%.6f±%.6f", static_cast<int>(i) + 1, a.averages[i], a.deviations[i]));
    c.averages += Joined(parts, " ") + " (n=" + std::to_string(a.count) + ")<br>";
  }
  return c;
}

}  // namespace

// Always four decimals with a point, so 1.23456 gives 1.2346; this text is for the window and
// HTML, not for a spreadsheet.
std::string JournalNumberText(std::optional<double> value) {
  if (!value) return {};
  if (std::isnan(*value)) return "nan";
  if (std::isinf(*value)) return *value < 0 ? "-inf" : "inf";
  return FormatText("%.4f", *value);
}

// Any source other than a rollback or a run is shown as a page write.
std::string JournalSourceText(const JournalEntry& entry) {
  if (entry.source == write_source::Rollback) return "возврат";
  if (entry.source == write_source::Run) return entry.run.empty() ? "градуировка" : "градуировка " + entry.run;
  return "запись со страницы";
}

std::string JournalOutcomeText(const std::string& outcome) {
  if (outcome == run_outcome::Written) return "записана в прибор";
  if (outcome == run_outcome::Stored) return "сохранена без записи";
  if (outcome == run_outcome::Refused) return "вне границ";
  if (outcome == run_outcome::NotComputable) return "не вычислена";
  if (outcome == run_outcome::Stopped) return "прервана";
  if (outcome == run_outcome::Ended) return "прекращена оператором";
  if (outcome == run_outcome::WriteFailed) return "запись не удалась";
  if (outcome == run_outcome::Abandoned) return "оставлена";
  if (outcome == run_outcome::Running) return "не завершена";
  return outcome;
}

std::string JournalCodeText(int code) { return std::to_string(code); }

std::string JournalFoundText(const ConstantWrite& write) {
  return write.asFound ? JournalNumberText(write.asFound)
                       : "неизвестно (код " + JournalCodeText(write.asFoundCode) + ")";
}

std::string JournalLeftText(const ConstantWrite& write) {
  // A failed write still shows the value it attempted, after its code.
  if (write.code != 0)
    return "не записано (код " + JournalCodeText(write.code) + "): " + JournalNumberText(write.asLeft);
  return JournalNumberText(write.asLeft);
}

int UncertaintyDecimals(double expanded, int significant) {
  if (!std::isfinite(expanded) || expanded <= 0) return 4;
  // Worked example: for 0.000123 at 2 significant digits, floor(log10) is -4, so 2-1-(-4) gives 5
  // decimals, which is 0.00012. The clamp keeps at least 4 decimals, so 0.032 prints as 0.0320,
  // and at most 15. A zero, negative or non-finite value falls back to 4.
  const int first = static_cast<int>(std::floor(std::log10(expanded)));   // the first digit's place
  return std::clamp(significant - 1 - first, 4, 15);
}

std::string ExpandedUncertaintyText(std::optional<double> expanded, std::optional<double> k,
                                    std::optional<bool> complete) {
  if (!expanded) return {};
  // An infinite or NaN U skips the digit rule and uses the journal's nan/inf texts.
  std::string text = "U = " + (std::isfinite(*expanded) ? FormatText("%.*f", UncertaintyDecimals(*expanded, 2), *expanded)
                                                        : JournalNumberText(expanded));
  if (k) text += " (k = " + FormatText("%.2f", *k) + ")";
  if (complete && !*complete) text += ", бюджет неполон";
  return text;
}

std::string JournalUncertaintyText(const JournalEntry& e) {
  return ExpandedUncertaintyText(e.expandedUncertainty, e.coverageFactor, e.budgetComplete);
}

std::string ConstantWithUncertainty(const RecordedResult& result, const RecordedBudget* budget) {
  // Without a finite U or a finite value there is no last digit to round to, so the value keeps
  // the journal's four decimals.
  if (!budget || !std::isfinite(budget->expanded) || !std::isfinite(result.value))
    return result.constant + " = " + JournalNumberText(result.value) + "; U не оценена";
  // The value is given to the uncertainty's last digit, no more and no fewer.
  const int decimals = UncertaintyDecimals(budget->expanded, 2);
  return result.constant + " = " + FormatText("%.*f", decimals, result.value) + "; " +
         ExpandedUncertaintyText(budget->expanded, budget->k, budget->complete);
}

namespace {
const RecordedBudget* BudgetOf(const RunRecord& run, const std::string& constant) {
  for (const RecordedBudget& b : run.budgets)
    if (b.constant == constant) return &b;
  return nullptr;
}
}  // namespace

std::vector<std::string> RunConstantsText(const RunRecord& run) {
  std::vector<std::string> lines;
  // BudgetOf gives the first budget of that constant or null, and null yields the "U не оценена"
  // line.
  for (const RecordedResult& r : run.results) lines.push_back(ConstantWithUncertainty(r, BudgetOf(run, r.constant)));
  return lines;
}

std::vector<BudgetTableRow> BudgetTable(const RunRecord& run) {
  std::vector<BudgetTableRow> table;
  for (const RecordedBudget& b : run.budgets) {
    std::string heading;
    // The heading prefers the result line with its rounded value; a budget whose constant has no
    // result gets only its U text.
    for (const RecordedResult& r : run.results)
      if (r.constant == b.constant) heading = ConstantWithUncertainty(r, &b);
    if (heading.empty()) heading = b.constant + ": " + ExpandedUncertaintyText(b.expanded, b.k, b.complete);
    table.push_back({BudgetTableRow::Heading, {heading}});
    // The cells follow BudgetTableHeader's order; a missing degrees of freedom means infinite and
    // is shown as ∞.
    for (const RecordedBudgetRow& row : b.rows)
      table.push_back({BudgetTableRow::Row,
                       {row.source, std::string(1, row.type), FormatText("%.7g", row.value),
                        FormatText("%.3g", row.uncertainty), FormatText("%.4g", row.sensitivity),
                        FormatText("%.3g", row.contribution), row.dof ? FormatText("%.0f", *row.dof) : "∞"}});
    if (const auto& mc = b.monteCarlo)
      table.push_back({BudgetTableRow::MonteCarlo,
                       {"Монте-Карло, " + std::to_string(mc->draws) + " испытаний: среднее " +
                        FormatText("%.7g", mc->mean) + ", u = " + FormatText("%.3g", mc->uncertainty) +
                        ", интервал 95,45 % [" + FormatText("%.7g", mc->low) + "; " + FormatText("%.7g", mc->high) +
                        "]" + (mc->used ? " — принят для U" : " — совпал с законом распространения")}});
  }
  return table;
}

std::string JournalCsv(const std::vector<JournalEntry>& entries, const LocalTimeFunction& localTime) {
  CsvWriter csv({"Время", "Адрес", "Канал", "Константа", "Найдено", "Код чтения", "В памяти", "Оставлено",
                 "Код записи", "Источник", "Итог градуировки", "U", "k", "Бюджет"});
  for (const JournalEntry& e : entries) {
    csv.Text(TimeText(localTime, e.time));
    csv.Integer(e.write.address);
    csv.Integer(e.write.channel);
    csv.Text(e.write.constant);
    csv.Number(e.write.asFound, 4);
    csv.Integer(e.write.asFoundCode);
    csv.Number(e.write.asFoundStored, 4);
    csv.Number(e.write.asLeft, 4);
    csv.Integer(e.write.code);
    csv.Text(JournalSourceText(e));
    // Only entries from a run have an outcome; other entries get an empty cell so the columns stay
    // aligned.
    if (e.runId) csv.Text(JournalOutcomeText(e.outcome));
    else csv.Empty();
    // Here U is shown to three significant digits. An absent U passes 0 and so 4 decimals, but
    // Number then writes an empty cell anyway.
    csv.Number(e.expandedUncertainty, UncertaintyDecimals(e.expandedUncertainty.value_or(0), 3));
    csv.Number(e.coverageFactor, 2);
    if (e.budgetComplete) csv.Text(*e.budgetComplete ? "полный" : "неполный");
    else csv.Empty();
    csv.EndRow();
  }
  return csv.Bytes();
}

std::string CertificateHtml(const Certificate& c) {
  std::string html;
  html += "<h2 align=center>Протокол калибровки</h2>";
  html += "<p>Прибор ЗУРМАКС-7Ф1, сетевой адрес " + std::to_string(c.address) + "<br>";
  html += "Период: " + Html(c.period) + "<br>";
  html += "Профиль: " + Html(c.profile) + "<br>";
  html += "Составлен: " + Html(c.composed) + "</p>";
  html +=
      "<table border=1 cellspacing=0 cellpadding=3 width=100%><tr><th>Дата и время</th><th>Канал</th>"
      "<th>Константа</th><th>Найдено</th><th>Оставлено</th><th>Границы</th><th>Годен</th>"
      "<th>Эталон</th><th>Средние ± СКО</th><th>Источник</th></tr>";
  for (const JournalEntry& e : c.entries) {
    std::optional<JournalRun> run;
    // The run is looked up only when the entry names one and a lookup was supplied; otherwise the
    // run columns stay empty, with pass as a dash.
    if (e.runId && c.run) run = c.run(*e.runId);
    RunColumns columns = run ? ColumnsOf(e, *run) : RunColumns{};
    // A value the instrument did not take is no calibration, whatever its run computed.
    if (e.write.code != 0) columns.pass = "ошибка записи";
    // Cells built only from numbers and fixed words, or already escaped in ColumnsOf, go in
    // without Html; every other record text is escaped here.
    const std::string cells[] = {Html(TimeText(c.localTime, e.time)),
                                 std::to_string(e.write.channel),
                                 Html(e.write.constant),
                                 e.write.asFound ? JournalNumberText(e.write.asFound) : "неизвестно",
                                 Html(JournalLeftText(e.write)),
                                 columns.limits,
                                 columns.pass,
                                 columns.reference,
                                 columns.averages,
                                 Html(JournalSourceText(e))};
    html += "<tr>";
    for (const std::string& cell : cells) html += "<td>" + cell + "</td>";
    html += "</tr>";
  }
  html += "</table>";
  html += "<p><br><br>Калибровку выполнил: ______________________ / ______________________ /"
          "&nbsp;&nbsp;&nbsp;Подпись: ____________</p>";
  return html;
}

}  // namespace adccal
