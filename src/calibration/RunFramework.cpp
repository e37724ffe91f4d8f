#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "base/NumberText.h"
#include "calibration/Calibration.h"
#include "calibration/RunKinds.h"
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

void SetPanelVisible(Session& session, bool visible) {
  session.console.SetCalibrationPanelVisible(visible);
  session.console.RepaintWindow();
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
  // Kept without a recorder too: the chart is told how the run ended.
  recorded_ = true;
  run.address = session.link.NetAdrr;
  run.channel = static_cast<int>(channel) + 1;
  run.outcome = run_outcome::Running;
  session.run = std::move(run);
  if (session.recorder) session.recorder->RunStarted(*session.run);
}

RunTrace::RunTrace(Session& session, const std::string& title)
    : session_(session), startMs_(session.clock.MonotonicMs()) {
  session.console.ChartBegin(title, true);
}

RunTrace::~RunTrace() {
  if (!recorded_ || !session_.run) {
    session_.console.ChartEnded({});
    return;
  }
  if (session_.run->outcome == run_outcome::Running) session_.run->outcome = run_outcome::Abandoned;
  if (session_.recorder) session_.recorder->RunEnded(*session_.run);
  if (!session_.run->results.empty()) session_.console.ChartConstants(*session_.run);
  session_.console.ChartEnded(session_.run->outcome);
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
                           const RunTrace& trace, ReadingSums& averages) {
  std::vector<PhaseMember> members{MemberOf(static_cast<int>(channel), Recorded(session))};
  OneChannelView view(session, channel, m.settleTitle, m.settlePhase, m.accumulateTitle, m.accumulatePhase);
  PhaseLoop loop(session, members, &trace, view,
                 {.part = m.part,
                  .series = m.series,
                  .measurementCount = m.count,
                  .caption = m.caption,
                  .plausibility = [&](const PhaseMember&, const LiveValues& live) { return m.plausibility(live); },
                  .resolution = m.resolution});
  LinkResult r = loop.Settle(static_cast<std::uint32_t>(m.settleCycles));
  if (r == LinkOk) r = loop.Measure(m.count);
  if (r == NoChannelLeft) r = EndedByOperator;   // a one-channel run drops no channel for ERR
  if (r != LinkOk) {
    NoteOutcome(session, r == EndedByOperator ? run_outcome::Ended : run_outcome::Stopped,
                r == EndedByOperator ? LinkOk : r);
    return r;
  }
  const std::array<float, 3>& a = members.front().averages;
  averages = {a[0], a[1], a[2]};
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

PhaseLoop::PhaseLoop(Session& session, std::vector<PhaseMember>& members, const RunTrace* trace, PhaseView& view,
                     PhaseSetup setup)
    : session_(session), members_(members), trace_(trace), view_(view), setup_(std::move(setup)) {}

std::vector<PhaseMember*> PhaseLoop::InRun() {
  std::vector<PhaseMember*> in;
  for (PhaseMember& m : members_)
    if (m.InRun()) in.push_back(&m);
  return in;
}

bool PhaseLoop::AllSettled() const {
  bool any = false;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (!members_[i].InRun()) continue;
    if (!settled_[i]) return false;
    any = true;
  }
  return any;
}

// Reads every channel still in the run, in the members' order, and gives each reading to the
// chart and the record; a failed read (or, for a group, a reading with ERR) drops the channel.
template <typename Use>
void PhaseLoop::ReadAll(Use use) {
  const std::int64_t start = session_.clock.MonotonicMs();
  for (std::size_t i = 0; i < members_.size(); ++i) {
    PhaseMember& m = members_[i];
    if (!m.InRun()) continue;
    const LinkResult read = ReadAdcValues(session_, static_cast<std::uint8_t>(m.channel));
    if (read != LinkOk) {
      m.readFailure = lastFailure_ = read;
      continue;
    }
    const LiveValues& live = session_.live[static_cast<std::size_t>(m.channel)];
    if (setup_.dropOnErr && live.ERR != 0) {
      m.errByte = live.ERR;
      lastFailure_ = NoChannelLeft;
      continue;
    }
    use(i, live);
  }
  readMs_ = session_.clock.MonotonicMs() - start;
}

