/*
 * Uses journal data to say when an instrument is due and which interval its history supports.
 * Dates are "YYYY-MM-DD" strings parsed into std::chrono::year_month_day for calendar arithmetic.
 * HistoriesOf turns entries into one ConstantHistory per channel and constant. EstimateDrift fits
 * each history a drift rate and a 95 % months-to-tolerance, and RecommendInterval keeps the
 * shortest. InstrumentStandingAt applies, to a list in memory, the journal's rule for which
 * instrument stood at an address.
 */
#include "journal/InstrumentDue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

namespace adccal {

namespace {

using namespace std::chrono;

// Needs exactly ten characters and three numbers; ok() then rejects a day the month lacks, such as
// 2026-02-30.
std::optional<year_month_day> Parse(const std::string& iso) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (iso.size() != 10 || std::sscanf(iso.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3) return std::nullopt;
  const year_month_day date{year{y}, month{m}, day{d}};
  if (!date.ok()) return std::nullopt;
  return date;
}

std::string Iso(const year_month_day& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

// The mean length of a month, for drifts per month.
constexpr double DaysPerMonth = 365.2425 / 12;

// One-sided 95 % quantiles of Student's t by degrees of freedom; beyond the table, the normal's.
double StudentT95(int dof) {
  static const double table[] = {6.314, 2.920, 2.353, 2.132, 2.015, 1.943, 1.895, 1.860, 1.833, 1.812,
                                 1.796, 1.782, 1.771, 1.761, 1.753, 1.746, 1.740, 1.734, 1.729, 1.725,
                                 1.721, 1.717, 1.714, 1.711, 1.708, 1.706, 1.703, 1.701, 1.699, 1.697};
  // dof 0, used when a single interval gave the drift, falls to the normal's 1.645.
  if (dof >= 1 && dof <= 30) return table[dof - 1];
  return 1.645;
}

}  // namespace

std::string AddMonths(const std::string& isoDate, int count) {
  const std::optional<year_month_day> date = Parse(isoDate);
  if (!date) return {};
  year_month ym = date->year() / date->month();
  ym += months{count};
  year_month_day moved = ym / date->day();
  // A day the target month lacks falls back to that month's last day: 2024-01-31 + 1 gives
  // 2024-02-29. A negative count moves back the same way.
  if (!moved.ok()) moved = ym / last;
  return Iso(moved);
}

DueStatus DueOf(const std::string& lastCalibration, int intervalMonths, const std::string& today, int soonDays) {
  DueStatus status;
  if (lastCalibration.empty()) return status;
  status.due = AddMonths(lastCalibration, intervalMonths);
  const std::optional<year_month_day> due = Parse(status.due), now = Parse(today);
  // A date that does not parse leaves the state NeverCalibrated, though due may already be set.
  if (!due || !now) return status;
  const auto left = (sys_days{*due} - sys_days{*now}).count();
  // left counts days. With due 2027-01-10 and today 2026-12-20, left is 21 and the state is
  // DueSoon; on the due date itself left is 0, still DueSoon; from the day after, it is Overdue.
  status.state = left < 0 ? DueState::Overdue : left <= soonDays ? DueState::DueSoon : DueState::Valid;
  return status;
}

std::optional<Instrument> InstrumentStandingAt(const std::vector<Instrument>& instruments, int address,
                                               const std::string& time) {
  // As the journal resolves a row: the last put there by then, else the first put there.
  const Instrument* standing = nullptr;
  for (const Instrument& i : instruments) {
    if (i.address != address) continue;
    if (!standing) {
      standing = &i;
      continue;
    }
    // ISO times compare as text in time order, and an added of '' stands before every time. One
    // put there by then beats one put there later. Among those put there by then, the latest added
    // wins, with ties going to the larger id. Among later ones, the earliest added wins.
    const bool in = i.added <= time, was = standing->added <= time;
    if ((in && !was) || (in && was && (i.added > standing->added || (i.added == standing->added && i.id > standing->id))) ||
        (!in && !was && i.added < standing->added))
      standing = &i;
  }
  if (!standing) return std::nullopt;
  return *standing;
}

DriftEstimate EstimateDrift(const ConstantHistory& history, double tolerance) {
  DriftEstimate estimate;
  std::vector<double> spans, drifts, floors;
  for (std::size_t i = 1; i < history.points.size(); ++i) {
    const CalibrationPoint& before = history.points[i - 1];
    const CalibrationPoint& now = history.points[i];
    const double span = now.months - before.months;
    // A pair counts only with a finite as-found, a nonzero as-left to divide by, and a positive
    // span.
    if (!now.asFound || !std::isfinite(*now.asFound) || before.asLeft == 0 || !(span > 0)) continue;
    spans.push_back(span);
    // Example: as-left 2.000 and as-found 2.004 six months later give a drift of 0.002 over a span
    // of 6.
    drifts.push_back((*now.asFound - before.asLeft) / std::fabs(before.asLeft));
    // What the two determinations alone leave unknown of the difference.
    floors.push_back(std::hypot(before.relativeUncertainty, now.relativeUncertainty));
  }
  estimate.samples = static_cast<int>(spans.size());
  if (spans.empty()) return estimate;
  // Drift proportional to the time since the last adjustment: the least-squares rate through zero.
  double st = 0, sd = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    st += spans[i] * spans[i];
    sd += spans[i] * drifts[i];
  }
  // Least squares through the origin: rate = Σ span·drift / Σ span². With the one pair above, 6 ×
  // 0.002 / 36 ≈ 0.000333 per month.
  estimate.ratePerMonth = sd / st;
  double floor = 0;
  for (double f : floors) floor = std::max(floor, f);
  int dof = 0;   // 0: the scatter is the determinations' uncertainty alone (no sample of it)
  double scatter = floor;
  if (spans.size() >= 2) {
    double squares = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      const double residual = drifts[i] - estimate.ratePerMonth * spans[i];
      squares += residual * residual;
    }
    dof = static_cast<int>(spans.size()) - 1;
    // With two or more pairs, this is the residuals' standard deviation on n − 1 degrees of
    // freedom, never below the floor.
    scatter = std::max(floor, std::sqrt(squares / dof));
  }
  estimate.scatter = scatter;
  const double t = StudentT95(dof);
  // The upper 95 % bound of the deviation predicted after T months: the rate's share with its
  // own uncertainty, and one interval's scatter.
  const auto bound = [&](double months) {
    // Non-decreasing in months, which the bisection below relies on; at zero it is t × scatter
    // alone.
    return std::fabs(estimate.ratePerMonth) * months + t * scatter * std::sqrt(1 + months * months / st);
  };
  if (bound(0) >= tolerance) {
    estimate.monthsToLimit = 0;
  } else if (bound(MaximumIntervalMonths) < tolerance) {
    estimate.monthsToLimit = MaximumIntervalMonths;
  } else {
    double low = 0, high = MaximumIntervalMonths;
    // Sixty halvings of 0..120, with low always where bound < tolerance. Example: the pair above
    // with zero scatter and a tolerance of 0.01 gives a bound of 0.000333·T, so about 30 months.
    for (int i = 0; i < 60; ++i) {
      const double mid = (low + high) / 2;
      (bound(mid) < tolerance ? low : high) = mid;
    }
    estimate.monthsToLimit = low;
  }
  return estimate;
}

