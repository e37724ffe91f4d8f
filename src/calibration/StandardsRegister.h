#pragma once
// The register of reference standards as the operator keeps it: what a standard's form must
// hold before it goes in, which standards are offered for each reference the runs ask for
// (kind and nominal as the profile asks), and which are past their valid-until date.
// The register window only shows what these say.

#include <array>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "session/CalibrationRecord.h"
#include "session/Records.h"

namespace adccal {

// One reference a run asks the operator to connect, with what stands for it on the bench.
struct BenchReference {
  const char* reference;   // bench_reference, the settings key's last part
  const char* label;       // as the operator knows it
  const char* kind;        // standard_kind
  const char* unit;        // of the nominal, as the run's prompt gives it
};
// RA, RB, I05, I020, U, SHORT: every reference a run kind names, in the calibration page's order.
std::span<const BenchReference> BenchReferences();

struct StandardKind {
  const char* kind;    // standard_kind
  const char* label;
  const char* unit;    // the unit its nominal and certified values are given in
};
std::span<const StandardKind> StandardKinds();
// The unit of a kind's values; empty for a kind not known.
std::string UnitOfKind(const std::string& kind);

// The form as typed: numbers may carry a decimal comma; an empty certified value means the
// standard is known by its stated accuracy (or its nominal) only.
struct StandardForm {
  std::string kind{};
  std::string nominal{}, certified{};
  bool accuracy = false;   // false: U with k; true: ±(a % of the value + b)
  std::string expanded{}, k{}, percent{}, offset{};
  std::string serial{}, certificate{}, calibratedBy{};
  std::string validUntil{};   // "YYYY-MM-DD"
};
struct StandardReading {
  ReferenceStandard standard{};      // id 0, not retired
  std::vector<std::string> problems{};   // what the operator must mend, in Russian; empty: it may go in
};
StandardReading ReadStandardForm(const StandardForm& form);
// A standard put back into the form for editing.
StandardForm FormOf(const ReferenceStandard& standard);

// A real calendar date written "YYYY-MM-DD".
bool IsCalendarDate(const std::string& text);
// Past its valid-until date (`today` and the date as "YYYY-MM-DD"; the last day still valid).
bool IsExpired(const ReferenceStandard& standard, const std::string& today);
// "в обращении", "срок истёк", "выведен".
std::string StatusOf(const ReferenceStandard& standard, const std::string& today);

// The distinct values the channels' records ask for as `reference` (none for the short).
std::vector<float> ProfileValues(const std::string& reference, std::span<const ChannelRecord> channels);
// The standards of the register that may stand for `reference`: in force, of its kind and unit,
// with a nominal one of `values` (within float rounding; the short has no nominal to match).
// Where the profile asks for no value above zero, every standard of the kind is offered.
std::vector<ReferenceStandard> OfferedFor(const std::string& reference, std::span<const ReferenceStandard> standards,
                                          std::span<const float> values);

// The register as the window lists it: every standard still in force and every one retired,
// but not the rows a revision replaced (`revised` says which have a revision).
std::vector<ReferenceStandard> RegisterRows(std::span<const ReferenceStandard> all,
                                            const std::function<bool(std::int64_t)>& revised);

// A short line naming a standard: "100 Ом, № 1234, св. 55/26, годен до 2027-03-31"; the
// certificate left out where room is short (a choice on the bench).
std::string DescribeStandard(const ReferenceStandard& standard, bool withCertificate = true);
// Its uncertainty as the certificate gives it: "U = 0,02 Ом (k = 2)" or "±(0,01 % + 0,005 Ом)".
std::string UncertaintyText(const ReferenceStandard& standard);

}  // namespace adccal
