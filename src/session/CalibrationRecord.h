#pragma once
// What a calibration did, for the journal: each run with its readings, and each constant
// written to the instrument with the value it found there and the value it left.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace adccal {

// How a run ended.
namespace run_outcome {
inline constexpr const char* Running = "running";           // not ended (the program stopped)
inline constexpr const char* Written = "written";           // accepted and written to the instrument
inline constexpr const char* Stored = "stored";             // accepted into the record only
inline constexpr const char* Refused = "refused";           // a result outside its limits
inline constexpr const char* NotComputable = "not_computable";
inline constexpr const char* Stopped = "stopped";           // ESC or a link error: see the code
inline constexpr const char* Ended = "ended";               // the operator's Нет to the plausibility question
inline constexpr const char* WriteFailed = "write_failed";  // accepted, the write to the instrument failed
inline constexpr const char* Abandoned = "abandoned";       // the operator declined a prompt midway
}  // namespace run_outcome

struct RecordedReading {
  int part = 0;              // the reference run's second resistor: 1
  bool measuring = false;    // false: the settle phase
  double seconds = 0;        // since the run began
  std::array<double, 3> values{};   // U1, U2, U3
};

struct RecordedAverage {
  int part = 0;
  std::array<double, 3> averages{};
  std::array<double, 3> deviations{};   // sample standard deviation of the readings averaged
  int count = 0;
};

// A constant a run computed, with the limits it was held to.
struct RecordedResult {
  std::string constant{};   // "UREF", "RREF", "KI05", "KI020", "KU", "RL"
  double value = 0;
  double min = 0, max = 0;
  bool within = false;
};

// One row of a constant's uncertainty budget, as the journal keeps it.
struct RecordedBudgetRow {
  std::string source{};         // "U1: разброс показаний", "RA: эталон", …
  char type = 'B';              // 'A': from the readings' scatter; 'B': any other way
  double value = 0;             // the input quantity's estimate
  double uncertainty = 0;       // its standard uncertainty from this source
  double sensitivity = 0;
  double contribution = 0;      // |sensitivity| · uncertainty
  std::optional<double> dof{};  // none: infinite
};

// The Monte Carlo propagation made beside the law of propagation (the two-resistor solution).
struct RecordedMonteCarlo {
  int draws = 0;
  double mean = 0;
  double uncertainty = 0;
  double low = 0, high = 0;     // the 95.45 % interval
  bool used = false;            // its interval gave U and k
};

// How well a constant a run computed is known.
struct RecordedBudget {
  std::string constant{};
  double expanded = 0;          // U
  double k = 0;                 // coverage factor
  bool complete = false;        // false: a standard (or an earlier calibration's uncertainty) was missing
  std::vector<RecordedBudgetRow> rows{};
  std::optional<RecordedMonteCarlo> monteCarlo{};
};

// A reference standard of the register (resistor, current or voltage source, short).
namespace standard_kind {
inline constexpr const char* Resistor = "resistor";
inline constexpr const char* Current = "current";
inline constexpr const char* Voltage = "voltage";
inline constexpr const char* Short = "short";
}  // namespace standard_kind

struct ReferenceStandard {
  std::int64_t id = 0;             // in the register
  std::string kind{};              // standard_kind
  double nominal = 0;
  std::string unit{};              // "Ом", "mA", "mV"
  std::optional<double> certified{};   // none: known by its stated accuracy only
  // Either an expanded uncertainty with its coverage factor, or ±(percent % + offset).
  bool accuracy = false;
  double expanded = 0;
  double k = 2;
  double percent = 0;
  double offset = 0;
  std::string serial{};
  std::string certificate{};
  std::string calibratedBy{};
  std::string validUntil{};        // "2027-03-31"
  bool retired = false;
};

// Which standard of the register stood on the bench for a part of a run.
struct UsedStandard {
  int part = 0;                 // 0: RA or the run's one reference; 1: RB
  std::int64_t id = 0;
};

