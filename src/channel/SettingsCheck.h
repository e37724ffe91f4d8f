#pragma once
// The check of a channel's record before its settings or constants are written: errors
// stop the write, remarks ask the operator.

#include <cstdint>

#include "link/LinkResult.h"
#include "session/Session.h"

namespace adccal {

// LinkOk, StoppedAtError, StoppedAtRemark, or ChannelOutOfRange.
LinkResult CheckChannelSettings(Session& session, std::uint32_t channel);

}  // namespace adccal
