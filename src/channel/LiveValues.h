#pragma once
// A channel's live values (U1, U2, U3, the measured value, ERR) from the instrument.

#include <cstdint>

#include "link/LinkResult.h"
#include "session/Session.h"

namespace adccal {

// `count` readings averaged into the channel's LiveValues, with the operation panel.
LinkResult ReadLiveValues(Session& session, std::uint32_t channel, std::uint32_t count);
// One reading, quietly: what a calibration run takes once per cycle.
LinkResult ReadAdcValues(Session& session, std::uint8_t channel);

}  // namespace adccal
