#pragma once
// What the channel exchanges share: the progress panel, the ESC poll between two
// parameters, the loop over an operation's steps, and moving one mapped field between a
// record and the instrument.

#include <cstdint>
#include <string>

#include "channel/ParamMap.h"
#include "link/LinkResult.h"
#include "session/Session.h"

namespace adccal::channel_exchange {

inline constexpr int HighestChannel = ChannelCount - 1;

// "<prefix><channel + 1>", the way every text names a channel.
inline std::string ChannelText(const char* prefix, std::uint32_t channel) {
  return prefix + std::to_string(channel + 1);
}

void ShowPanel(Session& session);
void HidePanel(Session& session);
// ProgressStep := text, then shown at once with the current title.
void Step(Session& session, const std::string& text);
// ESC since the last poll: hides the panel. The caller returns StoppedByOperator.
bool StopRequested(Session& session);

// A record field as the parameter map names it; exactly one member is set.
struct FieldSlot {
  Field field;
  std::int32_t ChannelRecord::*integer = nullptr;
  float ChannelRecord::*real = nullptr;
};

// Reads the field's working value straight into the record (only when the read succeeds).
LinkResult ReadWorkingValue(Session& session, const FieldSlot& slot, int channel);
// The four stored copies with verified writes, then the working address with a plain one.
LinkResult WriteStoredAndWorking(Session& session, const FieldSlot& slot, int channel);

// One step of an operation on a record field: its panel text and the field.
struct FieldStep {
  const char* text;
  FieldSlot slot;
  bool pollAfter = true;   // false: the step goes out together with what follows it
};

// Each step in turn: its text on the panel, its exchange, then the ESC poll (unless the
// step says otherwise). A failed exchange hides the panel and ends the steps with its code;
// ESC ends them with StoppedByOperator. Steps are anything with `text` and `pollAfter`.
template <typename Steps, typename Exchange>
LinkResult RunSteps(Session& session, const Steps& steps, Exchange exchange) {
  for (const auto& step : steps) {
    Step(session, step.text);
    if (const LinkResult r = exchange(step); r != LinkOk) {
      HidePanel(session);
      return r;
    }
    if (step.pollAfter && StopRequested(session)) return StoppedByOperator;
  }
  return LinkOk;
}

}  // namespace adccal::channel_exchange
