#include "calibration/GroupCalibration.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "base/NumberText.h"
#include "calibration/Calibration.h"
#include "calibration/Plausibility.h"
#include "calibration/RunSteps.h"
#include "calibration/Settling.h"
#include "channel/CalibrationConstants.h"
#include "channel/LiveValues.h"

namespace adccal {

namespace {

using detail::CycleMs;
using detail::EscapeHint;

using Count = std::int32_t CalibrationSettings::*;

struct Kind {
  const char* caption;
  const char* title;
  int constantKind;
  unsigned series;
  const char* unit;
  // The profile's counts for the kind, as the one-channel run takes them, and their keys.
  Count count;
  const char* countKey;
  Count settle;
  const char* settleKey;
};

Kind KindOf(GroupRunKind kind) {
  switch (kind) {
    case GroupRunKind::UrefRref:
      return {"Градуировка параметров Uref и Rref", "Идет градуировка группы каналов по UREF RREF.",
              constant_kind::UrefRref, SeriesU1 | SeriesU2, "Ом", &CalibrationSettings::usr_ref, "usr_ref",
              &CalibrationSettings::del_ref, "del_ref"};
    case GroupRunKind::Ki05:
      return {"Градуировка параметра Ki 0-5 мА", "Идет градуировка группы каналов по Ki 0-5 mA.",
              constant_kind::Ki05, SeriesU3, "mA", &CalibrationSettings::usr_ki, "usr_ki", &CalibrationSettings::del_ki,
              "del_ki"};
    case GroupRunKind::Ki020:
      return {"Градуировка параметра Ki 0-20 мА", "Идет градуировка группы каналов по Ki 0-20 mA.",
              constant_kind::Ki020, SeriesU3, "mA", &CalibrationSettings::usr_ki, "usr_ki", &CalibrationSettings::del_ki,
              "del_ki"};
    case GroupRunKind::Ku:
      return {"Градуировка параметра Ku 0-100 mV", "Идет градуировка группы каналов по Ku 0-100 mV.",
              constant_kind::Ku, SeriesU1, "mV", &CalibrationSettings::usr_ku, "usr_ku", &CalibrationSettings::del_ku,
              "del_ku"};
    case GroupRunKind::Rl:
      return {"Градуировка параметра Rl Om", "Идет градуировка группы каналов по Rl Om.", constant_kind::Lin,
              SeriesU1 | SeriesU2, "", &CalibrationSettings::usr_ku, "usr_ku", &CalibrationSettings::del_ki, "del_ki"};
  }
  return {};
}

// One channel while the run goes on.
struct Member {
  GroupChannelResult result;
  std::vector<ReadingSums> sums;   // per part
};

std::string ChannelList(const std::vector<int>& channels) {
  std::string list;
  for (int channel : channels) list += (list.empty() ? "" : ", ") + std::to_string(channel + 1);
  return list;
}

std::vector<int> ChannelsOf(const std::vector<Member*>& members) {
  std::vector<int> channels;
  for (const Member* m : members) channels.push_back(m->result.channel);
  return channels;
}

class GroupPhase {
public:
  GroupPhase(Session& session, const Kind& kind, std::vector<Member>& members, int part, std::int64_t startMs)
      : session_(session), kind_(kind), members_(members), part_(part), startMs_(startMs) {}

  std::function<PlausibilityCheck(const Member&, const LiveValues&)> plausibility;

