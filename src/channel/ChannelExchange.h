#pragma once
// What the channel exchanges share: the progress panel, the ESC poll between two
// parameters, and moving one mapped field between a record and the instrument.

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

}  // namespace adccal::channel_exchange
