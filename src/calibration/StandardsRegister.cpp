/*
 * Turns the operator's form for a reference standard into a ReferenceStandard and back, lists the
 * bench's references, and picks which registered standards fit a reference. ReadStandardForm
 * parses each typed field with NumberIn, collecting every problem as a message rather than
 * stopping at the first; FormOf writes the numbers back with NumberText, whose decimal comma
 * NumberIn accepts again. BenchReferences is built once, on first use, from Labels and the run
 * kinds' table. OfferedFor relies on that list and on the profile values ProfileValues gathers
 * from the channels.
 */
#include "calibration/StandardsRegister.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "base/NumberText.h"
#include "calibration/RunKinds.h"

namespace adccal {

namespace {

// UnitOfKind reads units from this table, and KindOfUnit maps run-kind units back to kinds, so the
// unit strings here and there have to match exactly.
constexpr std::array<StandardKind, 4> Kinds{{
    {standard_kind::Resistor, "Мера сопротивления", "Ом"},
    {standard_kind::Current, "Источник тока", "mA"},
    {standard_kind::Voltage, "Источник напряжения", "mV"},
    {standard_kind::Short, "Замыкатель линии", "Ом"},
}};

// The labels of the references; kind and unit come from the run kinds' table.
struct ReferenceLabel {
  const char* reference;
  const char* label;
};
// The order here sets the order of BenchReferences; a label that no run kind's part names is left
// out of it.
constexpr std::array<ReferenceLabel, 6> Labels{{
    {bench_reference::RA, "RA"},
    {bench_reference::RB, "RB"},
    {bench_reference::I05, "Ток 5 mA"},
    {bench_reference::I020, "Ток 20 mA"},
    {bench_reference::U, "Напряжение"},
    {bench_reference::Short, "Замыкание линии"},
}};

// Any unit other than the three compared falls to Short.
const char* KindOfUnit(const char* unit) {
  const std::string u = unit;
  if (u == "Ом") return standard_kind::Resistor;
  if (u == "mA") return standard_kind::Current;
  if (u == "mV") return standard_kind::Voltage;
  return standard_kind::Short;   // the shorted line's run gives no unit
}

// The first run kind part naming a reference gives its kind and unit; later parts naming it are
// skipped by the none_of check, so each reference appears once. A Short reference always gets
// "Ом", whatever unit the run gives.
std::vector<BenchReference> MakeReferences() {
  std::vector<BenchReference> all;
  for (const ReferenceLabel& l : Labels)
    for (const RunKindFacts& k : AllRunKinds())
      for (int part = 0; part < k.parts; ++part) {
        const char* reference = k.standards[static_cast<std::size_t>(part)];
        if (!reference || std::string(reference) != l.reference) continue;
        const char* kind = KindOfUnit(k.unit);
        if (std::none_of(all.begin(), all.end(), [&](const BenchReference& b) { return b.reference == l.reference; }))
          all.push_back({l.reference, l.label, kind, kind == standard_kind::Short ? "Ом" : k.unit});
      }
  return all;
}

// All-whitespace text gives an empty string; "  1,5 \n" gives "1,5".
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A number as the operator types it: a decimal point or comma, nothing after it.
std::optional<double> NumberIn(const std::string& typed) {
  std::string text = Trimmed(typed);
  if (text.empty()) return std::nullopt;
  // The comma becomes a point, so "1,5" parses as 1.5.
  std::replace(text.begin(), text.end(), ',', '.');
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Rejects trailing text after the number (such as "1,5 Ом"), an ERANGE result, and a typed
  // infinity or NaN.
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Ten significant digits with a decimal comma: 0.1 is written "0,1", and a value read back by
// NumberIn keeps those ten digits.
std::string NumberText(double value) {
  std::string text = FormatText("%.10g", value);
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

// Reads one number of the form into `into`; a problem names the field.
void ReadNumber(const std::string& typed, const char* field, bool mayBeZero, double& into,
                std::vector<std::string>& problems) {
  const std::optional<double> value = NumberIn(typed);
  if (!value) {
    problems.push_back(std::string(field) + ": введите число.");
    return;
  }
  // Negatives are always refused; zero only where mayBeZero is false. On any problem `into` keeps
  // its earlier value.
  if (*value < 0 || (!mayBeZero && *value == 0)) {
    problems.push_back(std::string(field) + (mayBeZero ? ": значение не может быть отрицательным." : ": значение должно быть больше нуля."));
    return;
  }
  into = *value;
}

}  // namespace

std::span<const BenchReference> BenchReferences() {
  // Built on the first call only; the span points into this static vector, which lives until the
  // program ends.
  static const std::vector<BenchReference> all = MakeReferences();
  return all;
}

std::span<const StandardKind> StandardKinds() { return Kinds; }

std::string UnitOfKind(const std::string& kind) {
  for (const StandardKind& k : Kinds)
    if (kind == k.kind) return k.unit;
  return {};
}

bool IsCalendarDate(const std::string& text) {
  // The digit checks come first so that stoi below only ever sees digits.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (text[i] < '0' || text[i] > '9') return false;
  const int year = std::stoi(text.substr(0, 4)), month = std::stoi(text.substr(5, 2)), day = std::stoi(text.substr(8, 2));
  if (year < 1900 || month < 1 || month > 12 || day < 1) return false;
  static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian leap years: 2000 is one, 1900 is not, so February gets 29 days only in the former.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= days[static_cast<std::size_t>(month - 1)] + (month == 2 && leap ? 1 : 0);
}

StandardReading ReadStandardForm(const StandardForm& form) {
  StandardReading r;
  ReferenceStandard& s = r.standard;
  s.kind = form.kind;
  s.unit = UnitOfKind(form.kind);
  if (s.unit.empty()) r.problems.push_back("Выберите вид эталона.");
  const bool shorted = form.kind == standard_kind::Short;
  // The short stands for no value of the profile: its nominal is none, its certified value
  // (its own resistance) may be zero.
  if (!shorted) ReadNumber(form.nominal, "Номинальное значение", false, s.nominal, r.problems);
  // The certified value is optional. An empty field leaves it unset, and so does a bad value,
  // which is detected by the problem count growing because ReadNumber does not touch its target on
  // failure.
  if (!Trimmed(form.certified).empty()) {
    double certified = 0;
    const std::size_t before = r.problems.size();
    ReadNumber(form.certified, "Действительное значение", shorted, certified, r.problems);
    if (r.problems.size() == before) s.certified = certified;
  }
  s.accuracy = form.accuracy;
  // With an accuracy class, a and b may be zero and k is fixed at 2; otherwise U may be zero but
  // the typed k must be above zero.
  if (form.accuracy) {
    ReadNumber(form.percent, "Доля от значения a, %", true, s.percent, r.problems);
    ReadNumber(form.offset, "Постоянная часть b", true, s.offset, r.problems);
    s.k = 2;
  } else {
    ReadNumber(form.expanded, "Расширенная неопределённость U", true, s.expanded, r.problems);
    ReadNumber(form.k, "Коэффициент охвата k", false, s.k, r.problems);
  }
  s.serial = Trimmed(form.serial);
  if (s.serial.empty()) r.problems.push_back("Укажите заводской номер эталона.");
  s.certificate = Trimmed(form.certificate);
  s.calibratedBy = Trimmed(form.calibratedBy);
  s.validUntil = Trimmed(form.validUntil);
  // The validity date is required and has to be a real date in ГГГГ-ММ-ДД form.
  if (s.validUntil.empty())
    r.problems.push_back("Укажите, до какой даты действует свидетельство эталона.");
  else if (!IsCalendarDate(s.validUntil))
    r.problems.push_back("Срок действия: дата " + s.validUntil + " не существует (нужна ГГГГ-ММ-ДД).");
  return r;
}

StandardForm FormOf(const ReferenceStandard& s) {
  StandardForm f{.kind = s.kind,
                 .nominal = s.kind == standard_kind::Short ? std::string() : NumberText(s.nominal),
                 .certified = s.certified ? NumberText(*s.certified) : std::string(),
                 .accuracy = s.accuracy,
                 .serial = s.serial,
                 .certificate = s.certificate,
                 .calibratedBy = s.calibratedBy,
                 .validUntil = s.validUntil};
  // Only the fields of the chosen uncertainty form are filled; the others stay empty.
  if (s.accuracy) {
    f.percent = NumberText(s.percent);
    f.offset = NumberText(s.offset);
  } else {
    f.expanded = NumberText(s.expanded);
    f.k = NumberText(s.k);
  }
  return f;
}

bool IsExpired(const ReferenceStandard& s, const std::string& today) {
  // Plain string comparison orders dates correctly only because both are ГГГГ-ММ-ДД; an empty date
  // never counts as expired.
  return !s.validUntil.empty() && s.validUntil < today;
}

std::string StatusOf(const ReferenceStandard& s, const std::string& today) {
  if (s.retired) return "выведен";
  return IsExpired(s, today) ? "срок истёк" : "в обращении";
}

// Reads the reference's value from each channel through the run kind's member pointer, drops exact
// repeats and sorts ascending; zeros are kept.
std::vector<float> ProfileValues(const std::string& reference, std::span<const ChannelRecord> channels) {
  std::vector<float> values;
  for (const RunKindFacts& k : AllRunKinds())
    for (int part = 0; part < k.parts; ++part) {
      const auto p = static_cast<std::size_t>(part);
      if (!k.standards[p] || reference != k.standards[p] || !k.references[p]) continue;
      for (const ChannelRecord& c : channels) {
        const float v = c.*k.references[p];
        if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
      }
    }
  std::sort(values.begin(), values.end());
  return values;
}

std::vector<ReferenceStandard> OfferedFor(const std::string& reference, std::span<const ReferenceStandard> standards,
                                          std::span<const float> values) {
  const auto at = std::find_if(BenchReferences().begin(), BenchReferences().end(),
                               [&](const BenchReference& b) { return reference == b.reference; });
  if (at == BenchReferences().end()) return {};
  // With no positive value in the profile, every standard of the reference's kind and unit is
  // offered.
  const bool noValue = std::none_of(values.begin(), values.end(), [](float v) { return v > 0; });
  // A nominal typed as "0.1" and a profile's float 0.1 differ in the eighth digit.
  auto matches = [&](double nominal) {
    return std::any_of(values.begin(), values.end(), [&](float v) {
      // A relative tolerance of 1e-6: the float 0.1 is about 0.10000000149, off by 1.5e-9 from a
      // typed 0.1, well inside the 1e-7 allowed.
      return v > 0 && std::fabs(nominal - static_cast<double>(v)) <= 1e-6 * static_cast<double>(v);
    });
  };
  std::vector<ReferenceStandard> offered;
  for (const ReferenceStandard& s : standards) {
    if (s.retired || s.kind != at->kind || s.unit != at->unit) continue;
    // A short is offered whatever its nominal, since it stands for no profile value.
    if (s.kind == standard_kind::Short || noValue || matches(s.nominal)) offered.push_back(s);
  }
  return offered;
}

std::vector<ReferenceStandard> RegisterRows(std::span<const ReferenceStandard> all,
                                            const std::function<bool(std::int64_t)>& revised) {
  std::vector<ReferenceStandard> rows;
  for (const ReferenceStandard& s : all)
    if (!s.retired || !revised(s.id)) rows.push_back(s);
  return rows;
}

std::string DescribeStandard(const ReferenceStandard& s, bool withCertificate) {
  // For example, nominal 100 in "Ом" with serial "12" starts as "100 Ом, № 12"; certificate and
  // date follow only when present.
  std::string text = s.kind == standard_kind::Short ? std::string("замыкатель") : NumberText(s.nominal) + " " + s.unit;
  text += ", № " + s.serial;
  if (withCertificate && !s.certificate.empty()) text += ", св. " + s.certificate;
  if (!s.validUntil.empty()) text += ", годен до " + s.validUntil;
  return text;
}

std::string UncertaintyText(const ReferenceStandard& s) {
  // For example, a = 0.05 and b = 0.01 in mV give "±(0,05 % + 0,01 mV)".
  if (s.accuracy) return "±(" + NumberText(s.percent) + " % + " + NumberText(s.offset) + " " + s.unit + ")";
  return "U = " + NumberText(s.expanded) + " " + s.unit + " (k = " + NumberText(s.k) + ")";
}

}  // namespace adccal