  // 0, 20 (ESC), or the code of the last failure when no channel is left.
  LinkResult Settle(std::uint32_t cycles, int measurementCount) {
    if (cycles == 0) return LinkOk;
    std::vector<SettleTracker> trackers(members_.size(), SettleTracker(kind_.series, measurementCount));
    // A channel the detector has once found settled stays so, as a one-channel run moves on
    // at that moment: twelve noisy channels are seldom judged settled at the same reading.
    settledOnce_.assign(members_.size(), false);
    bool judged = false;
    session_.console.EnterPressed();   // an Enter from before the phase continues nothing
    for (std::uint32_t remaining = cycles; remaining > 0; --remaining) {
      const bool settled = AllSettled();
      Show(detail::SettlePhase, detail::SettleCounter(remaining),
           settled ? detail::SettledLine : "");
      session_.console.Sleep(std::max(0, CycleMs - static_cast<int>(readMs_)));
      if (session_.console.EscapePressed()) return Leave(StoppedByOperator);
      if (session_.console.EnterPressed() && settled) break;
      ReadAll(false, [&](std::size_t i, const LiveValues& live) {
        trackers[i].Add(live);
        if (trackers[i].Settled()) settledOnce_[i] = true;
      });
      if (Active().empty()) return Leave(lastFailure_);
      if (!AllSettled()) continue;
      if (!std::exchange(judged, true)) JudgePlausibility();
      if (Active().empty()) return Leave(detail::EndedByOperator);   // the operator dropped them all
      if (session_.grad.auto_settle == 1) break;
    }
    return Leave(LinkOk);
  }

  LinkResult Measure(int count) {
    for (Member& m : members_) m.sums[static_cast<std::size_t>(part_)] = {};
    for (int i = 0; i < count; ++i) {
      ReadAll(true, [&](std::size_t index, const LiveValues& live) {
        ReadingSums& s = members_[index].sums[static_cast<std::size_t>(part_)];
        // float += float, as the one-channel run sums.
        s.U1 += live.U1;
        s.U2 += live.U2;
        s.U3 += live.U3;
      });
      if (Active().empty()) return Leave(lastFailure_);
      Show(detail::AccumulatePhase, detail::MeasureCounter(i + 1, count), "");
      session_.console.Sleep(std::max(0, CycleMs - static_cast<int>(readMs_)));
      if (session_.console.EscapePressed()) return Leave(StoppedByOperator);
    }
    return Leave(LinkOk);
  }

private:
  std::vector<Member*> Active() {
    std::vector<Member*> active;
    for (Member& m : members_)
      if (!m.result.Dropped()) active.push_back(&m);
    return active;
  }

  bool AllSettled() const {
    bool any = false;
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (members_[i].result.Dropped()) continue;
      if (!settledOnce_[i]) return false;
      any = true;
    }
    return any;
  }

  // Reads every channel still in the run; a failed read or a reading with ERR drops it.
  template <typename Use>
  void ReadAll(bool measuring, Use use) {
    const std::int64_t start = session_.clock.MonotonicMs();
    const double seconds = static_cast<double>(start - startMs_) / 1000.0;
    for (std::size_t i = 0; i < members_.size(); ++i) {
      GroupChannelResult& r = members_[i].result;
      if (r.Dropped()) continue;
      const LinkResult read = ReadAdcValues(session_, static_cast<std::uint8_t>(r.channel));
      const LiveValues& live = session_.live[static_cast<std::size_t>(r.channel)];
      if (read != LinkOk) {
        r.dropCode = lastFailure_ = read;
        continue;
      }
      if (live.ERR != 0) {
        r.dropErr = live.ERR;
        lastFailure_ = detail::EndedByOperator;
        continue;
      }
      r.record.readings.push_back({part_, measuring, seconds, {live.U1, live.U2, live.U3}});
      session_.console.ChartAdd({measuring ? ChartPhase::Measure : ChartPhase::Settle, part_, seconds,
                                 {live.U1, live.U2, live.U3}, {}, r.channel});
      use(i, live);
    }
    readMs_ = session_.clock.MonotonicMs() - start;
    lastReadLine_.clear();
    for (Member* m : Active()) {
      const LiveValues& live = session_.live[static_cast<std::size_t>(m->result.channel)];
      const double value = kind_.series == SeriesU3 ? live.U3 : live.U1;
      if (lastReadLine_.size() < 90)
        lastReadLine_ += FormatText("%sк%d: %.5f", lastReadLine_.empty() ? "" : "  ", m->result.channel + 1, value);
    }
  }

