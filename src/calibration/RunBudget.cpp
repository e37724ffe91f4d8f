// A run's budgets from what it recorded: the bridge between the run engine and Budget.h.

#include <algorithm>
#include <cmath>

#include "base/NumberText.h"

#include "calibration/Budget.h"
#include "calibration/RunKinds.h"
#include "calibration/RunSteps.h"

namespace adccal::detail {

namespace {

std::optional<StandardUncertainty> UncertaintyOf(const ReferenceStandard& s) {
  return StandardUncertainty{
      .accuracy = s.accuracy, .expanded = s.expanded, .k = s.k, .percent = s.percent, .offset = s.offset};
}

RecordedBudget Recorded(const Budget& b) {
  RecordedBudget r{.constant = b.constant, .expanded = b.expanded, .k = b.k, .complete = b.complete};
  for (const BudgetRow& row : b.rows)
    r.rows.push_back({.source = row.source,
                      .type = row.type == EvaluationType::A ? 'A' : 'B',
                      .value = row.value,
                      .uncertainty = row.uncertainty,
                      .sensitivity = row.sensitivity,
                      .contribution = row.contribution,
                      .dof = std::isfinite(row.dof) ? std::optional<double>(row.dof) : std::nullopt});
  if (const auto& mc = b.monteCarlo)
    r.monteCarlo = RecordedMonteCarlo{.draws = static_cast<int>(mc->draws),
                                      .mean = mc->mean,
                                      .uncertainty = mc->uncertainty,
                                      .low = mc->low,
                                      .high = mc->high,
                                      .used = b.monteCarloUsed};
  return r;
}

std::vector<BudgetRow> RowsOf(const RecordedBudget& b) {
  std::vector<BudgetRow> rows;
  for (const RecordedBudgetRow& r : b.rows)
    rows.push_back({.source = r.source,
                    .type = r.type == 'A' ? EvaluationType::A : EvaluationType::B,
                    .value = r.value,
                    .uncertainty = r.uncertainty,
                    .sensitivity = r.sensitivity,
                    .contribution = r.contribution,
                    .dof = r.dof.value_or(InfiniteDof)});
  return rows;
}

// A part's averaged series: the run's averages with their scatter and count, the step the
// part's readings show (the settle phase's too: a measurement of a steady signal may show no
// step at all, the approach before it does), and what the settle phase left.
SeriesInput SeriesOf(const RunRecord& run, const RecordedAverage& a, std::size_t series) {
  std::vector<double> values;
  for (const RecordedReading& r : run.readings)
    if (r.part == a.part) values.push_back(r.values[series]);
  const std::size_t part = a.part == 1 ? 1 : 0;
  return {.mean = a.averages[series],
          .deviation = a.deviations[series],
          .count = a.count,
          .step = ReadingStep(values),
          .settleLeft = run.settleLeft[part][series]};
}

}  // namespace

std::vector<UsedStandard> ChosenStandards(Session& session, const RunKindFacts& kind) {
  std::vector<UsedStandard> used;
  if (!session.standards) return used;
  for (int part = 0; part < kind.parts; ++part)
    if (const char* reference = kind.standards[static_cast<std::size_t>(part)])
      if (const auto chosen = session.standards->ChosenFor(reference)) used.push_back({part, chosen->id});
  return used;
}

namespace {

// What is wrong with a standard for the reference asked; empty: nothing.
std::string StandardFinding(const ReferenceStandard& s, float reference, const char* unit, const std::string& today) {
  const std::string name = "Эталон № " + s.serial + (s.certificate.empty() ? "" : " (свидетельство " + s.certificate + ")");
  std::string finding;
  if (!s.validUntil.empty() && s.validUntil < today) finding += name + " годен до " + s.validUntil + ": срок истёк.";
  if (s.certified) {
    // The certificate's U, or the stated accuracy's half-width, about the certified value.
    const double allowed = s.accuracy ? s.percent / 100 * std::fabs(*s.certified) + std::fabs(s.offset) : std::fabs(s.expanded);
    const double difference = std::fabs(*s.certified - static_cast<double>(reference));
    if (!(difference <= allowed))
      finding += (finding.empty() ? "" : "\n") + name + ": действительное значение " + FormatText("%g", *s.certified) +
                 " " + unit + " отличается от значения в профиле " + FormatText("%g", static_cast<double>(reference)) +
                 " " + unit + " больше, чем на его расширенную неопределённость " + FormatText("%g", allowed) + " " +
                 unit + ".";
  }
  return finding;
}

}  // namespace

namespace {

// What is wrong with the standards chosen for the kind's references, each told once: a group's
// channels asking for the same values add nothing to what one channel would be told.
void AddFindings(Session& session, const RunKindFacts& kind, const std::vector<float>& references,
                 const std::string& today, std::vector<std::string>& findings) {
  for (int part = 0; part < kind.parts; ++part) {
    const auto p = static_cast<std::size_t>(part);
    if (!kind.standards[p]) continue;
    const auto chosen = session.standards->ChosenFor(kind.standards[p]);
    if (!chosen) continue;
    // The short has no reference value of its own in the profile: none.
    const float reference = p < references.size() ? references[p] : 0.0f;
    const std::string finding = StandardFinding(*chosen, reference, kind.unit, today);
    if (!finding.empty() && std::find(findings.begin(), findings.end(), finding) == findings.end())
      findings.push_back(finding);
  }
}

bool FindingsAccepted(Session& session, const RunKindFacts& kind, const std::vector<std::string>& findings) {
  if (findings.empty()) return true;
  std::string text;
  for (const std::string& f : findings) text += (text.empty() ? "" : "\n") + f;
  return session.console.Ask({kind.caption, text + "\n\nРасчёт ведётся по значениям профиля. Продолжить градуировку?",
                              Buttons::YesNo, Icon::Warning, Answer::No}) == Answer::Yes;
}

}  // namespace

bool StandardsFitOrAccepted(Session& session, const RunKindFacts& kind, const std::vector<float>& references) {
  return GroupStandardsFitOrAccepted(session, kind, {references});
}

bool GroupStandardsFitOrAccepted(Session& session, const RunKindFacts& kind,
                                 const std::vector<std::vector<float>>& references) {
  if (!session.standards) return true;
  const std::string today = session.standards->Today();
  std::vector<std::string> findings;
  for (const std::vector<float>& channel : references) AddFindings(session, kind, channel, today, findings);
  return FindingsAccepted(session, kind, findings);
}

std::vector<RecordedBudget> RunBudgets(Session& session, const RunKindFacts& kind, const RunRecord& run,
                                       const ChannelRecord& channel) {
  BudgetInputs in;
  for (int part = 0; part < kind.parts; ++part) {
    const auto p = static_cast<std::size_t>(part);
    // The short's value is none: it adds its own resistance to the line's.
    in.references[p].value = p < run.references.size() ? run.references[p] : 0.0;
    if (session.standards && kind.standards[p])
      if (const auto chosen = session.standards->ChosenFor(kind.standards[p])) in.references[p].standard = UncertaintyOf(*chosen);
  }
  for (const RecordedAverage& a : run.averages)
    for (std::size_t s = 0; s < 3; ++s) in.series[a.part == 1 ? 1 : 0][s] = SeriesOf(run, a, s);
  in.uref.value = channel.uref;
  in.rref.value = channel.rref;
  if (session.standards) {
    in.uref.uncertainty = session.standards->LastUncertainty(run.address, run.channel, "UREF");
    in.rref.uncertainty = session.standards->LastUncertainty(run.address, run.channel, "RREF");
    if (in.uref.uncertainty && in.rref.uncertainty)
      if (const auto pair = session.standards->LastReferenceBudgets(run.address, run.channel))
        in.referenceCovariance = CovarianceOf(RowsOf(pair->first), RowsOf(pair->second));
  }
  std::vector<RecordedBudget> budgets;
  for (const Budget& b : kind.budget(in)) budgets.push_back(Recorded(b));
  return budgets;
}

}  // namespace adccal::detail
