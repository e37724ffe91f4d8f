#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include "base/NumberText.h"
#include "calibration/Calibration.h"
#include "calibration/RunSteps.h"
#include "channel/ChannelSettings.h"

namespace adccal {

namespace {

using detail::ChannelOutOfRange;

constexpr const char* EscapeHint = "Для прекращения нажмите ESC";
constexpr int CycleMs = 1000;

void ShowLines(Session& session, const std::string& title, const std::string& phase,
               const std::string& counter, const std::string& readings) {
  session.console.ShowCalibrationProgress({title, phase, counter, "", readings, EscapeHint});
}

void SetPanelVisible(Session& session, bool visible) {
  session.console.SetCalibrationPanelVisible(visible);
  session.console.RepaintWindow();
}

// Every way out of a phase hides the panel, so that no message box appears over it.
LinkResult LeavePhase(Session& session, LinkResult result) {
  SetPanelVisible(session, false);
  return result;
}

std::string SettleCounter(std::uint32_t remaining) {
  return FormatText("До окончания осталось циклов %u", remaining);
}

// Stores through the record field and, after Yes, writes to the instrument; a failed
// write is reported here and the stored value stays.
void StoreAndOffer(Session& session, const std::string& question, std::uint32_t channel,
                   int kind, const std::function<void(ChannelRecord&)>& store) {
  ChannelRecord& record = session.channels[channel];
  if (session.grad.wr_grad_immid != 1) {
    store(record);
    return;
  }
  const bool write = detail::Confirm(session, detail::ResultCaption, question);
  store(record);
  if (!write) return;
  const LinkResult written =
      WriteCalibrationConstant(session, kind, static_cast<std::uint8_t>(channel));
  if (written != LinkOk) ReportLinkResult(session.console, written);
}

bool OutsideLimits(float value, float min, float max) {
  // Written so that a value comparing unordered with either limit counts as outside.
  return !(value >= min && value <= max);
}

}  // namespace

namespace detail {

LinkResult MeasureAverages(Session& session, std::uint32_t channel, const Measurement& m,
                           ReadingSums& averages) {
  LinkResult r = SettleDelay(session, m.settleTitle, m.settlePhase,
                             static_cast<std::uint32_t>(m.settleCycles), channel);
  if (r != LinkOk) return r;
  ReadingSums sums;
  r = AccumulateReadings(session, m.accumulateTitle, m.accumulatePhase,
                         static_cast<std::uint8_t>(m.count), channel, sums);
  if (r != LinkOk) return r;
  const auto count = static_cast<std::uint32_t>(m.count);
  averages = {AverageOf(sums.U1, count), AverageOf(sums.U2, count), AverageOf(sums.U3, count)};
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

LinkResult SettleDelay(Session& session, const std::string& title, const std::string& phase,
                       std::uint32_t cycles, std::uint32_t channel) {
  if (channel >= ChannelCount) return ChannelOutOfRange;
  if (cycles == 0) return LinkOk;   // nothing to wait for; a countdown from 0 would never end
  ShowLines(session, title, phase, SettleCounter(cycles), "");
  SetPanelVisible(session, true);
  for (std::uint32_t remaining = cycles; remaining > 0; --remaining) {
    // Shows the reading of the cycle before: the instrument needs its time between reads.
    ShowLines(session, title, phase, SettleCounter(remaining), ReadingsLine(session.live[channel]));
    session.console.Sleep(CycleMs);
    if (session.console.EscapePressed()) return LeavePhase(session, StoppedByOperator);
    const LinkResult read = ReadAdcValues(session, static_cast<std::uint8_t>(channel));
    if (read != LinkOk) return LeavePhase(session, read);
  }
  return LeavePhase(session, LinkOk);
}

LinkResult AccumulateReadings(Session& session, const std::string& title, const std::string& phase,
                              std::uint8_t count, std::uint32_t channel, ReadingSums& sums) {
  sums = {};
  if (channel >= ChannelCount) return ChannelOutOfRange;
  if (count == 0) return LinkOk;
  ShowLines(session, title, phase, "Измерение 1", "");
  SetPanelVisible(session, true);
  const LiveValues& live = session.live[channel];
  for (std::uint8_t i = 0; i < count; ++i) {
    const LinkResult read = ReadAdcValues(session, static_cast<std::uint8_t>(channel));
    if (read != LinkOk) return LeavePhase(session, read);
    // float += float: each sum is rounded back to single precision after every reading.
    sums.U1 += live.U1;
    sums.U2 += live.U2;
    sums.U3 += live.U3;
    ShowLines(session, title, phase, FormatText("Измерение %u из %u", i + 1u, unsigned{count}),
              ReadingsLine(live));
    session.console.Sleep(CycleMs);
    if (session.console.EscapePressed()) return LeavePhase(session, StoppedByOperator);
  }
  return LeavePhase(session, LinkOk);
}

float AverageOf(float sum, std::uint32_t count) {
  if (count == 0) return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(static_cast<double>(sum) / count);
}

LinkResult OfferCalibrationResult(Session& session, float value, const CalibrationResult& result,
                                  std::uint32_t channel) {
  if (channel >= ChannelCount) return ChannelOutOfRange;
  if (!std::isfinite(value)) {
    detail::WarnNotComputable(session, result.name);
    return LinkOk;
  }
  if (OutsideLimits(value, result.min, result.max)) {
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
    detail::WarnNotComputable(session, "Uref и Rref");
    return LinkOk;
  }
  const CalibrationSettings& grad = session.grad;
  if (OutsideLimits(rref, grad.rref_min, grad.rref_max)) {
    detail::WarnCalibration(session, "Rref=" + FloatToText(rref) + " и выходит за границы допустимого");
    return LinkOk;
  }
  if (OutsideLimits(uref, grad.uref_min, grad.uref_max)) {
    detail::WarnCalibration(session, "Uref=" + FloatToText(uref) + " и выходит за границы допустимого");
    return LinkOk;
  }
  session.console.RepaintWindow();
  StoreAndOffer(session,
                "В результате получили Uref=" + FloatToText(uref) + "   Rref=" + FloatToText(rref) +
                    ".   Записать в прибор сразу?",
                channel, 1,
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