  // The settled readings that do not fit the reference are put to the operator at once:
  // Да drops those channels, Нет keeps them.
  void JudgePlausibility() {
    if (!plausibility) return;
    std::vector<Member*> wrong;
    std::string details;
    for (Member* m : Active()) {
      const PlausibilityCheck check = plausibility(*m, session_.live[static_cast<std::size_t>(m->result.channel)]);
      if (check.plausible) continue;
      wrong.push_back(m);
      details += "\nКанал " + std::to_string(m->result.channel + 1) + ": " + check.finding + ".";
    }
    if (wrong.empty()) return;
    session_.console.SetCalibrationPanelVisible(false);
    const std::string question = "Показания каналов " + ChannelList(ChannelsOf(wrong)) +
                                 " не соответствуют подключенному эталону." + details +
                                 "\nПроверьте подключение.\n\nИсключить эти каналы из градуировки?";
    const bool drop = detail::Confirm(session_, kind_.caption, question);
    if (drop)
      for (Member* m : wrong) m->result.droppedByOperator = true;
    session_.console.SetCalibrationPanelVisible(true);
  }

  void Show(const std::string& phase, const std::string& counter, const std::string& settled) {
    session_.console.ShowCalibrationProgress({kind_.title, phase, counter, settled,
                                              "Каналы " + ChannelList(ChannelsOf(Active())) + ". " + lastReadLine_,
                                              EscapeHint});
    session_.console.SetCalibrationPanelVisible(true);
    session_.console.RepaintWindow();
  }

  LinkResult Leave(LinkResult result) {
    session_.console.SetCalibrationPanelVisible(false);
    session_.console.RepaintWindow();
    return result;
  }

  Session& session_;
  const Kind& kind_;
  std::vector<Member>& members_;
  int part_;
  std::int64_t startMs_;
  std::int64_t readMs_ = 0;   // what the last cycle's reads took
  std::vector<bool> settledOnce_;
  LinkResult lastFailure_ = detail::EndedByOperator;
  std::string lastReadLine_;
};

bool SameReference(const std::vector<float>& values) {
  return std::all_of(values.begin(), values.end(), [&](float v) { return v == values.front(); });
}

void Average(Member& m, int part, int count) {
  const ReadingSums& s = m.sums[static_cast<std::size_t>(part)];
  const auto n = static_cast<std::uint32_t>(count);
  m.result.record.averages.push_back(
      detail::AverageRecord(m.result.record.readings, part, {AverageOf(s.U1, n), AverageOf(s.U2, n), AverageOf(s.U3, n)}));
}

void AddResult(GroupChannelResult& r, const char* constant, float value, float min, float max) {
  r.results.push_back(detail::ResultOf(constant, value, min, max));
}

}  // namespace

const char* GroupRunName(GroupRunKind kind) { return ConstantName(KindOf(kind).constantKind); }

bool GroupChannelResult::AllWithin() const {
  return std::all_of(results.begin(), results.end(), [](const RecordedResult& r) { return r.within; });
}

