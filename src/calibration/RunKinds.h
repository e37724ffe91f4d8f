#pragma once
// What each calibration kind is: its texts, references, profile counts, the series it
// averages, how a settled reading is judged, its formula and the constants it gives. The
// one-channel runs, the group runs and the windows that list the kinds read this table;
// nothing here is typed anywhere else.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "calibration/Budget.h"
#include "calibration/Plausibility.h"
#include "session/Records.h"

namespace adccal {

enum class RunKind { UrefRref, Ki05, Ki020, Ku, Rl };   // the calibration page's order

struct Limits {
  float min;   // both inclusive
  float max;
};

// One constant a kind computes.
struct RunConstant {
  float ChannelRecord::*field;                      // where the record keeps it
  Limits (*limits)(const CalibrationSettings&);     // what the result step accepts
  const char* warningLabel;                         // before the value in the out-of-limits warning
  const char* resultLabel;                          // before the value in the write-at-once question
};

// The averages of a run's parts: [part][U1, U2, U3].
using PartAverages = std::array<std::array<float, 3>, 2>;

// What a run's budgets are made of, per part: the reference with its standard, and the
// averaged series [U1, U2, U3]; for the line, the channel's UREF and RREF.
struct BudgetInputs {
  std::array<ReferenceInput, 2> references{};
  std::array<std::array<SeriesInput, 3>, 2> series{};
  CalibratedInput uref{}, rref{};
  std::optional<double> referenceCovariance{};   // of UREF and RREF, where one run gave both
};

struct RunKindFacts {
  RunKind kind;
  int constantKind;                  // for WriteCalibrationConstant; ConstantName gives the run's name
  const char* name;                  // in a list of kinds ("Ku 0-100 mV")
  const char* caption;               // of the run's boxes
  const char* title;                 // the one-channel run's panel while measuring (and on the chart)
  const char* settleTitle;           // the one-channel run's panel while settling
  const char* groupTitle;            // the group run's panel and chart
  // What the operator connects, per part, from the channel's record; none for the shorted line.
  int parts;
  std::array<float ChannelRecord::*, 2> references;
  const char* unit;                  // of the references, as the prompts and the record give it
  const char* prompt;                // the one-channel prompt; the reference and unit follow, if any
  // The group's prompt for its channels still in the run (0-based), each with the reference of
  // the part; `list` names them ("2, 7, 12"), `unit` is the kind's.
  std::string (*groupPrompt)(const std::string& list, const std::vector<int>& channels,
                             const std::vector<float>& references, const char* unit);
  // The settle and measurement lines of the one-channel run, per part.
  std::array<const char*, 2> settlePhases;
  std::array<const char*, 2> accumulatePhases;
  // The profile's counts and their keys in the Grad section.
  std::int32_t CalibrationSettings::*count;
  const char* countKey;
  std::int32_t CalibrationSettings::*settle;
  const char* settleKey;
  unsigned series;                   // SettleSeries the run averages, for the settle detector
  bool dropEarlierEscape;            // false: an ESC pressed before the run stops it at its first poll
  // Whether a settled reading fits `reference` (of the part being measured).
  PlausibilityCheck (*plausibility)(const LiveValues& reading, float reference, const ChannelRecord& record,
                                    const CalibrationSettings& grad);
  // For the settle detector: the change of the averaged reading that moves the written constant
  // by half its last printed digit; none: the readings' own step is the only floor.
  double (*resolution)(float reference, const CalibrationSettings& grad) = nullptr;
  // The constants from the references, the record (UREF and RREF for the line) and the averages.
  std::array<float, 2> (*formula)(const std::array<float, 2>& references, const ChannelRecord& record,
                                  const PartAverages& averages);
  // Which standard of the bench stands for each part's reference (bench_reference).
  std::array<const char*, 2> standards;
  // The budgets of the constants, in the order of `constants`.
  std::vector<Budget> (*budget)(const BudgetInputs& in);
  std::vector<RunConstant> constants;   // in the record's order; the result step checks the last first
  const char* constantsName;         // the constants as the operator knows them, for "cannot compute"
  const char* outsideTail;           // after the value in the out-of-limits warning
  const char* questionTail;          // after the values in the write-at-once question
};

const RunKindFacts& FactsOf(RunKind kind);
std::span<const RunKindFacts> AllRunKinds();

// Every constant a run gives, in the page's order: "UREF", "RREF", "KI05", "KI020", "KU", "RL".
std::vector<std::string> RunConstantNames();

// The references a channel's record asks for, one per part.
std::vector<float> ReferencesOf(const RunKindFacts& kind, const ChannelRecord& record);

}  // namespace adccal
