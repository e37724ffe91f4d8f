/*
 * Builds a calibration certificate from journal write entries and stores it as text.
 * LatestCalibration or CalibrationOfDays picks the entries of one instrument over a range of local
 * days. ComposeCertificate then groups those writes by channel and constant and turns each group
 * into a result row with its as-found and as-left values, uncertainty, deviation, tolerance and
 * verdict. It also gathers method lines, the reference standards used and notes. CertificateText
 * writes the content as tab-separated, escaped lines under a header, and CertificateFromText reads
 * that text back.
 */
#include "report/CalibrationCertificate.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <sstream>

#include "base/NumberText.h"
#include "journal/JournalViews.h"
#include "report/JournalReport.h"

namespace adccal {

namespace {

// Every coverage factor the budget gives is for this probability (Student's t for 95.45 %).
constexpr const char* CoverageProbability = "95.45 %";

// The separator goes only between parts, so an empty list gives an empty string and a single part
// comes back unchanged.
std::string Joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
  return out;
}

// Keeps unique items in first-seen order with a linear search; the lists here stay short.
void AddOnce(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// Gives the index in ToleranceKinds. A constant that is not listed gets kinds.size(), which is 6,
// so it sorts after every known kind.
int KindOrder(const std::string& constant) {
  const auto& kinds = ToleranceKinds();
  return static_cast<int>(std::find(kinds.begin(), kinds.end(), constant) - kinds.begin());
}

// A short standard returns without nominal or unit. An unknown kind is used as its own name. For
// example, a resistor with nominal 100 prints its nominal through "%g" as "100" before the unit.
std::string StandardWhat(const ReferenceStandard& s) {
  std::string what;
  if (s.kind == standard_kind::Resistor) what = "Мера сопротивления";
  else if (s.kind == standard_kind::Current) what = "Источник тока";
  else if (s.kind == standard_kind::Voltage) what = "Источник напряжения";
  else if (s.kind == standard_kind::Short) return "Перемычка (короткое замыкание)";
  else what = s.kind;
  return what + " " + FormatText("%g", s.nominal) + " " + s.unit;
}

// With no runs, only the manual line can appear, or nothing at all. The kind and count lists keep
// first-seen order across runs.
std::vector<std::string> MethodLines(const std::vector<JournalRun>& runs, bool manual) {
  std::vector<std::string> kinds, counts;
  bool early = false, full = false;
  for (const JournalRun& run : runs) {
    AddOnce(kinds, run.record.run);
    AddOnce(counts, "установление — " + std::to_string(run.record.settleCount) + ", измерение — " +
                        std::to_string(run.record.measurementCount));
    // The ternary picks which flag to set. Each replayed settle marks the run as stopped early or
    // as having taken the full count.
    for (const ReplayedSettle& s : ReplaySettles(run.record)) (s.early ? early : full) = true;
  }
  std::vector<std::string> lines;
  if (!runs.empty()) {
    lines.push_back("Градуировки: " + Joined(kinds, ", ") + "; сигналы от эталонов, показания прибора по линии связи");
    lines.push_back("Число отсчётов (профиль): " + Joined(counts, "; "));
    std::string settle = "Установление: ";
    if (early && full) settle += "в части измерений по числу отсчётов профиля, в части — завершено по установлению сигнала";
    else if (early) settle += "завершено по установлению сигнала (автоматически или оператором)";
    else settle += "по числу отсчётов профиля";
    lines.push_back(settle);
  }
  if (manual) lines.push_back("Часть констант записана без градуировки (со страницы или возвратом прежнего значения)");
  return lines;
}

// Empty settings are skipped, so a lab with neither setting gives an empty string.
std::string ConditionsText(const LaboratorySettings& lab) {
  std::vector<std::string> parts;
  if (!lab.temperature.empty()) parts.push_back("температура воздуха " + lab.temperature + " °C");
  if (!lab.humidity.empty()) parts.push_back("относительная влажность " + lab.humidity + " %");
  return Joined(parts, ", ");
}

// One constant of one channel over the days covered: found as the first write found it, left as
// the last one left it.
CertificateResult ResultOf(const std::vector<const JournalEntry*>& writes, const LaboratorySettings& lab) {
  // The group is never empty, because a group only exists after a push. Entries arrive oldest
  // first from CalibrationOfDays, so front is the first write and back is the last.
  const JournalEntry& first = *writes.front();
  const JournalEntry& last = *writes.back();
  CertificateResult r;
  r.channel = last.write.channel;
  r.constant = last.write.constant;
  r.asFound = JournalFoundText(first.write);
  r.asLeft = JournalLeftText(last.write);
  const std::optional<double> found = first.write.asFound;
  const double left = last.write.asLeft;
  // U is shown only when the last write succeeded. A failed write gets dashes, like a write with
  // no run.
  const std::optional<double> expanded = last.write.code == 0 ? last.expandedUncertainty : std::nullopt;
  if (expanded && last.coverageFactor) {
    // ComposeCertificate searches the result for "неполон" to add its note, so this suffix and
    // that search must change together.
    r.uncertainty = SignificantText(*expanded) + (last.budgetComplete.value_or(false) ? "" : " (бюджет неполон)");
    r.k = FormatText("%.2f", *last.coverageFactor);
    r.probability = CoverageProbability;
  } else {
    // The "—" in k is what ComposeCertificate tests to add the note about constants without U.
    r.uncertainty = r.k = r.probability = "—";
  }
  if (found && std::isfinite(*found) && std::isfinite(left)) {
    // The deviation is found minus left, and the percentage is taken against |left|. For example,
    // found 10.2 and left 10.0 give "+0.2000 (+2.000 %)". A left value of zero prints only the
    // absolute deviation.
    const double d = *found - left;
    r.deviation = left != 0 ? FormatText("%+.4f (%+.3f %%)", d, d / std::fabs(left) * 100) : FormatText("%+.4f", d);
  } else {
    r.deviation = "—";
  }
  const auto tolerance = lab.tolerancePercent.find(r.constant);
  const std::optional<double> percent =
      tolerance != lab.tolerancePercent.end() ? std::optional<double>(tolerance->second) : std::nullopt;
  // The absolute tolerance is percent/100·|left|, so 0.5 on a left value of 10.0 prints "±0.5 %
  // (±0.0500)". A constant missing from the lab map gives "не задан".
  r.tolerance = percent ? FormatText("±%g %% (±%.4f)", *percent, *percent / 100 * std::fabs(left)) : "не задан";
  r.verdict = DecideAsFound(found, left, last.write.code, expanded, last.budgetComplete.value_or(false), percent,
                            lab.rule)
                  .text;
  return r;
}

// Backslashes are doubled first, so Fields can tell an escape from a literal backslash. Tab and
// line breaks are escaped so that a field never splits a field or a line.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// There is always at least one field, and an empty line gives one empty field. An unknown escape
// yields the character itself, so "\\" becomes one backslash. A lone trailing backslash is kept as
// it is.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char n = line[++i];
      fields.back() += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// CertificateFromText rejects any text whose first line differs from this.
constexpr const char* TextHeader = "adccal-certificate 1";

// The single fields, by the name each has in the text.
std::vector<std::pair<const char*, std::string CertificateContent::*>> SingleFields() {
  // The order here sets the order of the lines in CertificateText. The names are the keys
  // CertificateFromText matches.
  return {{"number", &CertificateContent::number},
          {"issued", &CertificateContent::issued},
          {"laboratory", &CertificateContent::laboratory},
          {"laboratory_address", &CertificateContent::laboratoryAddress},
          {"customer", &CertificateContent::customer},
          {"model", &CertificateContent::model},
          {"serial", &CertificateContent::serial},
          {"network_address", &CertificateContent::networkAddress},
          {"channels", &CertificateContent::channels},
          {"calibrated", &CertificateContent::calibrated},
          {"decision_rule", &CertificateContent::decisionRule},
          {"conditions", &CertificateContent::conditions},
          {"performer", &CertificateContent::performer},
          {"approver", &CertificateContent::approver}};
}

}  // namespace

// This order sets the order of the result rows within each channel, through KindOrder.
const std::vector<std::string>& ToleranceKinds() {
  static const std::vector<std::string> kinds = {"UREF", "RREF", "KI05", "KI020", "KU", "RL"};
  return kinds;
}

Verdict DecideAsFound(std::optional<double> asFound, double asLeft, int writeCode, std::optional<double> expanded,
                      bool budgetComplete, std::optional<double> tolerancePercent, DecisionRule rule) {
  // A value the instrument did not take is no calibration, whatever its run computed.
  if (writeCode != 0) return {Verdict::WriteFailed, "запись не удалась (код " + std::to_string(writeCode) + ")"};
  if (!asFound || !std::isfinite(*asFound) || !std::isfinite(asLeft))
    return {Verdict::Undecided, "нет решения: найденное значение неизвестно"};
  // The test !(x > 0) also rejects NaN, so a zero, negative or non-numeric tolerance gives no
  // decision.
  if (!tolerancePercent || !(*tolerancePercent > 0)) return {Verdict::Undecided, "нет решения: допуск не задан"};
  // For example, found 10.06 and left 10.0 with a 0.5 % tolerance give deviation 0.06 against
  // limit 0.05, so the verdict is fail. A deviation equal to the limit passes.
  const double deviation = std::fabs(*asFound - asLeft);
  double limit = *tolerancePercent / 100 * std::fabs(asLeft);
  if (rule == DecisionRule::Guarded) {
    // The guard band is U itself: an U that is not known, or known to be too small, decides nothing.
    if (!expanded || !std::isfinite(*expanded)) return {Verdict::Undecided, "нет решения: U неизвестна"};
    if (!budgetComplete) return {Verdict::Undecided, "нет решения: бюджет U неполон"};
    // If U is larger than the tolerance, the limit goes negative and every deviation fails.
    limit -= *expanded;
  }
  if (deviation <= limit) return {Verdict::Pass, "годен"};
  return {Verdict::Fail, "не годен"};
}

// For example, 0.012345 at 2 digits has magnitude -2, so 3 decimals give "0.012". For 1234.6 the
// decimals count, -2, is clamped to 0, giving "1235". Zero and non-finite values go to
// JournalNumberText.
std::string SignificantText(double value, int digits) {
  if (value == 0 || !std::isfinite(value)) return JournalNumberText(value);
  const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  const int decimals = std::clamp(digits - 1 - magnitude, 0, 12);
  return FormatText("%.*f", decimals, value);
}

// Turns YYYY-MM-DD into DD.MM.YYYY. Any text of another shape comes back unchanged, and the digits
// are not checked.
std::string RussianDate(const std::string& iso) {
  if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-') return iso;
  return iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4);
}

