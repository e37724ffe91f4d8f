#pragma once
// Thermometers, thermocouples and resistance inputs always carry the catalogue's range: the
// current channel's record gets its type's bounds whenever it or its type may have changed (a
// profile loaded, another channel chosen, its settings read, the operator's inputs taken),
// and keeps its own range for the other types. Channels not shown keep what their profile
// says until they are, so that a profile is saved as it was read.

#include <cstdint>

#include "session/Records.h"

namespace adccal {

struct Session;

// Whether the sensor type takes the catalogue's range (dat taken unsigned).
bool HasCatalogueRange(std::int32_t dat);

// Gives the record its type's bounds where that rule holds; leaves it alone elsewhere.
void ApplyCatalogueRange(ChannelRecord& record, const SensorCatalogue& catalogue);

// The rule for the current channel's record.
void HoldCurrentToCatalogue(Session& session);

}  // namespace adccal
