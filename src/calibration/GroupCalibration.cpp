#include "calibration/GroupCalibration.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "base/NumberText.h"
#include "calibration/Calibration.h"
#include "calibration/Plausibility.h"
#include "calibration/RunKinds.h"
#include "calibration/RunSteps.h"
#include "calibration/Settling.h"
#include "channel/CalibrationConstants.h"
#include "channel/LiveValues.h"

namespace adccal {

namespace {

using detail::CycleMs;
using detail::EscapeHint;

std::string ChannelList(const std::vector<int>& channels) {
  std::string list;
  for (int channel : channels) list += (list.empty() ? "" : ", ") + std::to_string(channel + 1);
  return list;
}

// The group's panel: the kind's title, the phase line, the channels still in the run and
// their last readings of the series the kind averages.
class GroupView : public detail::PhaseView {
public:
  GroupView(Session& session, const RunKindFacts& kind, const std::vector<detail::PhaseMember>& members)
      : session_(session), kind_(kind), members_(members) {}
  void SettleStarted(std::uint32_t) override {}
  void SettleCycle(std::uint32_t remaining, bool settled) override {
    Show(detail::SettlePhase, detail::SettleCounter(remaining), settled ? detail::SettledLine : "");
  }
  void MeasureStarted() override {}
  void MeasureCycle(int done, int count) override {
    Show(detail::AccumulatePhase, detail::MeasureCounter(done, count), "");
  }

private:
  void Show(const std::string& phase, const std::string& counter, const std::string& settled) {
    std::vector<int> channels;
    std::string readings;
    for (const detail::PhaseMember& m : members_) {
      if (!m.InRun()) continue;
      channels.push_back(m.channel);
      if (!read_ || readings.size() >= 90) continue;
      const LiveValues& live = session_.live[static_cast<std::size_t>(m.channel)];
      const double value = kind_.series == SeriesU3 ? live.U3 : live.U1;
      readings += FormatText("%sк%d: %.5f", readings.empty() ? "" : "  ", m.channel + 1, value);
    }
    read_ = true;   // from the first cycle's reads on, the line shows them
    session_.console.ShowCalibrationProgress(
        {kind_.groupTitle, phase, counter, settled, "Каналы " + ChannelList(channels) + ". " + readings, EscapeHint});
    session_.console.SetCalibrationPanelVisible(true);
    session_.console.RepaintWindow();
  }

