#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "base/NumberText.h"
#include "calibration/Calibration.h"
#include "calibration/RunSteps.h"
#include "calibration/Settling.h"
#include "channel/CalibrationConstants.h"
#include "channel/LiveValues.h"

namespace adccal {

namespace {

using detail::CycleMs;
using detail::EscapeHint;

void ShowLines(Session& session, const std::string& title, const std::string& phase,
               const std::string& counter, const std::string& readings,
               const std::string& settled = "") {
  session.console.ShowCalibrationProgress({title, phase, counter, settled, readings, EscapeHint});
}

std::array<double, 3> Values(const LiveValues& live) { return {live.U1, live.U2, live.U3}; }

void Chart(Session& session, const detail::PhaseContext& context, ChartPhase phase,
           const LiveValues& live, const std::array<double, 3>& averages = {}) {
  if (!context.chart) return;
  const double seconds = context.chart->Seconds();
  session.console.ChartAdd({phase, context.part, seconds, Values(live), averages});
  if (RunRecord* run = detail::Recorded(session))
    run->readings.push_back({context.part, phase == ChartPhase::Measure, seconds, Values(live)});
}

// The averages of a measurement phase for the record.
void RecordAverages(Session& session, int part, const ReadingSums& averages) {
  if (RunRecord* run = detail::Recorded(session))
    run->averages.push_back(detail::AverageRecord(run->readings, part, {averages.U1, averages.U2, averages.U3}));
}

void SetPanelVisible(Session& session, bool visible) {
  session.console.SetCalibrationPanelVisible(visible);
  session.console.RepaintWindow();
}

// A settled reading that does not fit the reference asked for is put to the operator, with
// the panel out of the way; true when the settle phase goes on.
bool GoesOnAfterPlausibility(Session& session, const detail::PhaseContext& context,
                             const LiveValues& reading) {
  if (!context.plausibility) return true;
  const PlausibilityCheck check = context.plausibility(reading);
  if (check.plausible) return true;
  SetPanelVisible(session, false);
  const bool goOn =
      session.console.Ask({context.caption, check.question, Buttons::YesNo, Icon::Warning}) == Answer::Yes;
  if (goOn) SetPanelVisible(session, true);
  return goOn;
}

// Every way out of a phase hides the panel, so that no message box appears over it.
LinkResult LeavePhase(Session& session, LinkResult result) {
  SetPanelVisible(session, false);
  return result;
}

// Stores through the record field and, after Yes, writes to the instrument; a failed
// write is reported here and the stored value stays.
void StoreAndOffer(Session& session, const std::string& question, std::uint32_t channel,
                   int kind, const std::function<void(ChannelRecord&)>& store) {
  ChannelRecord& record = session.channels[channel];
  if (session.grad.wr_grad_immid != 1) {
    store(record);
    detail::NoteOutcome(session, run_outcome::Stored);
    return;
  }
  const bool write = detail::Confirm(session, detail::ResultCaption, question);
  store(record);
  detail::NoteOutcome(session, run_outcome::Stored);
  if (!write) return;
  const LinkResult written =
      WriteCalibrationConstant(session, kind, static_cast<std::uint8_t>(channel));
  detail::NoteOutcome(session, written == LinkOk ? run_outcome::Written : run_outcome::WriteFailed, written);
  if (written != LinkOk) ReportLinkResult(session.console, written);
}

}  // namespace

namespace detail {

std::string SettleCounter(std::uint32_t remaining) {
  return FormatText("До окончания осталось циклов %u", remaining);
}

std::string MeasureCounter(int done, int count) { return FormatText("Измерение %d из %d", done, count); }


RunTrace::RunTrace(Session& session, const std::string& title, std::uint32_t channel, RunRecord run)
    : session_(session), startMs_(session.clock.MonotonicMs()) {
  session.console.ChartBegin(title, true);
  if (!session.recorder) return;
  run.address = session.link.NetAdrr;
  run.channel = static_cast<int>(channel) + 1;
  run.outcome = run_outcome::Running;
  session.run = std::move(run);
  session.recorder->RunStarted(*session.run);
}

RunTrace::~RunTrace() {
  if (!session_.run) return;
  if (session_.run->outcome == run_outcome::Running) session_.run->outcome = run_outcome::Abandoned;
  if (session_.recorder) session_.recorder->RunEnded(*session_.run);
  session_.run.reset();
}

void NoteOutcome(Session& session, const char* outcome, LinkResult code) {
  if (RunRecord* run = Recorded(session)) {
    run->outcome = outcome;
    run->code = code;
  }
}

RecordedAverage AverageRecord(const std::vector<RecordedReading>& readings, int part,
                              const std::array<double, 3>& averages) {
  RecordedAverage a{.part = part, .averages = averages};
  std::array<double, 3> sum{}, squares{};
  for (const RecordedReading& r : readings)
    if (r.part == part && r.measuring) {
      ++a.count;
      for (std::size_t i = 0; i < 3; ++i) sum[i] += r.values[i];
    }
  for (const RecordedReading& r : readings)
    if (r.part == part && r.measuring)
      for (std::size_t i = 0; i < 3; ++i) squares[i] += std::pow(r.values[i] - sum[i] / a.count, 2);
  for (std::size_t i = 0; i < 3; ++i) a.deviations[i] = a.count > 1 ? std::sqrt(squares[i] / (a.count - 1)) : 0.0;
  return a;
}

void NoteResult(Session& session, const char* constant, float value, float min, float max) {
  if (RunRecord* run = Recorded(session))
    run->results.push_back(ResultOf(constant, value, min, max));
}

double RunTrace::Seconds() const {
  return static_cast<double>(session_.clock.MonotonicMs() - startMs_) / 1000.0;
}

LinkResult MeasureAverages(Session& session, std::uint32_t channel, const Measurement& m,
                           const RunTrace& chart, ReadingSums& averages) {
  const PhaseContext context{&chart, m.part, m.series, m.count, m.caption, m.plausibility, m.resolution};
  LinkResult r = SettleDelay(session, m.settleTitle, m.settlePhase,
                             static_cast<std::uint32_t>(m.settleCycles), channel, context);
  ReadingSums sums;
  if (r == LinkOk)
    r = AccumulateReadings(session, m.accumulateTitle, m.accumulatePhase,
                           static_cast<std::uint8_t>(m.count), channel, sums, context);
  if (r != LinkOk) {
    NoteOutcome(session, r == EndedByOperator ? run_outcome::Ended : run_outcome::Stopped,
                r == EndedByOperator ? LinkOk : r);
    return r;
  }
  const auto count = static_cast<std::uint32_t>(m.count);
  averages = {AverageOf(sums.U1, count), AverageOf(sums.U2, count), AverageOf(sums.U3, count)};
  RecordAverages(session, m.part, averages);
  return LinkOk;
}

void BeginRun(Session& session, bool dropEarlierEscape) {
  if (dropEarlierEscape) session.console.EscapePressed();
  session.console.CollectWindowInputs();
}

bool MeasurementCountUsable(Session& session, std::int32_t count, const char* key) {
  if (count >= 1 && count <= 255) return true;
  WarnCalibration(session, FormatText("Число измерений %s=%d в разделе Grad профиля должно быть "
                                      "от 1 до 255. Градуировка не начата.",
                                      key, count));
  return false;
}

bool SettleCountUsable(Session& session, std::int32_t count, const char* key) {
  if (count >= 0) return true;
  WarnCalibration(session, FormatText("Число циклов выдержки %s=%d в разделе Grad профиля не может "
                                      "быть отрицательным. Градуировка не начата.",
                                      key, count));
  return false;
}

bool Confirm(Session& session, const std::string& caption, const std::string& text) {
  return session.console.Ask({caption, text, Buttons::YesNo, Icon::Information}) == Answer::Yes;
}

void WarnCalibration(Session& session, const std::string& text) {
  session.console.Ask({CalibrationErrorCaption, text, Buttons::Ok, Icon::Warning});
}

void WarnNotComputable(Session& session, const std::string& name) {
  WarnCalibration(session, "Не удалось вычислить " + name +
                               ": измерения дают деление на ноль или не число. Проверьте "
                               "подключение и повторите градуировку. Ничего не сохранено.");
}

}  // namespace detail

std::string AdcValueToText(float value) {
  return FormatText("%11.7f", static_cast<double>(value));
}

std::string ReadingsLine(const LiveValues& live) {
  return "U1=" + AdcValueToText(live.U1) + "   U2=" + AdcValueToText(live.U2) +
         "   U3=" + AdcValueToText(live.U3) +
         FormatText("   ERR=%04X", static_cast<unsigned>(live.ERR));
}

namespace detail {

LinkResult SettleDelay(Session& session, const std::string& title, const std::string& phase,
                       std::uint32_t cycles, std::uint32_t channel, const PhaseContext& context) {
  if (channel >= ChannelCount) return ChannelOutOfRange;
  if (cycles == 0) return LinkOk;   // nothing to wait for; a countdown from 0 would never end
  ShowLines(session, title, phase, detail::SettleCounter(cycles), "");
  SetPanelVisible(session, true);
  SettleTracker tracker(context.series, context.measurementCount, context.resolution);
  bool judged = false;
  session.console.EnterPressed();   // an Enter from before the phase continues nothing
  for (std::uint32_t remaining = cycles; remaining > 0; --remaining) {
    const bool settled = tracker.Settled();
    // Shows the reading of the cycle before: the instrument needs its time between reads.
    ShowLines(session, title, phase, detail::SettleCounter(remaining), ReadingsLine(session.live[channel]),
              settled ? SettledLine : "");
    session.console.Sleep(CycleMs);
    if (session.console.EscapePressed()) return LeavePhase(session, StoppedByOperator);
    // Enter before the signal has settled is dropped here; after, it ends the wait.
    if (session.console.EnterPressed() && settled) break;
    const LinkResult read = ReadAdcValues(session, static_cast<std::uint8_t>(channel));
    if (read != LinkOk) return LeavePhase(session, read);
    Chart(session, context, ChartPhase::Settle, session.live[channel]);
    if (context.series == 0) continue;
    const bool wasSettled = tracker.Settled();
    tracker.Add(session.live[channel]);
    if (tracker.Settled() && !wasSettled && context.chart)
      session.console.ChartSettled(context.part, context.chart->Seconds());
    // Whether the reading fits the reference needs a steady reading, not an unbiased one.
    if (tracker.Steady() && !std::exchange(judged, true) &&   // asked at most once a phase
        !GoesOnAfterPlausibility(session, context, session.live[channel]))
      return LeavePhase(session, EndedByOperator);
    if (tracker.Settled() && session.grad.auto_settle == 1) break;
  }
  return LeavePhase(session, LinkOk);
}

LinkResult AccumulateReadings(Session& session, const std::string& title, const std::string& phase,
                              std::uint8_t count, std::uint32_t channel, ReadingSums& sums,
                              const PhaseContext& context) {
  sums = {};
  if (channel >= ChannelCount) return ChannelOutOfRange;
  if (count == 0) return LinkOk;
  ShowLines(session, title, phase, "Измерение 1", "");
  SetPanelVisible(session, true);
  const LiveValues& live = session.live[channel];
  std::array<double, 3> averages{};
  for (std::uint8_t i = 0; i < count; ++i) {
    const LinkResult read = ReadAdcValues(session, static_cast<std::uint8_t>(channel));
    if (read != LinkOk) return LeavePhase(session, read);
    // float += float: each sum is rounded back to single precision after every addition.
    sums.U1 += live.U1;
    sums.U2 += live.U2;
    sums.U3 += live.U3;
    const double taken = i + 1.0;
    averages = {sums.U1 / taken, sums.U2 / taken, sums.U3 / taken};
    Chart(session, context, ChartPhase::Measure, live, averages);
    ShowLines(session, title, phase, detail::MeasureCounter(i + 1, count),
              ReadingsLine(live));
    session.console.Sleep(CycleMs);
    if (session.console.EscapePressed()) return LeavePhase(session, StoppedByOperator);
  }
  if (context.chart) session.console.ChartAverages(context.part, averages);
  return LeavePhase(session, LinkOk);
}

}  // namespace detail

LinkResult SettleDelay(Session& session, const std::string& title, const std::string& phase,
                       std::uint32_t cycles, std::uint32_t channel) {
  return detail::SettleDelay(session, title, phase, cycles, channel, {});
}

LinkResult AccumulateReadings(Session& session, const std::string& title, const std::string& phase,
                              std::uint8_t count, std::uint32_t channel, ReadingSums& sums) {
  return detail::AccumulateReadings(session, title, phase, count, channel, sums, {});
}

float AverageOf(float sum, std::uint32_t count) {
  if (count == 0) return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(static_cast<double>(sum) / count);
}

LinkResult OfferCalibrationResult(Session& session, float value, const CalibrationResult& result,
                                  std::uint32_t channel) {
  if (channel >= ChannelCount) return ChannelOutOfRange;
  if (!std::isfinite(value)) {
    detail::NoteOutcome(session, run_outcome::NotComputable);
    detail::WarnNotComputable(session, result.name);
    return LinkOk;
  }
  detail::NoteResult(session, ConstantName(result.kind), value, result.min, result.max);
  if (detail::OutsideLimits(value, result.min, result.max)) {
    detail::NoteOutcome(session, run_outcome::Refused);
    detail::WarnCalibration(session, result.warningLabel + FloatToText(value) +
                                         "  и выходит за границы допустимого");
    return LinkOk;
  }
  StoreAndOffer(session, result.resultLabel + FloatToText(value) + ".  Записать в прибор сразу?",
                channel, result.kind,
                [&](ChannelRecord& record) { record.*result.field = value; });
  return LinkOk;
}

LinkResult OfferReferenceResult(Session& session, float uref, float rref, std::uint32_t channel) {
  if (channel >= ChannelCount) return ChannelOutOfRange;
  if (!std::isfinite(uref) || !std::isfinite(rref)) {
    detail::NoteOutcome(session, run_outcome::NotComputable);
    detail::WarnNotComputable(session, "Uref и Rref");
    return LinkOk;
  }
  const CalibrationSettings& grad = session.grad;
  detail::NoteResult(session, "UREF", uref, grad.uref_min, grad.uref_max);
  detail::NoteResult(session, "RREF", rref, grad.rref_min, grad.rref_max);
  if (detail::OutsideLimits(rref, grad.rref_min, grad.rref_max)) {
    detail::NoteOutcome(session, run_outcome::Refused);
    detail::WarnCalibration(session, "Rref=" + FloatToText(rref) + " и выходит за границы допустимого");
    return LinkOk;
  }
  if (detail::OutsideLimits(uref, grad.uref_min, grad.uref_max)) {
    detail::NoteOutcome(session, run_outcome::Refused);
    detail::WarnCalibration(session, "Uref=" + FloatToText(uref) + " и выходит за границы допустимого");
    return LinkOk;
  }
  session.console.RepaintWindow();
  StoreAndOffer(session,
                "В результате получили Uref=" + FloatToText(uref) + "   Rref=" + FloatToText(rref) +
                    ".   Записать в прибор сразу?",
                channel, constant_kind::UrefRref,
                [&](ChannelRecord& record) {
                  record.rref = rref;
                  record.uref = uref;
                });
  return LinkOk;
}

void StartCalibrationCommand(Session& session, LinkResult (*run)(Session&, std::uint32_t)) {
  const LinkResult result = run(session, static_cast<std::uint32_t>(session.state.CurrentChannel));
  if (result != LinkOk)
    ReportLinkResult(session.console, result);
  else
    session.console.RefreshWindow();
}

}  // namespace adccal
