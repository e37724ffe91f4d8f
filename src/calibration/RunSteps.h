#pragma once
// Steps the five runs share but nobody outside the calibration folder needs.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "calibration/Calibration.h"
#include "calibration/Plausibility.h"
#include "session/Session.h"

namespace adccal::detail {

inline constexpr const char* CalibrationErrorCaption = "Ошибка калибровки";
inline constexpr const char* ResultCaption = "Результат градуировки";
inline constexpr const char* SettlePhase = "Выполняется выдержка времени.";
inline constexpr const char* AccumulatePhase = "Идет накопление результатов измерения.";
inline constexpr const char* EscapeHint = "Для прекращения нажмите ESC";
inline constexpr int CycleMs = 1000;   // one reading a second, settle and measurement alike
// The line resistance has only an upper limit: zero and negative values are plausible
// for a short line and pass.
inline constexpr float RlMax = 100.0f;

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
// and, while a recorder is set, the run's record (session.run), handed to the recorder as it
// starts and as it ends. What the run has not said by its end (see the Note functions) ends
// it as abandoned.
class RunTrace {
public:
  // `run`: the run's name, references and counts; address, channel and outcome are filled in.
  RunTrace(Session& session, const std::string& title, std::uint32_t channel, RunRecord run);
  ~RunTrace();
  RunTrace(const RunTrace&) = delete;
  RunTrace& operator=(const RunTrace&) = delete;
  double Seconds() const;

private:
  Session& session_;
  std::int64_t startMs_;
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

// What a settled reading implies about the reference connected (see Plausibility.h).
using PlausibilityJudge = std::function<PlausibilityCheck(const LiveValues&)>;

// A run that the operator ended at the plausibility question: no code to report, nothing
// stored. Never leaves the calibration folder (the runs return 0 for it).
inline constexpr LinkResult EndedByOperator = -1;
inline LinkResult RunResult(LinkResult r) { return r == EndedByOperator ? LinkOk : r; }

// What a run's phases add to the plain ones: the chart, and the settle detector over the
// series the run averages (Enter once settled, or auto_settle, ends the settle phase), and
// the plausibility question once it has settled.
struct PhaseContext {
  const RunTrace* chart = nullptr;
  int part = 0;                  // the reference run's second resistor: 1
  unsigned series = 0;           // SettleSeries; 0: no detection
  int measurementCount = 1;
  const char* caption = "";      // of the run's boxes
  PlausibilityJudge plausibility;
  double resolution = 0;         // for the settle detector (SettleTracker); 0: the readings' own
};

LinkResult SettleDelay(Session& session, const std::string& title, const std::string& phase,
                       std::uint32_t cycles, std::uint32_t channel, const PhaseContext& context);
LinkResult AccumulateReadings(Session& session, const std::string& title, const std::string& phase,
                              std::uint8_t count, std::uint32_t channel, ReadingSums& sums,
                              const PhaseContext& context);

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
                           const RunTrace& chart, ReadingSums& averages);

// A Yes/No box with the information icon; true on Yes.
bool Confirm(Session& session, const std::string& caption, const std::string& text);

// A warning box with the single OK button and the caption "Ошибка калибровки".
void WarnCalibration(Session& session, const std::string& text);

// The box for a result that no formula could give (zero denominator, not a number).
void WarnNotComputable(Session& session, const std::string& name);

}  // namespace adccal::detail