// The settled readings that do not fit the reference asked for are put to the operator, with
// the panel out of the way: Да goes on with every channel, Нет drops those that look wrong.
// True when a channel is left.
bool PhaseLoop::GoesOnAfterPlausibility() {
  if (!setup_.plausibility) return true;
  std::vector<PhaseMember*> wrong;
  std::vector<PlausibilityCheck> checks;
  for (PhaseMember* m : InRun()) {
    PlausibilityCheck check = setup_.plausibility(*m, session_.live[static_cast<std::size_t>(m->channel)]);
    if (check.plausible) continue;
    wrong.push_back(m);
    checks.push_back(std::move(check));
  }
  if (wrong.empty()) return true;
  std::vector<int> channels;
  for (const PhaseMember* m : wrong) channels.push_back(m->channel);
  std::vector<std::string> findings;
  for (const PlausibilityCheck& c : checks) findings.push_back(c.finding);
  const std::string question =
      setup_.groupTexts ? GroupPlausibilityQuestion(channels, findings) : checks.front().question;
  SetPanelVisible(session_, false);
  // Enter must not carry a run wired to the wrong reference on: Нет is the default.
  const bool goOn = session_.console.Ask({setup_.caption, question, Buttons::YesNo, Icon::Warning,
                                          Answer::No}) == Answer::Yes;
  if (!goOn)
    for (PhaseMember* m : wrong) m->refusedAtQuestion = true;
  if (InRun().empty()) {
    // The box is gone and the panel with it: the status line keeps why nothing happened.
    session_.console.ShowStatus(setup_.groupTexts
                                    ? "Градуировка группы прекращена: показания не соответствуют подключенному "
                                      "эталону. Ничего не сохранено."
                                    : "Градуировка прекращена: показания не соответствуют подключенному эталону. "
                                      "Ничего не сохранено.");
    return false;
  }
  SetPanelVisible(session_, true);
  return true;
}

LinkResult PhaseLoop::Leave(LinkResult result) {
  SetPanelVisible(session_, false);
  return result;
}

// What may be left of the approach in each member's measurement, for its budget: none when the
// profile's count ran out with the signal judged settled (it had the whole count to settle
// further); else the detector's estimate at the last reading (NaN: it could not tell).
void PhaseLoop::NoteSettleLeft(const std::vector<SettleTracker>* trackers, bool ranOut) {
  constexpr double Unknown = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = 0; i < members_.size(); ++i) {
    RunRecord* record = members_[i].record;
    if (!record) continue;
    std::array<double, 3>& left = record->settleLeft[setup_.part == 1 ? 1 : 0];
    if (!trackers || setup_.series == 0)
      left = {Unknown, Unknown, Unknown};
    else if (ranOut && settled_[i])
      left = {0, 0, 0};
    else
      left = (*trackers)[i].LeftOfApproach();
  }
}

namespace {

std::string EndedText(const std::string& phase, LinkResult how) {
  if (how == StoppedByOperator) return phase + ": прервано оператором (ESC)";
  if (how == NoChannelLeft) return phase + ": прервано, показания с ошибкой (ERR)";
  return phase + ": прервано, ошибка обмена (ERR " + std::to_string(how) + ")";
}

}  // namespace

std::string SettleEndedText(LinkResult how) { return EndedText("Установление", how); }
std::string MeasurementEndedText(LinkResult how) { return EndedText("Измерение", how); }

void PhaseLoop::TellJudgement(const std::string& text) {
  told_ = text;
  session_.console.ChartJudgement(text);
}

LinkResult PhaseLoop::LeaveMeasurement(LinkResult how) {
  if (trace_) session_.console.ChartJudgement((told_.empty() ? "" : told_ + "\n") + MeasurementEndedText(how));
  return Leave(how);
}