std::optional<CertificateCoverage> LatestCalibration(const std::vector<JournalEntry>& newestFirst,
                                                     const LocalDateFunction& localDate) {
  // The newest stored (nonzero id) run write with an instrument decides both the instrument and
  // the day. All of that instrument's stored entries on that day are then covered, including
  // writes made without a run.
  const auto last = std::find_if(newestFirst.begin(), newestFirst.end(), [](const JournalEntry& e) {
    return e.id != 0 && e.source == write_source::Run && e.instrument;
  });
  if (last == newestFirst.end()) return std::nullopt;
  const std::string day = localDate(last->time);
  return CalibrationOfDays(*last->instrument, newestFirst, localDate, day, day);
}

CertificateCoverage CalibrationOfDays(std::int64_t instrument, const std::vector<JournalEntry>& newestFirst,
                                      const LocalDateFunction& localDate, const std::string& first,
                                      const std::string& last) {
  CertificateCoverage coverage{.instrument = instrument, .entries = {}};
  // Walking backwards yields the entries oldest first, which ResultOf relies on. The day bounds
  // compare as strings, which orders zero-padded ISO dates correctly.
  for (auto it = newestFirst.rbegin(); it != newestFirst.rend(); ++it) {
    if (it->id == 0 || it->instrument != instrument) continue;
    const std::string day = localDate(it->time);
    if (day >= first && day <= last) coverage.entries.push_back(*it);
  }
  return coverage;
}

