/*
 * Reads a channel's live values, U1, U2, U3, the measured value and ERR, from the working space at
 * their live addresses. ReadAdcValues makes one pass with no panel or ESC poll; ReadLiveValues
 * repeats the pass up to `count` times with the panel, a chart point per pass, and averaging, but
 * stops at the first pass whose ERR is not zero. Both store into session.live only after a whole
 * pass has been read.
 */
#include "channel/LiveValues.h"

#include <array>

#include "channel/ChannelExchange.h"
#include "link/ParamAccess.h"

namespace adccal {

using namespace channel_exchange;

namespace {

// One reading as it comes off the line; ERR keeps all 32 bits until it is stored.
struct Reading {
  float U1 = 0, U2 = 0, U3 = 0, measured = 0;
  std::int32_t err = 0;
};

// A table row: the float member to fill, or null for ERR, which is read as an int.
struct ReadStep {
  const char* text;
  LiveField field;
  float Reading::*real;   // null for ERR
  bool pollAfter = true;
};

const std::array<ReadStep, 5> ReadingSteps = {{
    {"Чтение U1", LiveField::U1, &Reading::U1},
    {"Чтение U2", LiveField::U2, &Reading::U2},
    {"Чтение U3", LiveField::U3, &Reading::U3},
    {"Чтение измеренного значения", LiveField::measured, &Reading::measured},
    {"Чтение ERR", LiveField::ERR, nullptr},
}};

LinkResult ReadOne(Session& session, const ReadStep& step, int channel, Reading& reading) {
  session.state.AdcModule = ModuleOf(channel);
  const std::uint32_t address = LiveAddress(step.field, channel);
  if (step.real) return ReadParamFloat(session, WorkingSpace, address, reading.*step.real);
  return ReadParamInt(session, WorkingSpace, address, reading.err);
}

// Only the low 8 bits of ERR are kept: 0x1FF is stored as 0xFF.
void Store(LiveValues& live, const Reading& reading) {
  live.U1 = reading.U1;
  live.U2 = reading.U2;
  live.U3 = reading.U3;
  live.measured = reading.measured;
  live.ERR = static_cast<std::uint8_t>(reading.err & 0xFF);
}

// Divided in long double and narrowed back; callers pass n of at least 1.
float Average(float sum, std::uint32_t n) {
  return static_cast<float>(static_cast<long double>(sum) / static_cast<long double>(n));
}

}  // namespace

// One pass with no panel, progress or ESC poll; a failed read leaves session.live untouched.
LinkResult ReadAdcValues(Session& session, std::uint8_t channel) {
  if (channel > HighestChannel) return ChannelOutOfRange;
  Reading reading;
  for (const ReadStep& step : ReadingSteps) {
    const LinkResult r = ReadOne(session, step, channel, reading);
    if (r != LinkOk) return r;
  }
  Store(session.live[channel], reading);
  return LinkOk;
}

LinkResult ReadLiveValues(Session& session, std::uint32_t channel, std::uint32_t count) {
  // A count of 0 or 1 both make one pass.
  const std::uint32_t n = count > 1 ? count : 1;
  if (channel > HighestChannel) return ChannelOutOfRange;
  const int ch = static_cast<int>(channel);
  session.state.ProgressTitle =
      ChannelText("Чтение напряжений АЦП и измеренного значения канала ", channel);
  session.console.RepaintWindow();
  // ESC is checked directly, since the panel is not shown yet.
  if (session.console.EscapePressed()) return StoppedByOperator;

  ShowPanel(session);
  // Chart times are seconds since this start, from the monotonic clock.
  const std::int64_t startedMs = session.clock.MonotonicMs();
  session.console.ChartBegin(ChannelText("канал ", channel), false);
  // The sums are kept in float and divided by n at the end.
  float sumU1 = 0, sumU2 = 0, sumU3 = 0, sumMeasured = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    Reading reading;
    const LinkResult r = RunSteps(session, ReadingSteps, [&](const ReadStep& step) {
      return ReadOne(session, step, ch, reading);
    });
    if (r != LinkOk) return r;
    const double seconds = static_cast<double>(session.clock.MonotonicMs() - startedMs) / 1000.0;
    session.console.ChartAdd({ChartPhase::Live, 0, seconds, {reading.U1, reading.U2, reading.U3}, {}});
    // A channel in error is shown as it is now: averaging it with good readings would hide it.
    if (reading.err != 0) {
      Store(session.live[channel], reading);
      HidePanel(session);
      return LinkOk;
    }
    sumU1 += reading.U1;
    sumU2 += reading.U2;
    sumU3 += reading.U3;
    sumMeasured += reading.measured;
  }
  // Reached only after n passes without error, so ERR is stored as 0.
  LiveValues& live = session.live[channel];
  live.U1 = Average(sumU1, n);
  live.U2 = Average(sumU2, n);
  live.U3 = Average(sumU3, n);
  live.measured = Average(sumMeasured, n);
  live.ERR = 0;
  HidePanel(session);
  return LinkOk;
}

}  // namespace adccal