struct RunRecord {
  std::string run{};        // "UREF/RREF", "KI05", "KI020", "KU", "RL"
  int address = 0;          // the instrument's network address
  int channel = 0;          // 1..12
  std::vector<double> references{};   // what the operator was asked to connect, in the prompt's units
  std::string referenceUnit{};        // "Ом", "mA", "mV"; empty for the shorted line
  int settleCount = 0;
  int measurementCount = 0;
  std::string profile{};    // the profile in use
  std::vector<RecordedReading> readings{};
  std::vector<RecordedAverage> averages{};
  std::vector<RecordedResult> results{};
  std::string outcome = run_outcome::Running;
  int code = 0;             // the link code of a stopped run or a failed write
  // When the run began, on the recorder's clock (see CalibrationRecorder::Now); empty: when
  // the recorder is told it started. A group run tells it only once its results are chosen.
  std::string started{};
  std::vector<UsedStandard> standards{};      // the standards chosen, known when the run starts
  std::vector<RecordedBudget> budgets{};      // one per constant computed
  // What the settle detector estimated may be left of the approach in each part's average,
  // per series (U1, U2, U3); for the budgets, not kept on its own.
  std::array<std::array<double, 3>, 2> settleLeft{};
};

// One constant written to the instrument (its four stored copies and its working address).
struct ConstantWrite {
  int address = 0;
  int channel = 0;          // 1..12
  std::string constant{};   // "UREF", "RREF", "KI05", "KI020", "KU", "RL"
  std::optional<double> asFound{};      // the working value read just before; none if the read failed
  std::optional<double> asFoundStored{};// the first stored copy read just before
  int asFoundCode = 0;      // the code of the first read that failed, 0 if none
  double asLeft = 0;
  int code = 0;             // the write's own code
  std::optional<RecordedBudget> budget{};   // a run's write: the constant's budget
};

// What stands on the bench, for the budgets: the standard the operator chose for each reference
// a run asks for (kept per bench by the program), and what the journal knows of a channel's
// earlier calibration. The program fills it.
namespace bench_reference {
inline constexpr const char* RA = "RA";
inline constexpr const char* RB = "RB";
inline constexpr const char* I05 = "I05";
inline constexpr const char* I020 = "I020";
inline constexpr const char* U = "U";
inline constexpr const char* Short = "SHORT";
}  // namespace bench_reference

class BenchStandards {
public:
  virtual ~BenchStandards() = default;
  // The standard chosen for `reference` (bench_reference); none: none chosen, or it is gone.
  virtual std::optional<ReferenceStandard> ChosenFor(const std::string& reference) = 0;
  // The standard uncertainty of the last journaled value of `constant` ("UREF", "RREF") of the
  // channel (1..12) at `address`, where one was computed.
  virtual std::optional<double> LastUncertainty(int address, int channel, const std::string& constant) = 0;
  // The budgets of that last UREF and RREF where one run computed both, for their covariance.
  virtual std::optional<std::pair<RecordedBudget, RecordedBudget>> LastReferenceBudgets(int address, int channel) {
    (void)address, (void)channel;
    return std::nullopt;
  }
  // The bench's date, "YYYY-MM-DD", against which a standard's valid-until is read.
  virtual std::string Today() = 0;
};

// Told of every run and every constant write. Never changes what is sent to the instrument.
class CalibrationRecorder {
public:
  virtual ~CalibrationRecorder() = default;
  virtual void RunStarted(const RunRecord& run) = 0;
  // Inside a run (between RunStarted and RunEnded) the write belongs to it.
  virtual void ConstantWritten(const ConstantWrite& write) = 0;
  virtual void RunEnded(const RunRecord& run) = 0;
  // The moment, as the recorder keeps moments, for RunRecord::started.
  virtual std::string Now() { return {}; }
  // The last `limit` earlier runs of this kind on this channel of this instrument, newest
  // first, with their readings: what the settle judgement learns the bench from. None when
  // the recorder keeps no history (or cannot read it now).
  virtual std::vector<RunRecord> EarlierRuns(const std::string& run, int address, int channel, std::size_t limit) {
    (void)run, (void)address, (void)channel, (void)limit;
    return {};
  }
};

}  // namespace adccal
