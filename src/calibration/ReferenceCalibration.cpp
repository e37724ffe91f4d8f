/*
 * Calibrates UREF and RREF on one channel with the two resistors the channel record names. For
 * each resistor the operator confirms the connection, the channel settles for del_ref cycles, and
 * U1 and U2 are averaged over usr_ref readings while a plausibility check watches U2. Both parts
 * share one chart and one run record. RREF is then computed from both resistors' averages, UREF
 * from the first resistor and that RREF, and both go to the shared result step.
 */
#include "base/NumberText.h"
#include "calibration/Calibration.h"
#include "calibration/RunSteps.h"
#include "calibration/Settling.h"

namespace adccal {

namespace {

constexpr const char* Caption = "Градуировка параметров Uref и Rref";
constexpr const char* Title = "Идет градуировка по UREF RREF.";

struct Averages {
  float u1;
  float u2;
};

bool AskForResistor(Session& session, float ohms) {
  return detail::Confirm(session, Caption,
                         "Подключите ко входу резистор сопротивлением " + FloatToText(ohms) + "  Ом");
}

// One resistor (part 0 or 1 of the run): settle, then average U1 and U2 from fresh sums.
LinkResult MeasureResistor(Session& session, std::uint32_t channel, const detail::RunTrace& chart,
                           int part, float ohms, const char* settlePhase, const char* accumulatePhase,
                           Averages& averages) {
  // Only U1 and U2 feed settling and the plausibility check; U3 is summed but dropped.
  const CalibrationSettings& grad = session.grad;
  ReadingSums measured;
  const LinkResult r = detail::MeasureAverages(
      session, channel,
      {.settleTitle = Title, .settlePhase = settlePhase, .accumulateTitle = Title,
       .accumulatePhase = accumulatePhase, .settleCycles = grad.del_ref, .count = grad.usr_ref,
       .series = SeriesU1 | SeriesU2, .part = part, .caption = Caption,
       .plausibility = [&](const LiveValues& r) { return CheckResistorReading(r, ohms, grad); }},
      chart, measured);
  if (r != LinkOk) return r;
  averages = {measured.U1, measured.U2};
  return LinkOk;
}

}  // namespace

LinkResult CalibrateUrefRref(Session& session, std::uint32_t channel) {
  if (channel >= ChannelCount) return ChannelOutOfRange;
  // True drops an ESC pressed before the run, so it cannot end the first settle at once.
  detail::BeginRun(session, true);
  if (!detail::MeasurementCountUsable(session, session.grad.usr_ref, "usr_ref")) return LinkOk;
  if (!detail::SettleCountUsable(session, session.grad.del_ref, "del_ref")) return LinkOk;
  const float ra = session.channels[channel].set_ra;
  const float rb = session.channels[channel].set_rb;

  Averages a{};
  // Declining before the trace exists leaves no run recorded; declining at the second resistor
  // leaves one that the trace marks Abandoned.
  if (!AskForResistor(session, ra)) return LinkOk;
  const detail::RunTrace chart(session, Title, channel,
                              {.run = "UREF/RREF", .references = {ra, rb}, .referenceUnit = "Ом",
                               .settleCount = session.grad.del_ref, .measurementCount = session.grad.usr_ref});
  LinkResult r = MeasureResistor(session, channel, chart, 0, ra,
                                 "Выполняется выдержка времени перед измерением с первым резистором.",
                                 "Идет накопление результатов измерения с первым резистором.", a);
  if (r != LinkOk) return detail::RunResult(r);

  Averages b{};
  if (!AskForResistor(session, rb)) return LinkOk;
  r = MeasureResistor(session, channel, chart, 1, rb,
                      "Выполняется выдержка времени перед измерением со вторым резистором.",
                      "Идет накопление результатов измерения со вторым резистором.", b);
  if (r != LinkOk) return detail::RunResult(r);

  // RREF must be computed first, because UREF is derived from it.
  const float rref = ComputeRref(ra, rb, a.u1, a.u2, b.u1, b.u2);
  const float uref = ComputeUref(ra, rref, a.u1, a.u2);
  return OfferReferenceResult(session, uref, rref, channel);
}

}  // namespace adccal
