#pragma once
// The calibration certificate ("Сертификат калибровки") of one instrument: what it covers,
// what it says, and that content as a text to keep. The window paints it on PDF pages; the
// journal keeps the text as issued, so a reprint says exactly what the first print said.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "journal/Journal.h"

namespace adccal {

// How a measured deviation is judged against its tolerance: simply (inside it passes), or with
// a guard band w = U (it passes only inside the tolerance narrowed by U on each side).
enum class DecisionRule { Simple, Guarded };

// The laboratory's settings, kept by the program (not in the journal): the same for every
// certificate until changed.
struct LaboratorySettings {
  std::string name{};
  std::string address{};
  std::string prefix = "СК";
  int defaultIntervalMonths = 12;
  // As-found tolerance per constant kind ("UREF", "RREF", "KI05", "KI020", "KU", "RL"), in
  // percent of the value left; a kind without one gets no verdict.
  std::map<std::string, double> tolerancePercent{};
  DecisionRule rule = DecisionRule::Simple;
  std::string performer{}, approver{};
  // The bench's conditions as last entered; empty: not stated.
  std::string temperature{}, humidity{};
};

// The constant kinds a tolerance is set for, in the order the operator sees them.
const std::vector<std::string>& ToleranceKinds();

// The verdict on one constant's as-found value.
struct Verdict {
  enum Kind { Pass, Fail, WriteFailed, Undecided } kind = Undecided;
  std::string text;   // as printed: "годен", "не годен", "запись не удалась (код 2)", "нет решения: …"
};
Verdict DecideAsFound(std::optional<double> asFound, double asLeft, int writeCode, std::optional<double> expanded,
                      bool budgetComplete, std::optional<double> tolerancePercent, DecisionRule rule);

// A number with `digits` significant digits ("0.032", "1.2"), as an uncertainty is stated.
std::string SignificantText(double value, int digits = 2);

struct CertificateResult {
  int channel = 0;
  std::string constant, asFound, asLeft, uncertainty, k, probability, deviation, tolerance, verdict;
  bool operator==(const CertificateResult&) const = default;
};
struct CertificateStandard {
  std::string what, serial, certificate, validUntil, calibratedBy;
  bool operator==(const CertificateStandard&) const = default;
};

// Everything the certificate states, as printed.
struct CertificateContent {
  std::string number, issued;   // issued: "17.12.2026"
  std::string laboratory, laboratoryAddress;
  std::string customer;
  std::string model, serial, networkAddress, channels;
  std::string calibrated;       // "16.12.2026" or "с 15.12.2026 по 16.12.2026"
  std::vector<std::string> method;
  std::vector<CertificateResult> results;
  std::vector<CertificateStandard> standards;
  std::vector<std::string> notes;   // missing standards, incomplete budgets
  std::string decisionRule;
  std::string conditions;       // empty: not stated
  std::string performer, approver;
  bool operator==(const CertificateContent&) const = default;
};

inline constexpr const char* CertificateTitle = "Сертификат калибровки";
inline constexpr const char* CertificateScope = "Результаты относятся только к объекту калибровки";
inline constexpr const char* CertificateEnd = "Конец сертификата";

// What a certificate covers: one instrument's entries of the days chosen, oldest first.
struct CertificateCoverage {
  std::int64_t instrument = 0;
  std::vector<JournalEntry> entries;
};
// The local date ("2026-12-16") of a journal time.
using LocalDateFunction = std::function<std::string(const std::string& utc)>;
// The latest calibration (the day of the newest constant a run wrote) of the instrument
// calibrated last; none when no run ever wrote a constant.
std::optional<CertificateCoverage> LatestCalibration(const std::vector<JournalEntry>& newestFirst,
                                                     const LocalDateFunction& localDate);
// One instrument's entries on the local days from `first` to `last` ("YYYY-MM-DD", inclusive).
CertificateCoverage CalibrationOfDays(std::int64_t instrument, const std::vector<JournalEntry>& newestFirst,
                                      const LocalDateFunction& localDate, const std::string& first,
                                      const std::string& last);

struct CertificateSources {
  std::function<std::optional<JournalRun>(std::int64_t)> run;
  std::function<std::optional<ReferenceStandard>(std::int64_t)> standard;
  LocalDateFunction localDate;
};
CertificateContent ComposeCertificate(const Instrument& instrument, const CertificateCoverage& coverage,
                                      const LaboratorySettings& lab, const CertificateSources& sources,
                                      const std::string& number, const std::string& issuedLocalDate);

// The content as the journal keeps it, and back; none for a text that is not one.
std::string CertificateText(const CertificateContent& content);
std::optional<CertificateContent> CertificateFromText(const std::string& text);

// "2026-12-16" → "16.12.2026"; anything else as it is.
std::string RussianDate(const std::string& isoDate);

}  // namespace adccal