CertificateContent ComposeCertificate(const Instrument& instrument, const CertificateCoverage& coverage,
                                      const LaboratorySettings& lab, const CertificateSources& sources,
                                      const std::string& number, const std::string& issuedLocalDate) {
  CertificateContent c;
  c.number = number;
  c.issued = RussianDate(issuedLocalDate);
  c.laboratory = lab.name;
  c.laboratoryAddress = lab.address;
  c.customer = instrument.owner.empty() ? "не указан" : instrument.owner;
  c.model = instrument.model;
  c.serial = instrument.serial;
  c.networkAddress = std::to_string(instrument.address);

  std::vector<std::string> days;
  std::set<int> channels;
  std::map<std::pair<int, std::string>, std::vector<const JournalEntry*>> groups;
  std::vector<JournalRun> runs;
  std::set<std::int64_t> runIds;
  bool manual = false;
  // Each run id is fetched only once. If sources.run is not set, no runs are gathered and the
  // method lines then speak only of manual writes. Any entry without a run id marks the
  // certificate as manual.
  for (const JournalEntry& e : coverage.entries) {
    AddOnce(days, RussianDate(sources.localDate(e.time)));
    channels.insert(e.write.channel);
    groups[{e.write.channel, e.write.constant}].push_back(&e);
    if (e.runId && runIds.insert(*e.runId).second && sources.run)
      if (std::optional<JournalRun> run = sources.run(*e.runId)) runs.push_back(std::move(*run));
    if (!e.runId) manual = true;
  }
  std::vector<std::string> channelTexts;
  for (int channel : channels) channelTexts.push_back(std::to_string(channel));
  c.channels = Joined(channelTexts, ", ");
  // The days come oldest first, so front and back are the ends of the range. One day prints alone,
  // and none prints an empty string.
  c.calibrated = days.size() <= 1 ? Joined(days, "") : "с " + days.front() + " по " + days.back();
  c.method = MethodLines(runs, manual);

  std::vector<std::pair<std::pair<int, std::string>, std::vector<const JournalEntry*>>> ordered(groups.begin(),
                                                                                                 groups.end());
  // The map already orders groups by channel, then by constant name. The stable sort reorders the
  // constants inside each channel by ToleranceKinds and keeps unknown constants last, in name
  // order.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    if (a.first.first != b.first.first) return a.first.first < b.first.first;
    return KindOrder(a.first.second) < KindOrder(b.first.second);
  });
  bool withoutU = false, incomplete = false;
  for (const auto& [key, writes] : ordered) {
    c.results.push_back(ResultOf(writes, lab));
    if (c.results.back().k == "—") withoutU = true;
    if (c.results.back().uncertainty.find("неполон") != std::string::npos) incomplete = true;
  }

  // Standards are listed once per id across all runs, and not at all when sources.standard is not
  // set. A run with a reference unit but no chosen standard is named in a note instead.
  std::set<std::int64_t> seen;
  std::vector<std::string> withoutStandard;
  for (const JournalRun& run : runs) {
    if (run.record.standards.empty() && !run.record.referenceUnit.empty())
      AddOnce(withoutStandard, run.record.run + " (канал " + std::to_string(run.record.channel) + ")");
    for (const UsedStandard& used : run.record.standards) {
      if (!seen.insert(used.id).second || !sources.standard) continue;
      if (std::optional<ReferenceStandard> s = sources.standard(used.id))
        c.standards.push_back({.what = StandardWhat(*s),
                               .serial = s->serial,
                               .certificate = s->certificate,
                               .validUntil = RussianDate(s->validUntil),
                               .calibratedBy = s->calibratedBy});
    }
  }
  if (!withoutStandard.empty())
    c.notes.push_back("Эталон не был выбран для градуировок: " + Joined(withoutStandard, ", ") +
                      "; их прослеживаемость сертификат не подтверждает.");
  if (incomplete)
    c.notes.push_back("«Бюджет неполон»: в неопределённость не вошёл вклад эталона или предыдущей градуировки; "
                      "указанная U его не содержит.");
  if (withoutU)
    c.notes.push_back("Для констант без градуировки (записанных со страницы, возвратом или не записанных) U не "
                      "указывается.");
  c.decisionRule = lab.rule == DecisionRule::Guarded
                       ? "с защитной полосой w = U: годен, если отклонение найденного значения от оставленного не "
                         "превышает допуск, уменьшенный на U"
                       : "простое: годен, если отклонение найденного значения от оставленного не превышает допуск";
  c.conditions = ConditionsText(lab);
  c.performer = lab.performer;
  c.approver = lab.approver;
  return c;
}

