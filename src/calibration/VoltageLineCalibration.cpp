/*
 * Two calibration runs for one channel: the Ku voltage gain, measured against the voltage the
 * channel's record holds in set_ku, and the line resistance Rl, measured with the sensor line
 * shorted at its far end. Both keep the same order: channel check, BeginRun, the settle and
 * measurement counts checked, the operator's confirmation, a RunTrace for the chart, then
 * MeasureAverages through a settle phase and an accumulate phase with a plausibility check on each
 * reading. Last, OfferCalibrationResult gets the computed value with its limits, the record field
 * it goes into and the constant kind used to write it.
 */
#include <limits>

#include "base/NumberText.h"
#include "calibration/Calibration.h"
#include "calibration/RunSteps.h"
#include "calibration/Settling.h"
#include "channel/CalibrationConstants.h"

namespace adccal {

LinkResult CalibrateKu(Session& session, std::uint32_t channel) {
  if (channel >= ChannelCount) return ChannelOutOfRange;
  detail::BeginRun(session, true);
  const CalibrationSettings& grad = session.grad;
  // An unusable count ends the run with LinkOk, as does a No to the confirmation; only a failed
  // measurement returns another code, through RunResult.
  if (!detail::MeasurementCountUsable(session, grad.usr_ku, "usr_ku")) return LinkOk;
  if (!detail::SettleCountUsable(session, grad.del_ku, "del_ku")) return LinkOk;

  // set_ku is read once and used for the prompt, the trace's reference, the plausibility check and
  // ComputeKu, so all four work with the same nominal.
  const float voltage = session.channels[channel].set_ku;
  if (!detail::Confirm(session, "Градуировка параметра Ku 0-100 mV",
                       "Подключите ко входу напряжение " + FloatToText(voltage) + "  mV"))
    return LinkOk;

  const char* title = "Идет градуировка по Ku 0-100 mV.";
  const detail::RunTrace chart(session, title, channel,
                              {.run = "KU", .references = {voltage}, .referenceUnit = "mV",
                               .settleCount = grad.del_ku, .measurementCount = grad.usr_ku});
  // MeasureAverages fills these averages; the Ku run uses only U1, the one series it asks for.
  ReadingSums averages;
  const LinkResult r = detail::MeasureAverages(
      session, channel,
      {.settleTitle = title, .settlePhase = detail::SettlePhase, .accumulateTitle = title,
       .accumulatePhase = detail::AccumulatePhase, .settleCycles = grad.del_ku,
       .count = grad.usr_ku, .series = SeriesU1, .caption = "Градуировка параметра Ku 0-100 mV",
       .plausibility = [&](const LiveValues& r) { return CheckVoltageReading(r, voltage, grad); },
       .resolution = RatioResolution(voltage, grad.ku_max)},
      chart, averages);
  if (r != LinkOk) return detail::RunResult(r);

  // The value is checked against ku_min and ku_max, goes into ChannelRecord::ku, and kind Ku means
  // KU is written alone.
  return OfferCalibrationResult(session, ComputeKu(voltage, averages.U1),
                                {.min = grad.ku_min,
                                 .max = grad.ku_max,
                                 .warningLabel = "Ku 0-100 mV=",
                                 .resultLabel = "В результате получили Ku 0-100 mV=",
                                 .name = "Ku 0-100 mV",
                                 .field = &ChannelRecord::ku,
                                 .kind = constant_kind::Ku},
                                channel);
}

LinkResult CalibrateRl(Session& session, std::uint32_t channel) {
  if (channel >= ChannelCount) return ChannelOutOfRange;
  // Collecting here makes the run use the UREF and RREF the page shows right now.
  detail::BeginRun(session, true);
  const CalibrationSettings& grad = session.grad;
  // The measurement count is usr_ku, the same one the Ku run uses, while settling counts del_ki.
  if (!detail::MeasurementCountUsable(session, grad.usr_ku, "usr_ku")) return LinkOk;
  if (!detail::SettleCountUsable(session, grad.del_ki, "del_ki")) return LinkOk;

  if (!detail::Confirm(session, "Градуировка параметра Rl Om",
                       "На дальнем конце линии датчика ТС замкните накоротко оба провода"))
    return LinkOk;

  const char* title = "Идет градуировка по Rl Om.";
  const detail::RunTrace chart(session, title, channel,
                              {.run = "RL", .settleCount = grad.del_ki, .measurementCount = grad.usr_ku});
  ReadingSums averages;
  const LinkResult r = detail::MeasureAverages(
      session, channel,
      {.settleTitle = title, .settlePhase = detail::SettlePhase, .accumulateTitle = title,
       .accumulatePhase = detail::AccumulatePhase, .settleCycles = grad.del_ki,
       .count = grad.usr_ku, .series = SeriesU1 | SeriesU2, .caption = "Градуировка параметра Rl Om",
       .plausibility =
           [&](const LiveValues& r) {
             // The record is looked up inside the check, so each reading is judged by the UREF and
             // RREF the record holds at that moment.
             const ChannelRecord& record = session.channels[channel];
             return CheckShortedLineReading(r, record.uref, record.rref);
           }},
      chart, averages);
  if (r != LinkOk) return detail::RunResult(r);

  const ChannelRecord& record = session.channels[channel];
  // Rl needs both averaged voltages, which is why this run asks for SeriesU1 and SeriesU2.
  const float rl = ComputeRl(record.uref, record.rref, averages.U1, averages.U2);
  // The lower limit is minus infinity, so only RlMax bounds the value; it goes into
  // ChannelRecord::lin and is written as kind Lin.
  return OfferCalibrationResult(session, rl,
                                {.min = -std::numeric_limits<float>::infinity(),
                                 .max = detail::RlMax,
                                 .warningLabel = "Rl Om=",
                                 .resultLabel = "В результате получили Rl  Om=",
                                 .name = "сопротивление линии Rl",
                                 .field = &ChannelRecord::lin,
                                 .kind = constant_kind::Lin},
                                channel);
}

}  // namespace adccal
