#pragma once
// Steps the five runs share but nobody outside the calibration folder needs.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "calibration/Calibration.h"
#include "calibration/Plausibility.h"
#include "calibration/RunKinds.h"
#include "calibration/Settling.h"
#include "session/Session.h"

namespace adccal::detail {

inline constexpr const char* CalibrationErrorCaption = "Ошибка калибровки";
inline constexpr const char* ResultCaption = "Результат градуировки";
inline constexpr const char* SettlePhase = "Выполняется выдержка времени.";
inline constexpr const char* AccumulatePhase = "Идет накопление результатов измерения.";
inline constexpr const char* EscapeHint = "Для прекращения нажмите ESC";
inline constexpr int CycleMs = 1000;   // one reading a second, settle and measurement alike

std::string SettleCounter(std::uint32_t remaining);
std::string MeasureCounter(int done, int count);

// The start of every run: drop an ESC pressed before it (unless the run keeps it), then
// take what the operator typed on the page into the record.
void BeginRun(Session& session, bool dropEarlierEscape);

// The 8-bit measurement counter only reaches counts 1..255; any other count from the
// profile is refused with a warning naming its key. True when the count can be used.
bool MeasurementCountUsable(Session& session, std::int32_t count, const char* key);

// A settle count is a number of seconds: 0 settles not at all, but a negative one, taken
// as unsigned, would wait some hundred years. It is refused the same way.
bool SettleCountUsable(Session& session, std::int32_t count, const char* key);

// A run's trace: its readings on the chart, timed from the moment the run began measuring,
// and the run's record (session.run), handed to the recorder, where one is set, as it starts
// and as it ends, and its outcome to the chart at the end. What the run has not said by its
// end (see the Note functions) ends it as abandoned.
class RunTrace {
public:
  // `run`: the run's name, references and counts; address, channel and outcome are filled in.
  RunTrace(Session& session, const std::string& title, std::uint32_t channel, RunRecord run);
  // A group run's: the chart and the clock only; each channel keeps its own record.
  RunTrace(Session& session, const std::string& title);
  ~RunTrace();
  RunTrace(const RunTrace&) = delete;
  RunTrace& operator=(const RunTrace&) = delete;
  double Seconds() const;

private:
  Session& session_;
  std::int64_t startMs_;
  bool recorded_ = false;
};

// The run's record, when one is kept.
inline RunRecord* Recorded(Session& session) { return session.run ? &*session.run : nullptr; }
void NoteOutcome(Session& session, const char* outcome, LinkResult code = LinkOk);
void NoteResult(Session& session, const char* constant, float value, float min, float max);
// Both limits inclusive; a value that compares unordered with either counts as outside.
inline bool OutsideLimits(float value, float min, float max) { return !(value >= min && value <= max); }
// A constant as the record keeps it: the value, its limits, and whether it lies within them.
inline RecordedResult ResultOf(const char* constant, float value, float min, float max) {
  return {constant, value, min, max, !OutsideLimits(value, min, max)};
}
// A measurement phase's averages as the run used them, with the sample standard deviation and
// count of the readings of that part taken while measuring.
RecordedAverage AverageRecord(const std::vector<RecordedReading>& readings, int part,
                              const std::array<double, 3>& averages);

// The standards chosen on the bench for the kind's references, as the run records them.
std::vector<UsedStandard> ChosenStandards(Session& session, const RunKindFacts& kind);
// Before a run: each standard chosen for it that is past its valid-until date, or whose
// certified value differs from the profile's reference by more than its expanded uncertainty,
// is put to the operator (Да/Нет, Нет the default). True: go on (the formulas keep the
// profile's values).
bool StandardsFitOrAccepted(Session& session, const RunKindFacts& kind, const std::vector<float>& references);
// The same before a group run, one box for the run: `references` per channel, each problem
// listed once.
bool GroupStandardsFitOrAccepted(Session& session, const RunKindFacts& kind,
                                 const std::vector<std::vector<float>>& references);
// The budgets of the constants a run computed, from its record (references, readings, averages,
// what the settle detector left), the standards chosen and, for the line, the channel's UREF
// and RREF with the uncertainty of their last journaled calibration.
std::vector<RecordedBudget> RunBudgets(Session& session, const RunKindFacts& kind, const RunRecord& run,
                                       const ChannelRecord& channel);

// What a settled reading implies about the reference connected (see Plausibility.h).
using PlausibilityJudge = std::function<PlausibilityCheck(const LiveValues&)>;

// A run that the operator ended at the plausibility question: no code to report, nothing
// stored. Never leaves the calibration folder (the runs return 0 for it).
inline constexpr LinkResult EndedByOperator = -1;
inline LinkResult RunResult(LinkResult r) { return r == EndedByOperator ? LinkOk : r; }

// --- The one phase loop: every run is a group of channels, a one-channel run a group of one ---

// One channel in a run's phases.
struct PhaseMember {
  int channel = 0;                 // 0-based
  RunRecord* record = nullptr;     // where its readings and averages go; none: not kept
  int chartChannel = -1;           // ChartSample::channel: a group run's channel, or -1 for the run's one
  ReadingSums sums;                // of the last measurement phase
  std::array<float, 3> averages{}; // of the last measurement phase: each reading's sum / count
  // Why it left the run, if it did: a failed read (its code), a reading with ERR set (the ERR
  // byte; group runs only), or Нет at the plausibility question.
  LinkResult readFailure = LinkOk;
  int errByte = 0;
  bool refusedAtQuestion = false;
  bool InRun() const { return readFailure == LinkOk && errByte == 0 && !refusedAtQuestion; }
};

inline PhaseMember MemberOf(int channel, RunRecord* record = nullptr, int chartChannel = -1) {
  PhaseMember m;
  m.channel = channel;
  m.record = record;
  m.chartChannel = chartChannel;
  return m;
}

// What tells one run's phases from another's.
struct PhaseSetup {
  int part = 0;                   // the reference run's second resistor: 1
  unsigned series = 0;            // SettleSeries; 0: no detection
  int measurementCount = 1;
  const char* caption = "";       // of the run's boxes
  bool groupTexts = false;        // the group's wording of the question, and its panel lines
  bool dropOnErr = false;         // a reading with ERR set drops the channel (group runs)
  // A channel once judged settled stays so until the measurement; without it each reading is
  // judged afresh, and a channel whose signal moves again waits again.
  bool latchSettled = false;
  std::function<PlausibilityCheck(const PhaseMember&, const LiveValues&)> plausibility;
  double resolution = 0;          // for the settle detector: see RatioResolution; 0: the readings' own
};

// What the panel shows while the phases run; the one-channel run and the group differ.
class PhaseView {
public:
  virtual ~PhaseView() = default;
  virtual void SettleStarted(std::uint32_t cycles) = 0;
  virtual void SettleCycle(std::uint32_t remaining, bool settled) = 0;
  virtual void MeasureStarted() = 0;
  virtual void MeasureCycle(int done, int count) = 0;
};

// The settle and measurement phases of one part of a run, over its members. The run's
// record and chart get each reading, the settled moment and the averages.
class PhaseLoop {
public:
  // `trace`: the run's clock for the chart; none: nothing charted or recorded.
  PhaseLoop(Session& session, std::vector<PhaseMember>& members, const RunTrace* trace, PhaseView& view,
            PhaseSetup setup);