  Session& session_;
  const RunKindFacts& kind_;
  const std::vector<detail::PhaseMember>& members_;
  bool read_ = false;
};

bool SameReference(const std::vector<float>& values) {
  return std::all_of(values.begin(), values.end(), [&](float v) { return v == values.front(); });
}

}  // namespace

const char* GroupRunName(GroupRunKind kind) { return ConstantName(FactsOf(kind).constantKind); }

bool GroupChannelResult::AllWithin() const {
  return std::all_of(results.begin(), results.end(), [](const RecordedResult& r) { return r.within; });
}

namespace {

// Sets the session's run under way for a scope, and puts back what was there.
class RunUnderWay {
public:
  RunUnderWay(Session& session, const RunRecord& run) : session_(session), before_(std::move(session.run)) {
    session.run = run;
  }
  ~RunUnderWay() { session_.run = std::move(before_); }
  RunUnderWay(const RunUnderWay&) = delete;
  RunUnderWay& operator=(const RunUnderWay&) = delete;

private:
  Session& session_;
  std::optional<RunRecord> before_;
};

// The results of a channel that measured to the end, held to the kind's limits.
void ComputeResults(Session& session, const RunKindFacts& kind, GroupChannelResult& r, const PartAverages& averages) {
  const ChannelRecord& record = session.channels[static_cast<std::size_t>(r.channel)];
  std::array<float, 2> references{};
  for (std::size_t i = 0; i < r.record.references.size() && i < 2; ++i)
    references[i] = static_cast<float>(r.record.references[i]);
  const std::array<float, 2> values = kind.formula(references, record, averages);
  for (std::size_t i = 0; i < kind.constants.size(); ++i) {
    const Limits limits = kind.constants[i].limits(session.grad);
    r.results.push_back(detail::ResultOf(ConstantNameOf(kind.constants[i].field), values[i], limits.min, limits.max));
  }
  r.computable = std::all_of(r.results.begin(), r.results.end(),
                             [](const RecordedResult& x) { return std::isfinite(x.value); });
  r.record.results = r.results;
  if (session.recorder && r.computable) r.record.budgets = detail::RunBudgets(session, kind, r.record, record);
}

}  // namespace

GroupRunOutcome RunGroupCalibration(Session& session, GroupRunKind id, const std::vector<int>& channels,
                                    const std::vector<float>& groupReferences) {
  GroupRunOutcome out;
  out.code = detail::NoChannelLeft;
  // Inputs: the channels, the profile's counts, and one reference for all.
  if (channels.empty()) return out;
  for (int channel : channels)
    if (channel < 0 || channel >= ChannelCount) {
      out.code = ChannelOutOfRange;
      return out;
    }
  const RunKindFacts& kind = FactsOf(id);
  detail::BeginRun(session, true);
  const std::int32_t count = session.grad.*kind.count;
  const std::int32_t settle = session.grad.*kind.settle;
  if (!detail::MeasurementCountUsable(session, count, kind.countKey)) return out;
  if (!detail::SettleCountUsable(session, settle, kind.settleKey)) return out;
  std::vector<std::vector<float>> references;
  std::vector<float> firstReferences;
  const bool given = !groupReferences.empty() && static_cast<int>(groupReferences.size()) == kind.parts;
  for (int channel : channels) {
    references.push_back(given ? groupReferences : ReferencesOf(kind, session.channels[static_cast<std::size_t>(channel)]));
    firstReferences.push_back(references.back().empty() ? 0.0f : references.back().front());
  }
  // The resistors of the reference run are each channel's own; every other source is one for all.
  if (kind.parts == 1 && !SameReference(firstReferences)) {
    std::string list;
    for (std::size_t i = 0; i < channels.size(); ++i)
      list += "\nканал " + std::to_string(channels[i] + 1) + ": " + FloatToText(firstReferences[i]) + " " + kind.unit;
    detail::WarnCalibration(session, "Эталонные значения выбранных каналов различаются, а эталон на всех один:" + list +
                                         "\nГрадуировка не начата.");
    return out;
  }
  // The standards on the bench, before anything is asked or measured: Нет starts nothing.
  if (!detail::GroupStandardsFitOrAccepted(session, kind, references)) return out;

  // Members: each channel's share of the run, for the journal, and its place in the phases.
  std::vector<GroupChannelResult> results(channels.size());
  std::vector<detail::PhaseMember> members(channels.size());
  for (std::size_t i = 0; i < channels.size(); ++i) {
    GroupChannelResult& r = results[i];
    r.channel = channels[i];
    r.record = {.run = ConstantName(kind.constantKind),
                .address = session.link.NetAdrr,
                .channel = channels[i] + 1,
                .references = {references[i].begin(), references[i].end()},
                .referenceUnit = kind.unit,
                .settleCount = settle,
                .measurementCount = count,
                .started = session.recorder ? session.recorder->Now() : std::string(),
                .standards = detail::ChosenStandards(session, kind)};
    members[i] = detail::MemberOf(channels[i], &r.record, channels[i]);
  }
  const auto endAt = [&](LinkResult code) {
    out.code = code;
    for (std::size_t i = 0; i < results.size(); ++i) {
      results[i].dropCode = members[i].readFailure;
      results[i].dropErr = members[i].errByte;
      results[i].droppedByOperator = members[i].refusedAtQuestion;
    }
    out.channels = results;
    return out;
  };

  // Each part: the prompt, the settle phase, the measurement phase.
  std::optional<detail::RunTrace> trace;
  std::vector<PartAverages> averages(channels.size());
  GroupView view(session, kind, members);
  for (int part = 0; part < kind.parts; ++part) {
    std::vector<int> active;
    std::vector<float> activeReferences;
    for (std::size_t i = 0; i < members.size(); ++i)
      if (members[i].InRun()) {
        active.push_back(members[i].channel);
        activeReferences.push_back(references[i].empty() ? 0.0f : references[i][static_cast<std::size_t>(part)]);
      }
    if (!detail::Confirm(session, kind.caption, kind.groupPrompt(ChannelList(active), active, activeReferences, kind.unit))) {
      out.code = detail::NoChannelLeft;
      return out;
    }
    if (!trace) trace.emplace(session, kind.groupTitle);   // the run measures from here, a line per channel
    detail::PhaseLoop loop(session, members, &*trace, view,
                           {.part = part,
                            .series = kind.series,
                            .measurementCount = count,
                            .caption = kind.caption,
                            .groupTexts = true,
                            .dropOnErr = true,
                            // A channel's judgement follows its readings until the measurement
                            // starts: one that moves again after it was judged settled waits again.
                            .latchSettled = false,
                            .plausibility = [&](const detail::PhaseMember& m, const LiveValues& live) {
                              const std::size_t i = static_cast<std::size_t>(&m - members.data());
                              return kind.plausibility(live, references[i].empty() ? 0.0f : references[i][static_cast<std::size_t>(part)],
                                                       session.channels[static_cast<std::size_t>(m.channel)], session.grad);
                            },
                            // One source for every channel (the resistors, which differ, have none).
                            .resolution = kind.resolution && !references.empty() && !references.front().empty()
                                              ? kind.resolution(references.front()[static_cast<std::size_t>(part)], session.grad)
                                              : 0});
    LinkResult r = loop.Settle(static_cast<std::uint32_t>(settle));
    if (r == LinkOk) r = loop.Measure(count);
    if (r == StoppedByOperator) {
      // As a one-channel run stopped by ESC, each channel's run is recorded stopped.
      if (session.recorder)
        for (GroupChannelResult& result : results) {
          RunRecord record = result.record;
          session.recorder->RunStarted(record);
          record.outcome = run_outcome::Stopped;
          record.code = StoppedByOperator;
          session.recorder->RunEnded(record);
        }
      out.code = r;
      return out;
    }
    if (r != LinkOk) return endAt(r);
    for (std::size_t i = 0; i < members.size(); ++i)
      if (members[i].InRun()) averages[i][static_cast<std::size_t>(part)] = members[i].averages;
  }

  // Results: each channel still in the run, computed and held to the kind's limits.
  for (std::size_t i = 0; i < members.size(); ++i)
    if (members[i].InRun()) ComputeResults(session, kind, results[i], averages[i]);
  return endAt(LinkOk);
}

namespace {

const char* OutcomeOf(const GroupChannelResult& r) {
  if (r.droppedByOperator) return run_outcome::Ended;
  if (r.Dropped()) return run_outcome::Stopped;
  if (!r.computable) return run_outcome::NotComputable;
  if (!r.AllWithin()) return run_outcome::Refused;
  return run_outcome::Abandoned;
}

}  // namespace

LinkResult StoreGroupResults(Session& session, GroupRunKind id, const std::vector<GroupChannelResult>& chosen,
                             bool write, std::vector<GroupChannelStored>* done) {
  const RunKindFacts& kind = FactsOf(id);
  // Every chosen channel is stored and journaled with its own outcome; a failed write stops
  // no other channel. Only ESC stops the writing: the channels after it are stored unwritten.
  LinkResult first = LinkOk;
  for (const GroupChannelResult& r : chosen) {
    if (!r.Accepted()) continue;
    RunRecord record = r.record;
    if (session.recorder) session.recorder->RunStarted(record);
    ChannelRecord& channel = session.channels[static_cast<std::size_t>(r.channel)];
    for (const RecordedResult& x : r.results) StoreConstant(channel, x.constant, static_cast<float>(x.value));
    const bool writeThis = write && first != StoppedByOperator;
    LinkResult written = LinkOk;
    if (writeThis) {
      // The channel's run is the one under way while its constants are written: each write
      // carries its budget from it.
      const RunUnderWay underWay(session, record);
      written = WriteCalibrationConstant(session, kind.constantKind, static_cast<std::uint8_t>(r.channel));
    }
    record.outcome = !writeThis ? run_outcome::Stored : written == LinkOk ? run_outcome::Written : run_outcome::WriteFailed;
    record.code = write && !writeThis ? StoppedByOperator : written;
    if (session.recorder) session.recorder->RunEnded(record);
    if (done) done->push_back({r.channel, record.outcome, record.code});
    if (written != LinkOk && (first == LinkOk || written == StoppedByOperator)) first = written;
  }
  return first;
}

void RecordGroupCancelled(Session& session, const std::vector<GroupChannelResult>& channels) {
  if (!session.recorder) return;
  for (const GroupChannelResult& r : channels) {
    RunRecord record = r.record;
    session.recorder->RunStarted(record);
    record.outcome = OutcomeOf(r);
    record.code = r.dropCode;
    session.recorder->RunEnded(record);
  }
}

}  // namespace adccal