// Writes the header, then the single fields in SingleFields order, then the method, result,
// standard and note lines, in that order.
std::string CertificateText(const CertificateContent& c) {
  std::string text = std::string(TextHeader) + "\n";
  const auto line = [&text](const std::vector<std::string>& fields) {
    std::vector<std::string> escaped;
    for (const std::string& f : fields) escaped.push_back(Escaped(f));
    text += Joined(escaped, "\t") + "\n";
  };
  for (const auto& [name, field] : SingleFields()) line({name, c.*field});
  for (const std::string& m : c.method) line({"method", m});
  for (const CertificateResult& r : c.results)
    line({"result", std::to_string(r.channel), r.constant, r.asFound, r.asLeft, r.uncertainty, r.k, r.probability,
          r.deviation, r.tolerance, r.verdict});
  for (const CertificateStandard& s : c.standards)
    line({"standard", s.what, s.serial, s.certificate, s.validUntil, s.calibratedBy});
  for (const std::string& n : c.notes) line({"note", n});
  return text;
}

// Each line's key and field count must match exactly. Any unknown key, wrong count or empty line
// rejects the whole text. A repeated single key keeps its last value, and a single missing from
// the text stays empty.
std::optional<CertificateContent> CertificateFromText(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != TextHeader) return std::nullopt;
  CertificateContent c;
  const auto singles = SingleFields();
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Fields(line);
    const std::string& key = f[0];
    if (key == "method" && f.size() == 2) {
      c.method.push_back(f[1]);
    } else if (key == "note" && f.size() == 2) {
      c.notes.push_back(f[1]);
    } else if (key == "result" && f.size() == 11) {
      // atoi turns a non-numeric channel into 0 instead of rejecting the line.
      c.results.push_back({std::atoi(f[1].c_str()), f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10]});
    } else if (key == "standard" && f.size() == 6) {
      c.standards.push_back({f[1], f[2], f[3], f[4], f[5]});
    } else {
      const auto single = std::find_if(singles.begin(), singles.end(), [&](const auto& s) { return key == s.first; });
      if (single == singles.end() || f.size() != 2) return std::nullopt;
      c.*(single->second) = f[1];
    }
  }
  return c;
}

}  // namespace adccal