  // 0, 20 (ESC), the code of the last failure when no channel is left, or NoChannelLeft
  // when the last went at the question or for an ERR reading.
  LinkResult Settle(std::uint32_t cycles);
  // `count` readings one cycle apart, summed per channel as 32-bit floats; on 0 every member
  // still in the run holds its averages.
  LinkResult Measure(int count);

private:
  std::vector<PhaseMember*> InRun();
  bool AllSettled() const;
  template <typename Use>
  void ReadAll(Use use);
  bool GoesOnAfterPlausibility();
  void Chart(std::size_t index, ChartPhase phase, const LiveValues& live, const std::array<double, 3>& averages = {});
  LinkResult Leave(LinkResult result);
  // The chart's judgement line, and under it how ESC or a failure ended the measurement.
  void TellJudgement(const std::string& text);
  LinkResult LeaveMeasurement(LinkResult how);
  void NoteSettleLeft(const std::vector<SettleTracker>* trackers, bool ranOut);

  Session& session_;
  std::vector<PhaseMember>& members_;
  const RunTrace* trace_;
  PhaseView& view_;
  PhaseSetup setup_;
  std::int64_t readMs_ = 0;   // what the last cycle's reads took
  std::vector<bool> settled_;
  LinkResult lastFailure_ = LinkOk;
  std::string told_;   // the settle phase's line on the chart
};

// A run whose last channel left it without a link failure: at the plausibility question, or
// (a group run) for a reading with ERR set. The runs return 0 for it.
inline constexpr LinkResult NoChannelLeft = -1;

// What the chart says in place of the settle judgement when ESC or a failure (`how`, as a
// phase returns it) ended the settle phase.
std::string SettleEndedText(LinkResult how);
// The same for the measurement phase, said under the settle phase's line.
std::string MeasurementEndedText(LinkResult how);

// The group's plausibility question: singular for one channel. Да goes on with them; Нет
// drops them.
std::string GroupPlausibilityQuestion(const std::vector<int>& channels, const std::vector<std::string>& findings);

// What a one-channel run's panel shows: its title, the phase line, and the channel's reading.
class OneChannelView : public PhaseView {
public:
  OneChannelView(Session& session, std::uint32_t channel, std::string settleTitle, std::string settlePhase,
                 std::string title, std::string accumulatePhase);
  void SettleStarted(std::uint32_t cycles) override;
  void SettleCycle(std::uint32_t remaining, bool settled) override;
  void MeasureStarted() override;
  void MeasureCycle(int done, int count) override;

private:
  Session& session_;
  std::uint32_t channel_;
  std::string settleTitle_, settlePhase_, title_, accumulatePhase_;
};

// The line Panel8 shows under the counter once the settle detector is satisfied.
inline constexpr const char* SettledLine = "Сигнал установился — Enter: перейти к измерению";

// Both phases of a measurement: settle, then average the readings over `count` cycles.
struct Measurement {
  const char* settleTitle;
  const char* settlePhase;
  const char* accumulateTitle;
  const char* accumulatePhase;
  std::int32_t settleCycles;   // checked by SettleCountUsable
  std::int32_t count;          // checked by MeasurementCountUsable
  unsigned series;             // what the run averages, for the settle detector
  int part = 0;
  const char* caption = "";
  PlausibilityJudge plausibility;
  double resolution = 0;       // for the settle detector: see RatioResolution
};

// On 0, `averages` holds each reading's sum / count. EndedByOperator: the operator answered
// Нет to the plausibility question.
LinkResult MeasureAverages(Session& session, std::uint32_t channel, const Measurement& m,
                           const RunTrace& trace, ReadingSums& averages);

// A Yes/No box with the information icon; true on Yes.
bool Confirm(Session& session, const std::string& caption, const std::string& text);

// A warning box with the single OK button and the caption "Ошибка калибровки".
void WarnCalibration(Session& session, const std::string& text);

// The box for a result that no formula could give (zero denominator, not a number).
void WarnNotComputable(Session& session, const std::string& name);

}  // namespace adccal::detail
