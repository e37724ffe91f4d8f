#pragma once
// Moving a channel's settings, calibration constants and live values between its records
// and the instrument, and the check before a write.

#include <cstdint>

#include "link/LinkResult.h"
#include "session/Session.h"

namespace adccal {

LinkResult ReadChannelSettings(Session& session, std::uint32_t channel);
LinkResult WriteChannelSettings(Session& session, std::uint32_t channel);
LinkResult CheckChannelSettings(Session& session, std::uint32_t channel);

LinkResult ReadCalibration(Session& session, std::uint32_t channel);
LinkResult WriteCalibration(Session& session, std::uint32_t channel);
// kind 1: uref then rref; 2: ku; 4: ki05; 5: ki020; 6: lin; any other: as 1.
LinkResult WriteCalibrationConstant(Session& session, int kind, std::uint8_t channel);

LinkResult ReadLiveValues(Session& session, std::uint32_t channel, std::uint32_t count);
LinkResult ReadAdcValues(Session& session, std::uint8_t channel);

// The Read and Write buttons per notebook page, as the window runs them.
void ReadButtonCommand(Session& session, int page);
void WriteButtonCommand(Session& session, int page);

}  // namespace adccal
