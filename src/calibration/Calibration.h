#pragma once
// The five guided calibration runs and what they share.

#include <cstdint>
#include <string>

#include "link/LinkResult.h"
#include "session/Session.h"

namespace adccal {

std::string AdcValueToText(float value);   // "%11.7f"
std::string ReadingsLine(const LiveValues& live);

LinkResult CalibrateUrefRref(Session& session, std::uint32_t channel);
LinkResult CalibrateKi05(Session& session, std::uint32_t channel);
LinkResult CalibrateKi020(Session& session, std::uint32_t channel);
LinkResult CalibrateKu(Session& session, std::uint32_t channel);
LinkResult CalibrateRl(Session& session, std::uint32_t channel);

// What the "Начать" buttons do: run, then report a failure or refresh the window.
void StartCalibrationCommand(Session& session, LinkResult (*run)(Session&, std::uint32_t));

}  // namespace adccal
