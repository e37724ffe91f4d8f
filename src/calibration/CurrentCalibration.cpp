/*
 * Runs the two current calibrations, Ki 0-5 mA and Ki 0-20 mA, through one procedure driven by a
 * CurrentRun table. The procedure reads the current the channel's record says to feed in and asks
 * the operator to connect it. It then settles and averages the U3 series, checking each reading
 * against that current and the kind's limits. Finally it offers Ki = current / mean U3 for
 * checking, storing and writing.
 */
#include "base/NumberText.h"
#include "calibration/Calibration.h"
#include "calibration/RunSteps.h"
#include "calibration/Settling.h"
#include "channel/CalibrationConstants.h"

namespace adccal {

namespace {

// What tells the two current runs apart; the procedure is the same.
struct CurrentRun {
  // Passed to BeginRun: true discards an ESC pressed before the run starts.
  bool dropEarlierEscape;
  float ChannelRecord::*applied;   // the current fed in, mA
  const char* title;
  const char* settleTitle;
  const char* accumulateTitle;
  // Members of CalibrationSettings. The one min/max pair bounds each reading's plausibility, sets
  // the reading resolution (max only) and is the acceptance range of the result.
  float CalibrationSettings::*min;
  float CalibrationSettings::*max;
  const char* warningLabel;
  const char* resultLabel;
  const char* name;
  float ChannelRecord::*field;
  int kind;
};

const CurrentRun Ki05Run = {
    .dropEarlierEscape = true,
    .applied = &ChannelRecord::set_ki05,
    .title = "Градуировка параметра Ki 0-5 мА",
    .settleTitle = "Идет градуировка по Ki 0-5.",
    .accumulateTitle = "Идет градуировка по Ki 0-5 mA.",
    .min = &CalibrationSettings::ki05_min,
    .max = &CalibrationSettings::ki05_max,
    .warningLabel = "Ki 0-5 =",
    .resultLabel = "В результате получили Ki 0-5=",
    .name = "Ki 0-5",
    .field = &ChannelRecord::ki05,
    .kind = constant_kind::Ki05,
};

// This run keeps an ESC pressed before it: the press stops it after the first settle cycle.
const CurrentRun Ki020Run = {
    .dropEarlierEscape = false,
    .applied = &ChannelRecord::set_ki020,
    .title = "Градуировка параметра Ki 0-20 мА",
    .settleTitle = "Идет градуировка по Ki 0-20.",
    .accumulateTitle = "Идет градуировка по Ki 0-20 mA.",
    .min = &CalibrationSettings::ki020_min,
    .max = &CalibrationSettings::ki020_max,
    .warningLabel = "Ki 0-20 =",
    .resultLabel = "В результате получили Ki 0-20=",
    .name = "Ki 0-20",
    .field = &ChannelRecord::ki020,
    .kind = constant_kind::Ki020,
};

// Declining the prompt or having an unusable count ends the run with LinkOk and nothing measured.
// Codes from measuring go through detail::RunResult, and an offered result always yields
// OfferCalibrationResult's 0.
LinkResult RunCurrentCalibration(Session& session, std::uint32_t channel, const CurrentRun& run) {
  if (channel >= ChannelCount) return ChannelOutOfRange;
  detail::BeginRun(session, run.dropEarlierEscape);
  const CalibrationSettings& grad = session.grad;
  if (!detail::MeasurementCountUsable(session, grad.usr_ki, "usr_ki")) return LinkOk;
  if (!detail::SettleCountUsable(session, grad.del_ki, "del_ki")) return LinkOk;

  // Read once, before the prompt, so that the prompt, the trace, every plausibility check and the
  // formula use the same current.
  const float current = session.channels[channel].*run.applied;
  if (!detail::Confirm(session, run.title,
                       "Подключите ко входу ток " + FloatToText(current) + "  mA"))
    return LinkOk;

  const detail::RunTrace chart(session, run.accumulateTitle, channel,
                              {.run = ConstantName(run.kind), .references = {current}, .referenceUnit = "mA",
                               .settleCount = grad.del_ki, .measurementCount = grad.usr_ki});
  // Filled by MeasureAverages. Only U3 is used here, since the run averages SeriesU3.
  ReadingSums averages;
  const LinkResult r = detail::MeasureAverages(
      session, channel,
      {.settleTitle = run.settleTitle, .settlePhase = detail::SettlePhase,
       .accumulateTitle = run.accumulateTitle, .accumulatePhase = detail::AccumulatePhase,
       .settleCycles = grad.del_ki, .count = grad.usr_ki, .series = SeriesU3, .caption = run.title,
       .plausibility =
           [&](const LiveValues& r) {
             return CheckCurrentReading(r, current, grad.*run.min, grad.*run.max);
           },
       .resolution = RatioResolution(current, grad.*run.max)},
      chart, averages);
  if (r != LinkOk) return detail::RunResult(r);

  // Worked example: 5 mA with a U3 average of 2.5 gives Ki 2. A U3 average of 0 gives NaN, which
  // OfferCalibrationResult refuses, so nothing is stored.
  return OfferCalibrationResult(session, ComputeKi(current, averages.U3),
                                {.min = grad.*run.min,
                                 .max = grad.*run.max,
                                 .warningLabel = run.warningLabel,
                                 .resultLabel = run.resultLabel,
                                 .name = run.name,
                                 .field = run.field,
                                 .kind = run.kind},
                                channel);
}

}  // namespace

LinkResult CalibrateKi05(Session& session, std::uint32_t channel) {
  return RunCurrentCalibration(session, channel, Ki05Run);
}

LinkResult CalibrateKi020(Session& session, std::uint32_t channel) {
  return RunCurrentCalibration(session, channel, Ki020Run);
}

}  // namespace adccal