IntervalRecommendation RecommendInterval(const std::vector<ConstantHistory>& histories,
                                         const std::function<std::optional<double>(const std::string&)>& tolerancePercent) {
  IntervalRecommendation best;
  std::optional<double> shortest;
  for (const ConstantHistory& h : histories) {
    const std::optional<double> percent = tolerancePercent(h.kind);
    // A kind with no tolerance, or one not above zero (NaN included), cannot limit the interval.
    if (!percent || !(*percent > 0)) continue;
    const DriftEstimate e = EstimateDrift(h, *percent / 100);
    if (!e.monthsToLimit) continue;
    if (!shortest || *e.monthsToLimit < *shortest) {
      shortest = e.monthsToLimit;
      best.limitedBy = h.name;
    }
  }
  if (shortest) best.months = static_cast<int>(std::floor(*shortest));
  return best;
}

std::vector<ConstantHistory> HistoriesOf(const std::vector<JournalEntry>& oldestFirst,
                                         const std::function<std::string(const std::string&)>& localDate) {
  struct Day {
    std::optional<double> found;
    bool foundSet = false;
    std::optional<double> left;
    double u = 0;
  };
  std::map<std::pair<int, std::string>, std::map<std::string, Day>> days;
  for (const JournalEntry& e : oldestFirst) {
    // Only the runs' writes count; id 0 is the row the journal makes for a run that wrote nothing.
    if (e.id == 0 || e.source != write_source::Run) continue;
    Day& d = days[{e.write.channel, e.write.constant}][localDate(e.time)];
    // The day's first write gives its as-found, even when that as-found is empty.
    if (!d.foundSet) {
      d.found = e.write.asFound;
      d.foundSet = true;
    }
    if (e.write.code == 0) {
      d.left = e.write.asLeft;
      // Relative standard uncertainty: U 0.002 with k 2 on an as-left of 2.0 gives 0.0005, and it
      // is 0 where any part is missing.
      d.u = e.expandedUncertainty && e.coverageFactor && *e.coverageFactor > 0 && e.write.asLeft != 0
                ? *e.expandedUncertainty / *e.coverageFactor / std::fabs(e.write.asLeft)
                : 0;
    }
  }
  std::vector<ConstantHistory> histories;
  for (const auto& [key, byDay] : days) {
    ConstantHistory h{.name = key.second + ", канал " + std::to_string(key.first), .kind = key.second, .points = {}};
    for (const auto& [date, d] : byDay) {
      const std::optional<year_month_day> parsed = Parse(date);
      if (!d.left || !parsed) continue;   // a day whose write failed calibrated nothing
      // Months since the epoch, with months of 365.2425 / 12 days; only the differences between
      // points are used.
      h.points.push_back({.months = sys_days{*parsed}.time_since_epoch().count() / DaysPerMonth,
                          .asFound = d.found,
                          .asLeft = *d.left,
                          .relativeUncertainty = d.u});
    }
    histories.push_back(std::move(h));
  }
  return histories;
}

}  // namespace adccal
