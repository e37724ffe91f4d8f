#pragma once
// One run of the tool: the shared records, the link to the instrument and the operator.

#include <array>
#include <optional>

#include "base/Clock.h"
#include "base/SerialLine.h"
#include "session/CalibrationRecord.h"
#include "session/OperatorConsole.h"
#include "session/Records.h"

namespace adccal {

struct Session {
  explicit Session(OperatorConsole& console, Clock& clock = SystemClock())
      : console(console), clock(clock) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  SessionState state;
  LinkSettings link;
  std::array<ChannelRecord, ChannelCount> channels{};
  std::array<LiveValues, ChannelCount> live{};
  CalibrationSettings grad;
  BufferSettings buffer;
  SensorCatalogue catalogue;

  OperatorConsole& console;
  Clock& clock;
  SerialLine* line = nullptr;   // not owned; the program or the test owns the port
  int ByteTimeoutMs = 20;       // chosen by the line speed at each open
  // The port was closed because its device went away (hot-plug), and has not been opened
  // since: an exchange says so at once instead of waiting out the reply time-out.
  bool portLost = false;

  CalibrationRecorder* recorder = nullptr;   // not owned; none: nothing is recorded
  std::optional<RunRecord> run;              // the run under way, while a recorder is set
  BenchStandards* standards = nullptr;       // not owned; none: every budget is incomplete

  // The current record, with the channel kept inside the table whatever CurrentChannel holds.
  ChannelRecord& CurrentRecord();
  LiveValues& CurrentLive();
};

}  // namespace adccal
