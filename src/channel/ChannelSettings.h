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
// The kinds of WriteCalibrationConstant; any other number writes UREF and RREF, as UrefRref.
namespace constant_kind {
inline constexpr int UrefRref = 1;   // UREF, then RREF
inline constexpr int Ku = 2;
inline constexpr int Ki05 = 4;
inline constexpr int Ki020 = 5;
inline constexpr int Lin = 6;        // the line resistance
}  // namespace constant_kind

LinkResult WriteCalibrationConstant(Session& session, int kind, std::uint8_t channel);

LinkResult ReadLiveValues(Session& session, std::uint32_t channel, std::uint32_t count);
LinkResult ReadAdcValues(Session& session, std::uint8_t channel);

// The Read and Write buttons per notebook page, as the window runs them.
void ReadButtonCommand(Session& session, int page);
void WriteButtonCommand(Session& session, int page);

}  // namespace adccal
