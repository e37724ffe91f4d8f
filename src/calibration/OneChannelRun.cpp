// The five guided runs on one channel, each as the table of run kinds describes it.

#include <algorithm>
#include <cmath>

#include "base/NumberText.h"
#include "calibration/Calibration.h"
#include "calibration/RunKinds.h"
#include "calibration/RunSteps.h"
#include "channel/CalibrationConstants.h"

namespace adccal {

namespace {

// Appends the part's reference value and the kind's unit to the prompt when the run has
// references; with none, the prompt alone is shown. Only Да returns true, so any other answer
// counts as a refusal.
bool AskToConnect(Session& session, const RunKindFacts& kind, const std::vector<float>& references, int part) {
  std::string text = kind.prompt;
  if (!references.empty())
    text += FloatToText(references[static_cast<std::size_t>(part)]) + "  " + kind.unit;
  return detail::Confirm(session, kind.caption, text);
}

// Drives every kind from its table entry: checks, first prompt, trace, one settle-and-measure per
// part, the kind's formula, then the result step. An early LinkOk means the operator declined or
// the profile was refused with its own warning, so the caller reports nothing more.
LinkResult RunOneChannel(Session& session, std::uint32_t channel, RunKind id) {
  if (channel >= ChannelCount) return ChannelOutOfRange;
  const RunKindFacts& kind = FactsOf(id);
  // Collecting here makes the run use what the page shows right now (the line run: its UREF and RREF).
  detail::BeginRun(session, kind.dropEarlierEscape);
  const CalibrationSettings& grad = session.grad;
  // Pointers to members pick this kind's measurement and settle counts out of the profile, so one
  // body serves every kind.
  const std::int32_t count = grad.*kind.count;
  const std::int32_t settle = grad.*kind.settle;
  if (!detail::MeasurementCountUsable(session, count, kind.countKey)) return LinkOk;
  if (!detail::SettleCountUsable(session, settle, kind.settleKey)) return LinkOk;

  const std::vector<float> references = ReferencesOf(kind, session.channels[channel]);
  if (!detail::StandardsFitOrAccepted(session, kind, references)) return LinkOk;
  // The formula takes a fixed pair: a kind with fewer than two references leaves the remaining
  // slots at 0.
  std::array<float, 2> asked{};
  for (std::size_t i = 0; i < references.size(); ++i) asked[i] = references[i];
  // The first prompt comes before the trace, so declining here leaves no run in the journal. Every
  // return after the trace is built leaves a recorded run, which its destructor marks Abandoned if
  // no outcome was set.
  if (!AskToConnect(session, kind, references, 0)) return LinkOk;
  const detail::RunTrace trace(session, kind.title, channel,
                               {.run = ConstantName(kind.constantKind),
                                .references = {references.begin(), references.end()},
                                .referenceUnit = kind.unit,
                                .settleCount = settle,
                                .measurementCount = count,
                                .standards = detail::ChosenStandards(session, kind)});
  PartAverages averages{};
  for (int part = 0; part < kind.parts; ++part) {
    // Later parts ask here, inside the trace: Нет ends the run and leaves the record Abandoned.
    if (part > 0 && !AskToConnect(session, kind, references, part)) return LinkOk;
    const auto p = static_cast<std::size_t>(part);
    const float reference = asked[p];
    ReadingSums measured;
    const LinkResult r = detail::MeasureAverages(
        session, channel,
        {.settleTitle = kind.settleTitle,
         .settlePhase = kind.settlePhases[p],
         .accumulateTitle = kind.title,
         .accumulatePhase = kind.accumulatePhases[p],
         .settleCycles = settle,
         .count = count,
         .series = kind.series,
         .part = part,
         .caption = kind.caption,
         .plausibility =
             [&](const LiveValues& live) {
               // The lambda holds references to this iteration's reference and to the session. It
               // is only called inside MeasureAverages, before either goes out of scope.
               return kind.plausibility(live, reference, session.channels[channel], grad);
             },
         .resolution = kind.resolution ? kind.resolution(reference, grad) : 0},
        trace, measured);
    // MeasureAverages has already noted Ended or Stopped on the record before this return.
    if (r != LinkOk) return detail::RunResult(r);
    averages[p] = {measured.U1, measured.U2, measured.U3};
  }

  // Only the first constants.size() values are meaningful; the rest of the pair is ignored below.
  const std::array<float, 2> values = kind.formula(asked, session.channels[channel], averages);
  // Before the result step: a write it makes carries its constant's budget to the journal.
  if (RunRecord* run = detail::Recorded(session);
      run && std::all_of(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(kind.constants.size()),
                         [](float v) { return std::isfinite(v); }))
    run->budgets = detail::RunBudgets(session, kind, *run, session.channels[channel]);
  // A kind with two constants is the UREF/RREF pair, which has its own result step with both
  // limits; every other kind stores one field.
  if (kind.constants.size() == 2) return OfferReferenceResult(session, values[0], values[1], channel);
  const RunConstant& c = kind.constants.front();
  const Limits limits = c.limits(grad);
  return OfferCalibrationResult(session, values[0],
                                {.min = limits.min,
                                 .max = limits.max,
                                 .warningLabel = c.warningLabel,
                                 .resultLabel = c.resultLabel,
                                 .name = kind.constantsName,
                                 .field = c.field,
                                 .kind = kind.constantKind},
                                channel);
}

}  // namespace

LinkResult CalibrateUrefRref(Session& session, std::uint32_t channel) {
  return RunOneChannel(session, channel, RunKind::UrefRref);
}
LinkResult CalibrateKi05(Session& session, std::uint32_t channel) {
  return RunOneChannel(session, channel, RunKind::Ki05);
}
LinkResult CalibrateKi020(Session& session, std::uint32_t channel) {
  return RunOneChannel(session, channel, RunKind::Ki020);
}
LinkResult CalibrateKu(Session& session, std::uint32_t channel) {
  return RunOneChannel(session, channel, RunKind::Ku);
}
LinkResult CalibrateRl(Session& session, std::uint32_t channel) {
  return RunOneChannel(session, channel, RunKind::Rl);
}

}  // namespace adccal
