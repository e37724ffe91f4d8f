#pragma once
// When an instrument is due for calibration again, and the interval its own history
// recommends: pure functions over dates and the journal's entries.

#include <optional>
#include <string>
#include <vector>

#include "journal/Journal.h"

namespace adccal {

// "2026-12-16" + months, the day kept where the month has it, else the month's last day
// ("2026-08-31" + 6 → "2027-02-28"); empty for a date that is none.
std::string AddMonths(const std::string& isoDate, int months);

enum class DueState { NeverCalibrated, Valid, DueSoon, Overdue };
struct DueStatus {
  DueState state = DueState::NeverCalibrated;
  std::string due;   // "YYYY-MM-DD"; empty when never calibrated
};
// `lastCalibration` and `today` local dates "YYYY-MM-DD"; due soon within `soonDays` of the due
// date; overdue from the day after it.
DueStatus DueOf(const std::string& lastCalibration, int intervalMonths, const std::string& today, int soonDays = 30);

// The instrument standing at `address` at `time` (UTC) as the journal counts it; none when the
// journal has none there.
std::optional<Instrument> InstrumentStandingAt(const std::vector<Instrument>& instruments, int address,
                                               const std::string& time);

// ---- the interval from history --------------------------------------------------------------

// One calibration of one constant: when (in months from any origin), what was found, what was
// left and its standard uncertainty (relative to the value; 0 where unknown).
struct CalibrationPoint {
  double months = 0;
  std::optional<double> asFound;
  double asLeft = 0;
  double relativeUncertainty = 0;
};
struct ConstantHistory {
  std::string name;                       // "KU, канал 3"
  std::string kind;                       // "KU": its tolerance's kind
  std::vector<CalibrationPoint> points;   // oldest first
};

// The drift of a constant between calibrations, relative to the value left: as-found now
// against as-left before, over the months between.
struct DriftEstimate {
  int samples = 0;               // calibrations with one before them
  double ratePerMonth = 0;       // relative
  double scatter = 0;            // relative standard deviation of one interval's drift about the rate
  // When the predicted as-found leaves the tolerance with 95 % confidence (one-sided); none:
  // too few calibrations; capped at MaximumIntervalMonths.
  std::optional<double> monthsToLimit;
};
inline constexpr double MaximumIntervalMonths = 120;
DriftEstimate EstimateDrift(const ConstantHistory& history, double toleranceRelative);

struct IntervalRecommendation {
  std::optional<int> months;      // whole months; none: no constant has two calibrations
  std::string limitedBy;          // the constant that gives it
};
// The shortest over the constants that have a tolerance (`tolerancePercent` by kind).
IntervalRecommendation RecommendInterval(const std::vector<ConstantHistory>& histories,
                                         const std::function<std::optional<double>(const std::string&)>& tolerancePercent);

// One instrument's calibrations per channel and constant from its entries (oldest first): per
// local day the first write's as-found and the last good write's as-left, runs' writes only.
std::vector<ConstantHistory> HistoriesOf(const std::vector<JournalEntry>& oldestFirst,
                                         const std::function<std::string(const std::string&)>& localDate);

}  // namespace adccal