namespace {

// The earlier runs a bench's model is learnt from.
constexpr std::size_t ModelRuns = 5;

// What the earlier runs of a member's kind on its channel show of the bench: a model per
// series the run averages, each from the readings of the same part (settle and measurement
// phases together, a cycle apart).
std::vector<BenchModel> LearnBench(Session& session, const PhaseMember& m, int part, unsigned series) {
  if (!session.recorder || !m.record || series == 0) return {};
  // The run under way is in the journal already, without readings yet: one more is asked for.
  const std::vector<RunRecord> runs =
      session.recorder->EarlierRuns(m.record->run, m.record->address, m.record->channel, ModelRuns + 1);
  std::vector<std::vector<EarlierPhase>> seriesPhases;
  for (std::size_t index = 0; index < 3; ++index) {
    if (!(series & (1u << index))) continue;
    std::vector<EarlierPhase>& phases = seriesPhases.emplace_back();
    for (const RunRecord& run : runs) {
      EarlierPhase phase{run.started, {}};
      for (const RecordedReading& r : run.readings)
        if (r.part == part) phase.readings.push_back(r.values[index]);
      if (!phase.readings.empty()) phases.push_back(std::move(phase));
      if (phases.size() == ModelRuns) break;
    }
  }
  // One wiring moves every series: those the earlier changes hardly moved take the shape of
  // the one that showed it best (their readings must still agree with it).
  return FitChannelModels(seriesPhases);
}

}  // namespace

LinkResult PhaseLoop::Settle(std::uint32_t cycles) {
  if (cycles == 0) {   // nothing to wait for; a countdown from 0 would never end
    NoteSettleLeft(nullptr, false);
    return LinkOk;
  }
  view_.SettleStarted(cycles);
  std::vector<SettleTracker> trackers(members_.size(),
                                      SettleTracker(setup_.series, setup_.measurementCount, setup_.resolution));
  std::vector<std::vector<BenchModel>> models;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    models.push_back(LearnBench(session_, members_[i], setup_.part, setup_.series));
    trackers[i].SetBenchModels(models.back());
  }
  // The chart says on what the judgement rested when the phase ended.
  const auto tellJudgement = [&] {
    if (!trace_ || setup_.series == 0) return;
    SettleBasis basis = SettleBasis::Model;
    const BenchModel* model = nullptr;
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (!members_[i].InRun()) continue;
      const SettleBasis b = trackers[i].Basis();
      if (b == SettleBasis::ReadingsNotModel || (b == SettleBasis::Readings && basis == SettleBasis::Model)) basis = b;
      for (const BenchModel& bm : models[i])
        if (bm.known && !model) model = &bm;
    }
    if (basis == SettleBasis::Model && !model) basis = SettleBasis::Readings;
    TellJudgement(JudgementText(model ? *model : BenchModel{}, basis));
  };
  // A phase that ESC or a failure ends has no judgement to tell: the chart says how it ended
  // where that would have stood.
  const auto leaveEarly = [&](LinkResult how) {
    if (trace_) TellJudgement(SettleEndedText(how));
    return Leave(how);
  };
  settled_.assign(members_.size(), false);
  std::vector<bool> steady(members_.size(), false);
  bool judged = false;
  bool ranOut = true;
  session_.console.EnterPressed();   // an Enter from before the phase continues nothing
  for (std::uint32_t remaining = cycles; remaining > 0; --remaining) {
    const bool settled = AllSettled();
    view_.SettleCycle(remaining, settled);
    // A cycle is a second from read to read: the reads of the last cycle took part of it, so
    // the wait is what is left (none when twelve channels at a slow speed take longer).
    session_.console.Sleep(std::max(0, CycleMs - static_cast<int>(readMs_)));
    if (session_.console.EscapePressed()) return leaveEarly(StoppedByOperator);
    // Enter before the signal has settled is dropped here; after, it ends the wait.
    if (session_.console.EnterPressed() && settled) {
      ranOut = false;
      break;
    }
    ReadAll([&](std::size_t i, const LiveValues& live) {
      Chart(i, ChartPhase::Settle, live);
      if (setup_.series == 0) return;
      trackers[i].Add(live);
      // Whether the channel counts as settled: asked of its tracker here and nowhere else.
      settled_[i] = (setup_.latchSettled && settled_[i]) || trackers[i].Settled();
      steady[i] = trackers[i].Steady();
    });
    if (InRun().empty()) return leaveEarly(lastFailure_);
    // Whether the readings fit the reference needs steady readings, not unbiased ones: a noisy
    // bench may not show itself settled before the count, and the question must come early.
    bool allSteady = setup_.series != 0;
    for (std::size_t i = 0; i < members_.size(); ++i)
      if (members_[i].InRun() && !steady[i]) allSteady = false;
    if (allSteady && !std::exchange(judged, true) && !GoesOnAfterPlausibility())   // asked at most once a phase
      return Leave(NoChannelLeft);
    if (!AllSettled()) continue;
    if (!settled && trace_) session_.console.ChartSettled(setup_.part, trace_->Seconds());
    if (session_.grad.auto_settle == 1) {
      ranOut = false;
      break;
    }
  }
  tellJudgement();
  NoteSettleLeft(&trackers, ranOut);
  return Leave(LinkOk);
}

