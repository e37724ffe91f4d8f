#pragma once
// The instrument's parameters by space (1..4) and address. Spaces 3 and 4 carry the ADC
// module number of session.state.AdcModule, which the caller sets first.

#include <cstdint>

#include "link/LinkResult.h"
#include "session/Session.h"

namespace adccal {

LinkResult WriteParamInt(Session& session, int space, std::uint32_t address, std::int32_t value);
LinkResult ReadParamInt(Session& session, int space, std::uint32_t address, std::int32_t& value);
LinkResult WriteParamFloat(Session& session, int space, std::uint32_t address, float value);
LinkResult ReadParamFloat(Session& session, int space, std::uint32_t address, float& value);
LinkResult WriteParamIntChecked(Session& session, int space, std::uint32_t address, std::int32_t value);
LinkResult WriteParamFloatChecked(Session& session, int space, std::uint32_t address, float value);

}  // namespace adccal
