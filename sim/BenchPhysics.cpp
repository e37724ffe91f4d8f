// The bench behind the simulated instrument: what is wired to each channel, how its
// readings approach their values after a change, and the noise and steps they carry.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "sim/Instrument.h"
#include "sim/InstrumentMap.h"

namespace adccal::sim {

// The channel is reduced modulo ChannelCount, as in every setter here, so it lands on a slot of
// the tables.
ChannelBench Instrument::Bench(int channel) const {
  std::lock_guard lock(mutex_);
  return bench_[channel % ChannelCount];
}

// The approach starts before the new bench is stored, so it takes the old wiring's readings as its
// starting point.
void Instrument::SetBench(int channel, const ChannelBench& bench) {
  std::lock_guard lock(mutex_);
  StartApproach(channel % ChannelCount);
  bench_[channel % ChannelCount] = bench;
}

void Instrument::Wire(int channel, Wiring wiring, double value) {
  std::lock_guard lock(mutex_);
  StartApproach(channel % ChannelCount);
  bench_[channel % ChannelCount].wiring = wiring;
  bench_[channel % ChannelCount].value = value;
}

void Instrument::SetSettling(const SettlingModel& model) {
  std::lock_guard lock(mutex_);
  settling_ = model;
}

void Instrument::SetTimeSource(std::function<double()> seconds) {
  std::lock_guard lock(mutex_);
  seconds_ = std::move(seconds);
}

// With no time source set, the steady clock's seconds are used.
double Instrument::Now() const {
  if (seconds_) return seconds_();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Takes the channel's readings at this moment as the starting point: if an approach was already
// running, its partly settled value is applied first (without counting a reading). The transition
// is then reset with started false, so its time begins at the next noisy reading, not at this
// call.
void Instrument::StartApproach(int channel) {
  // From what the channel reads at this moment, the approach under way included.
  Transition& t = transition_[channel];
  Readings now = SteadyReadings(channel);
  if (t.active && t.started) Approach(channel, now, false);
  t = {};
  t.active = true;
  t.from = now;
}

// `left` is the share of the gap to the starting readings still to close: 1 during the dead time,
// then two exponentials weighted by slowShare. With share 0.2, tau 1 s, slow tau 10 s, no dead
// time and 1 s elapsed, left is 0.8·0.368 + 0.2·0.905 ≈ 0.475.
void Instrument::Approach(int channel, Readings& r, bool newReading) {
  Transition& t = transition_[channel];
  const double now = Now();
  std::optional<double>& last = lastRead_[channel];
  // A new reading that comes at least reconnectAfterSeconds after the last one restarts the
  // approach from all-zero readings.
  if (newReading && settling_.reconnectAfterSeconds > 0 && last &&
      now - *last >= settling_.reconnectAfterSeconds) {
    t = {};
    t.active = true;   // from nothing connected: all readings zero
  }
  if (newReading) last = now;
  if (!t.active) return;
  if (!t.started) {
    t.started = true;
    t.startSeconds = now;
  }
  // Only new readings are counted, so the outlier lands once, on the reading numbered
  // outlierAtReading after the start.
  if (newReading) ++t.readings;
  const double elapsed = now - t.startSeconds;
  const double moving = std::max(0.0, elapsed - settling_.deadSeconds);
  // A time constant of zero or below means that part has already settled.
  const auto decay = [moving](double tau) { return tau > 0 ? std::exp(-moving / tau) : 0.0; };
  const double share = std::clamp(settling_.slowShare, 0.0, 1.0);
  const double left = elapsed < settling_.deadSeconds
                          ? 1.0
                          : (1 - share) * decay(settling_.tauSeconds) + share * decay(settling_.slowTauSeconds);
  // Drift counts from the start, the dead time included, and the same drift is added to all three
  // readings.
  const double drift = settling_.driftPerSecond * elapsed;
  const double stray =
      settling_.outlierSize != 0 && t.readings == settling_.outlierAtReading ? settling_.outlierSize : 0.0;
  double* values[] = {&r.U1, &r.U2, &r.U3};
  const double from[] = {t.from.U1, t.from.U2, t.from.U3};
  for (int i = 0; i < 3; ++i) *values[i] += (from[i] - *values[i]) * left + drift + stray;
}

void Instrument::SetErr(int channel, std::int32_t err) {
  std::lock_guard lock(mutex_);
  bench_[channel % ChannelCount].err = err;
}

void Instrument::SetNoise(double sigma) {
  std::lock_guard lock(mutex_);
  noise_ = sigma;
}

void Instrument::SetReadingStep(double step) {
  std::lock_guard lock(mutex_);
  readingStep_ = step;
}

Instrument::Readings Instrument::NoiselessReadings(int channel) const {
  std::lock_guard lock(mutex_);
  // The const_cast lets a const caller reach ReadingsOf with noisy false: steady readings, no
  // approach, no draws from the random source.
  return const_cast<Instrument*>(this)->ReadingsOf(channel % ChannelCount, false);
}

// Working constants come from table 3, with one row per six channels and a stride between a row's
// channels; channel 8 with stride 4 reads row 1, column at + 8. Float cells and integer cells both
// come back as doubles.
double Instrument::WorkingValue(int channel, std::uint32_t at, std::uint32_t stride) const {
  const Cell c = CellAt(3, channel / 6, at + stride * static_cast<std::uint32_t>(channel % 6));
  return c.isFloat ? static_cast<double>(c.real) : static_cast<double>(c.integer);
}

// An explicit range setting wins; otherwise sensor types 18 and 19 in the working data count as
// the 20 mA range.
bool Instrument::OnRange20(int channel) const {
  const ChannelBench& b = bench_[channel];
  if (b.range != CurrentRange::BySensorType) return b.range == CurrentRange::Range20mA;
  const int type = IntegerOf(WorkingValue(channel, WorkingDat, 1));
  return type == 18 || type == 19;
}

// The settled true readings from the bench's truth constants; an unwired channel reads all zeros.
// For a resistance R, U2 = (R·uref + 2·rref·U1)/(rref + R).
Instrument::Readings Instrument::SteadyReadings(int channel) {
  const ChannelBench& b = bench_[channel];
  const bool range20 = OnRange20(channel);
  Readings r;
  switch (b.wiring) {
    case Wiring::Nothing:
      break;
    case Wiring::Resistance:
    case Wiring::ShortedLine:
      r.U1 = b.lineDropU1 + b.u1PerOhm * b.value;
      r.U2 = (b.value * b.truth.uref + 2 * b.truth.rref * r.U1) / (b.truth.rref + b.value);
      break;
    case Wiring::Current:
      r.U3 = b.value / (range20 ? b.truth.ki020 : b.truth.ki05);
      break;
    case Wiring::Voltage:
      r.U1 = b.value / b.truth.ku;
      break;
  }
  return r;
}

// Order: steady value, approach, noise, then the reading step, and only then the instrument's own
// result, so the measured value carries every disturbance.
Instrument::Readings Instrument::ReadingsOf(int channel, bool noisy, bool newReading) {
  const ChannelBench& b = bench_[channel];
  auto working = [&](std::uint32_t at, std::uint32_t stride) { return WorkingValue(channel, at, stride); };
  Readings r = SteadyReadings(channel);
  if (noisy) Approach(channel, r, newReading);
  if (noisy && noise_ > 0) {
    std::normal_distribution<double> gauss(0.0, noise_);
    r.U1 += gauss(random_);
    r.U2 += gauss(random_);
    r.U3 += gauss(random_);
  }
  // Each reading is rounded to the nearest multiple of the step: a step of 0.001 turns 1.23456
  // into 1.235.
  if (noisy && readingStep_ > 0)
    for (double* v : {&r.U1, &r.U2, &r.U3}) *v = readingStep_ * std::round(*v / readingStep_);
  // The instrument's own view of the input, through the constants it works with.
  switch (b.wiring) {
    case Wiring::Nothing:
      break;
    case Wiring::Resistance:
    case Wiring::ShortedLine: {
      // Solving the resistance formula for R gives rref·(U2 − 2·U1)/(uref − U2), so with working
      // constants equal to the truth and no disturbance the measured value is R itself. A zero
      // denominator leaves the measured value at its default.
      const double denominator = working(WorkingUref, 4) - r.U2;
      if (denominator != 0) r.measured = working(WorkingRref, 4) * (r.U2 - 2 * r.U1) / denominator;
      break;
    }
    case Wiring::Current:
      r.measured = r.U3 * working(OnRange20(channel) ? WorkingKi020 : WorkingKi05, 4);
      break;
    case Wiring::Voltage:
      r.measured = r.U1 * working(WorkingKu, 4);
      break;
  }
  return r;
}

}  // namespace adccal::sim