LinkResult PhaseLoop::Measure(int count) {
  if (count <= 0) return LinkOk;
  view_.MeasureStarted();
  for (PhaseMember& m : members_) m.sums = {};
  std::array<double, 3> running{};
  for (int i = 0; i < count; ++i) {
    ReadAll([&](std::size_t index, const LiveValues& live) {
      ReadingSums& s = members_[index].sums;
      // float += float: each sum is rounded back to single precision after every addition.
      s.U1 += live.U1;
      s.U2 += live.U2;
      s.U3 += live.U3;
      const double taken = i + 1.0;
      running = {s.U1 / taken, s.U2 / taken, s.U3 / taken};
      Chart(index, ChartPhase::Measure, live, running);
    });
    if (InRun().empty()) return LeaveMeasurement(lastFailure_);
    view_.MeasureCycle(i + 1, count);
    session_.console.Sleep(std::max(0, CycleMs - static_cast<int>(readMs_)));
    if (session_.console.EscapePressed()) return LeaveMeasurement(StoppedByOperator);
  }
  const auto n = static_cast<std::uint32_t>(count);
  for (PhaseMember& m : members_) {
    if (!m.InRun()) continue;
    m.averages = {AverageOf(m.sums.U1, n), AverageOf(m.sums.U2, n), AverageOf(m.sums.U3, n)};
    if (m.record)
      m.record->averages.push_back(
          AverageRecord(m.record->readings, setup_.part, {m.averages[0], m.averages[1], m.averages[2]}));
  }
  // The chart's averages line is the run's one; a group's channels each have their own record.
  if (trace_ && members_.size() == 1 && !setup_.groupTexts) session_.console.ChartAverages(setup_.part, running);
  return Leave(LinkOk);
}

void PhaseLoop::Chart(std::size_t index, ChartPhase phase, const LiveValues& live,
                      const std::array<double, 3>& averages) {
  if (!trace_) return;
  PhaseMember& m = members_[index];
  const double seconds = trace_->Seconds();
  session_.console.ChartAdd({phase, setup_.part, seconds, Values(live), averages, m.chartChannel});
  if (m.record) m.record->readings.push_back({setup_.part, phase == ChartPhase::Measure, seconds, Values(live)});
}

std::string GroupPlausibilityQuestion(const std::vector<int>& channels, const std::vector<std::string>& findings) {
  std::string list, details;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    list += (list.empty() ? "" : ", ") + std::to_string(channels[i] + 1);
    details += "\nКанал " + std::to_string(channels[i] + 1) + ": " + findings[i] + ".";
  }
  if (channels.size() == 1)
    return "Показания канала " + list + " не соответствуют подключенному эталону." + details +
           "\nПроверьте подключение.\n\nПродолжить градуировку с этим каналом? Нет: канал " + list +
           " исключается, остальные продолжают.";
  return "Показания каналов " + list + " не соответствуют подключенному эталону." + details +
         "\nПроверьте подключение.\n\nПродолжить градуировку с этими каналами? Нет: каналы " + list +
         " исключаются, остальные продолжают.";
}