GroupRunOutcome RunGroupCalibration(Session& session, GroupRunKind kindId, const std::vector<int>& channels) {
  GroupRunOutcome out;
  out.code = detail::EndedByOperator;
  if (channels.empty()) return out;
  for (int channel : channels)
    if (channel < 0 || channel >= ChannelCount) {
      out.code = ChannelOutOfRange;
      return out;
    }
  const Kind kind = KindOf(kindId);
  detail::BeginRun(session, true);
  const CalibrationSettings& grad = session.grad;
  const bool reference = kindId == GroupRunKind::UrefRref;
  const std::int32_t count = grad.*kind.count;
  const std::int32_t settle = grad.*kind.settle;
  if (!detail::MeasurementCountUsable(session, count, kind.countKey)) return out;
  if (!detail::SettleCountUsable(session, settle, kind.settleKey)) return out;

  // The reference each channel is to see, per part.
  auto referenceOf = [&](int channel, int part) -> float {
    const ChannelRecord& r = session.channels[static_cast<std::size_t>(channel)];
    switch (kindId) {
      case GroupRunKind::UrefRref: return part == 0 ? r.set_ra : r.set_rb;
      case GroupRunKind::Ki05: return r.set_ki05;
      case GroupRunKind::Ki020: return r.set_ki020;
      case GroupRunKind::Ku: return r.set_ku;
      case GroupRunKind::Rl: return 0;
    }
    return 0;
  };
  std::vector<float> firstReferences;
  for (int channel : channels) firstReferences.push_back(referenceOf(channel, 0));
  if (!reference && !SameReference(firstReferences)) {
    std::string list;
    for (std::size_t i = 0; i < channels.size(); ++i)
      list += "\nканал " + std::to_string(channels[i] + 1) + ": " + FloatToText(firstReferences[i]) + " " + kind.unit;
    detail::WarnCalibration(session, "Эталонные значения выбранных каналов различаются, а эталон на всех один:" + list +
                                         "\nГрадуировка не начата.");
    return out;
  }

  std::vector<Member> members(channels.size());
  for (std::size_t i = 0; i < channels.size(); ++i) {
    GroupChannelResult& r = members[i].result;
    r.channel = channels[i];
    members[i].sums.resize(reference ? 2 : 1);
    r.record.run = ConstantName(kind.constantKind);
    r.record.address = session.link.NetAdrr;
    r.record.channel = channels[i] + 1;
    r.record.referenceUnit = kind.unit;
    r.record.settleCount = settle;
    r.record.measurementCount = count;
    if (kindId != GroupRunKind::Rl) r.record.references.push_back(referenceOf(channels[i], 0));
    if (reference) r.record.references.push_back(referenceOf(channels[i], 1));
  }

  std::int64_t startMs = 0;
  const int parts = reference ? 2 : 1;
  for (int part = 0; part < parts; ++part) {
    std::vector<int> active;
    for (const Member& m : members)
      if (!m.result.Dropped()) active.push_back(m.result.channel);
    std::string prompt;
    switch (kindId) {
      case GroupRunKind::UrefRref:
        prompt = "Подключите ко входам каналов резисторы:";
        for (int channel : active)
          prompt += "\nканал " + std::to_string(channel + 1) + ": " + FloatToText(referenceOf(channel, part)) + "  Ом";
        break;
      case GroupRunKind::Ki05:
      case GroupRunKind::Ki020:
        prompt = "Подключите ко входам каналов " + ChannelList(active) + " ток " + FloatToText(firstReferences[0]) + "  mA";
        break;
      case GroupRunKind::Ku:
        prompt = "Подключите ко входам каналов " + ChannelList(active) + " напряжение " +
                 FloatToText(firstReferences[0]) + "  mV";
        break;
      case GroupRunKind::Rl:
        prompt = "На дальнем конце линий датчиков ТС каналов " + ChannelList(active) + " замкните накоротко оба провода";
        break;
    }
    if (!detail::Confirm(session, kind.caption, prompt)) return out;
    if (part == 0) {   // the run measures from here, one line per channel on the chart
      startMs = session.clock.MonotonicMs();
      session.console.ChartBegin(kind.title, true);
    }

    GroupPhase phase(session, kind, members, part, startMs);
    phase.plausibility = [&](const Member& m, const LiveValues& live) {
      const ChannelRecord& record = session.channels[static_cast<std::size_t>(m.result.channel)];
      switch (kindId) {
        case GroupRunKind::UrefRref: return CheckResistorReading(live, referenceOf(m.result.channel, part), grad);
        case GroupRunKind::Ki05: return CheckCurrentReading(live, record.set_ki05, grad.ki05_min, grad.ki05_max);
        case GroupRunKind::Ki020: return CheckCurrentReading(live, record.set_ki020, grad.ki020_min, grad.ki020_max);
        case GroupRunKind::Ku: return CheckVoltageReading(live, record.set_ku, grad);
        case GroupRunKind::Rl: return CheckShortedLineReading(live, record.uref, record.rref);
      }
      return PlausibilityCheck{};
    };
    LinkResult r = phase.Settle(static_cast<std::uint32_t>(settle), count);
    if (r == LinkOk) r = phase.Measure(count);
    if (r != LinkOk) {
      out.code = r;
      if (r != StoppedByOperator)
        for (Member& m : members) out.channels.push_back(m.result);
      return out;
    }
    for (Member& m : members)
      if (!m.result.Dropped()) Average(m, part, count);
  }

  for (Member& m : members) {
    GroupChannelResult& r = m.result;
    if (!r.Dropped()) {
      const ChannelRecord& record = session.channels[static_cast<std::size_t>(r.channel)];
      const auto avg = [&](int part, int series) {
        return static_cast<float>(r.record.averages[static_cast<std::size_t>(part)].averages[static_cast<std::size_t>(series)]);
      };
      switch (kindId) {
        case GroupRunKind::UrefRref: {
          const float ra = record.set_ra, rb = record.set_rb;
          const float rref = ComputeRref(ra, rb, avg(0, 0), avg(0, 1), avg(1, 0), avg(1, 1));
          const float uref = ComputeUref(ra, rref, avg(0, 0), avg(0, 1));
          AddResult(r, "UREF", uref, grad.uref_min, grad.uref_max);
          AddResult(r, "RREF", rref, grad.rref_min, grad.rref_max);
          break;
        }
        case GroupRunKind::Ki05: AddResult(r, "KI05", ComputeKi(record.set_ki05, avg(0, 2)), grad.ki05_min, grad.ki05_max); break;
        case GroupRunKind::Ki020:
          AddResult(r, "KI020", ComputeKi(record.set_ki020, avg(0, 2)), grad.ki020_min, grad.ki020_max);
          break;
        case GroupRunKind::Ku: AddResult(r, "KU", ComputeKu(record.set_ku, avg(0, 0)), grad.ku_min, grad.ku_max); break;
        case GroupRunKind::Rl:
          AddResult(r, "RL", ComputeRl(record.uref, record.rref, avg(0, 0), avg(0, 1)),
                    -std::numeric_limits<float>::infinity(), detail::RlMax);
          break;
      }
      r.computable = std::all_of(r.results.begin(), r.results.end(),
                                 [](const RecordedResult& x) { return std::isfinite(x.value); });
      r.record.results = r.results;
    }
    out.channels.push_back(r);
  }
  out.code = LinkOk;
  return out;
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

LinkResult StoreGroupResults(Session& session, GroupRunKind kindId, const std::vector<GroupChannelResult>& chosen,
                             bool write) {
  const Kind kind = KindOf(kindId);
  for (const GroupChannelResult& r : chosen) {
    if (!r.Accepted()) continue;
    RunRecord record = r.record;
    if (session.recorder) session.recorder->RunStarted(record);
    ChannelRecord& channel = session.channels[static_cast<std::size_t>(r.channel)];
    for (const RecordedResult& x : r.results) StoreConstant(channel, x.constant, static_cast<float>(x.value));
    LinkResult written = LinkOk;
    if (write) written = WriteCalibrationConstant(session, kind.constantKind, static_cast<std::uint8_t>(r.channel));
    record.outcome = !write ? run_outcome::Stored : written == LinkOk ? run_outcome::Written : run_outcome::WriteFailed;
    record.code = written;
    if (session.recorder) session.recorder->RunEnded(record);
    if (written != LinkOk) return written;
  }
  return LinkOk;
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
