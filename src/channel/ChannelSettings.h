#pragma once
// A channel's settings between its record and the instrument; the calibration constants
// come along with the read.

#include <cstdint>

#include "link/LinkResult.h"
#include "session/Session.h"

namespace adccal {

LinkResult ReadChannelSettings(Session& session, std::uint32_t channel);
LinkResult WriteChannelSettings(Session& session, std::uint32_t channel);

}  // namespace adccal