OneChannelView::OneChannelView(Session& session, std::uint32_t channel, std::string settleTitle,
                               std::string settlePhase, std::string title, std::string accumulatePhase)
    : session_(session),
      channel_(channel),
      settleTitle_(std::move(settleTitle)),
      settlePhase_(std::move(settlePhase)),
      title_(std::move(title)),
      accumulatePhase_(std::move(accumulatePhase)) {}

void OneChannelView::SettleStarted(std::uint32_t cycles) {
  ShowLines(session_, settleTitle_, settlePhase_, SettleCounter(cycles), "");
  SetPanelVisible(session_, true);
}

void OneChannelView::SettleCycle(std::uint32_t remaining, bool settled) {
  // Shows the reading of the cycle before: the instrument needs its time between reads.
  ShowLines(session_, settleTitle_, settlePhase_, SettleCounter(remaining), ReadingsLine(session_.live[channel_]),
            settled ? SettledLine : "");
}

void OneChannelView::MeasureStarted() {
  ShowLines(session_, title_, accumulatePhase_, "Измерение 1", "");
  SetPanelVisible(session_, true);
}

void OneChannelView::MeasureCycle(int done, int count) {
  ShowLines(session_, title_, accumulatePhase_, MeasureCounter(done, count), ReadingsLine(session_.live[channel_]));
}

}  // namespace detail

LinkResult SettleDelay(Session& session, const std::string& title, const std::string& phase,
                       std::uint32_t cycles, std::uint32_t channel) {
  if (channel >= ChannelCount) return ChannelOutOfRange;
  std::vector<detail::PhaseMember> members{detail::MemberOf(static_cast<int>(channel))};
  detail::OneChannelView view(session, channel, title, phase, title, phase);
  return detail::PhaseLoop(session, members, nullptr, view, {}).Settle(cycles);
}

LinkResult AccumulateReadings(Session& session, const std::string& title, const std::string& phase,
                              std::uint8_t count, std::uint32_t channel, ReadingSums& sums) {
  sums = {};
  if (channel >= ChannelCount) return ChannelOutOfRange;
  std::vector<detail::PhaseMember> members{detail::MemberOf(static_cast<int>(channel))};
  detail::OneChannelView view(session, channel, title, phase, title, phase);
  const LinkResult r = detail::PhaseLoop(session, members, nullptr, view, {}).Measure(count);
  if (r == LinkOk) sums = members.front().sums;
  return r;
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
  const RunKindFacts& kind = FactsOf(RunKind::UrefRref);
  if (!std::isfinite(uref) || !std::isfinite(rref)) {
    detail::NoteOutcome(session, run_outcome::NotComputable);
    detail::WarnNotComputable(session, kind.constantsName);
    return LinkOk;
  }
  const float values[] = {uref, rref};
  std::array<Limits, 2> limits{};
  for (std::size_t i = 0; i < 2; ++i) {
    limits[i] = kind.constants[i].limits(session.grad);
    detail::NoteResult(session, ConstantNameOf(kind.constants[i].field), values[i], limits[i].min, limits[i].max);
  }
  for (std::size_t i = 2; i-- > 0;)   // RREF first: UREF is computed from it
    if (detail::OutsideLimits(values[i], limits[i].min, limits[i].max)) {
      detail::NoteOutcome(session, run_outcome::Refused);
      detail::WarnCalibration(session, kind.constants[i].warningLabel + FloatToText(values[i]) + kind.outsideTail);
      return LinkOk;
    }
  session.console.RepaintWindow();
  StoreAndOffer(session,
                kind.constants[0].resultLabel + FloatToText(uref) + kind.constants[1].resultLabel + FloatToText(rref) +
                    kind.questionTail,
                channel, kind.constantKind,
                [&](ChannelRecord& record) {
                  record.*kind.constants[0].field = uref;
                  record.*kind.constants[1].field = rref;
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
