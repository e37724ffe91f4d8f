#pragma once
// What the earlier runs of a bench tell of its approach. A bench settles the same way run
// after run, whatever the size of the change: the reading holds for a dead time D, then
// approaches its final value with a fast time constant and, under it, a slowest one carrying
// a share s of the change:
//
//   x(k) = F + A·g(k),  g(k) = 1 for k ≤ D, else (1 − s)·e^(−(k − D)/τ) + s·e^(−(k − D)/τs)
//
// with k the reading of the phase (from 1, a cycle apart). The shape (D, τ, τs, s) is fitted
// to the earlier phases together, each with its own F and A; of the shapes that fit them
// about as well as the best, the slowest is kept (the most that could be left of an approach
// at any moment), so that a tail the history cannot rule out is not taken for none. A cycle
// is a second only roughly (the reads and the window's work vary), so where the approach is
// steep a reading may lie off the shape by what a fiftieth of a cycle moves it.
//
// With a model, the readings of the phase under way are fitted with its shape (F and A, and
// when the approach began: the operator wires and answers in his own time). When they
// scatter about it no more than the noise allows, what is left of the
// approach in the measurement's average is A times the mean of g over the N readings that
// follow, with its standard error; the settle judgement may move on once that is within its
// bound. Readings that do not fit the shape leave the judgement to the readings alone.

#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace adccal {

// One earlier phase of the bench: its readings of one series, a cycle apart from the
// phase's start (settle and measurement readings alike), and when its run began.
struct EarlierPhase {
  std::string started;   // the run's start as the journal keeps it
  std::vector<double> readings;
};

struct BenchModel {
  bool known = false;        // false: no earlier phase showed an approach to fit
  double dead = 0;           // D, readings
  double tau = 0;            // τ, readings
  double slowTau = 0;        // τs, readings; 0: no slower approach
  double slowShare = 0;      // s
  int phases = 0;            // the earlier phases it was fitted to
  std::vector<std::string> dates;   // the days of their runs ("2026-12-16"), oldest first, once each
  // The readings' noise σ in those phases (the median of theirs): known from far more readings
  // than a phase under way has. 0: not known.
  double noise = 0;
};

// The fewest readings an earlier phase needs to show a shape: the default settle count and
// the measurement after it show the whole approach, a phase cut short by the detector less.
inline constexpr std::size_t BenchModelLeast = 24;

// The model from the earlier phases (any order); phases shorter than BenchModelLeast, or
// whose approach is lost in their noise, are left out. None left: not known.
BenchModel FitBenchModel(std::span<const EarlierPhase> phases);

// The models of a channel's series, each from its own earlier phases (`series[s]`), learnt
// together: one wiring moves every series of a channel, and a series whose approaches were
// small against its noise cannot tell a slow tail from none. Such a series takes the shape of
// the series that showed its approach most clearly, where that one showed it at least four
// times as far out of its noise and the series' own phases do not rule the shape out; a
// series that showed no approach at all takes it as it is (one whose phases do not follow the
// form at all takes none). Its readings must still agree with it in the phase under way.
std::vector<BenchModel> FitChannelModels(std::span<const std::vector<EarlierPhase>> series);

// g(k) of the model, for k from 1.
double ModelShape(const BenchModel& model, double k);

struct ModelRemainder {
  bool agrees = false;   // the readings scatter about the model's shape within their noise
  // The approach stands out of the noise (its size over four of its standard errors): flat
  // readings cannot tell a bench that did not change from one whose change has not arrived.
  bool shown = false;
  double left = 0;       // what is left of the approach in the average of the N readings from the last on
  double error = 0;      // its standard error
  double bound = 0;      // the bound it is held to
  double shift = 0;      // cycles the approach began before the model's time (after, if below 0)
};

// The readings of the phase under way, the first being reading `first` of the phase (from 1),
// against the model. The run's approach need not begin when the earlier runs' did (the
// operator wires and answers when he does), so when the readings do not follow the model on
// its own clock it is shifted by up to six cycles either way to fit them. Each reading's
// moment is taken as known to a fiftieth of a cycle (what that moves it by where the approach
// is steep is allowed it). The readings agree when, at the best shift, they scatter about the
// model no more than the noise of what the model leaves of them allows (second differences,
// σ at least `leastNoise`), or within a quarter of the bound; what is left is the most that
// any shift they cannot rule out leaves. The bound is the smallest of that noise, `noise`
// (the readings' σ as the settle judgement found it, which an approach's bend inflates early
// in a phase) and the earlier runs' noise over √N, never below `floor`: σ from the few
// readings of a young phase can be half again too large, and the bound with it. `knownShift`: the shift another series of the
// channel showed; then only it is tried.
ModelRemainder RemainderByModel(const BenchModel& model, std::span<const double> readings, std::size_t first,
                                int measurementCount, double noise, double leastNoise, double floor,
                                double knownShift = NAN);

// On what the settle judgement rests.
enum class SettleBasis {
  Readings,              // the readings alone: there is no model of the bench
  ReadingsNotModel,      // the readings alone: they do not agree with the bench's model
  Model,                 // the bench's model and readings that agree with it
};

// What the chart says of the judgement: the readings alone, or the bench model and the runs
// it came from.
std::string JudgementText(const BenchModel& model, SettleBasis basis);

}  // namespace adccal
