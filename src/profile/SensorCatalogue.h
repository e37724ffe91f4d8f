#pragma once

#include "session/CatalogueRange.h"
#include "session/Records.h"

namespace adccal {

inline constexpr int NamedSensorTypeCount = 23;

// Name of sensor type 0..22 (UTF-8); empty for any other index.
const char* SensorTypeName(int type);

// The bounds a new profile carries (and a missing key falls back to).
SensorBounds DefaultSensorBounds(int type);

// The same bounds as a new profile spells them ("200.0", "-50.0", "0.25"); empty texts
// for an index outside 0..24.
struct SensorBoundTexts {
  const char* max;
  const char* min;
  const char* pogr;
};
SensorBoundTexts DefaultSensorBoundTexts(int type);

}  // namespace adccal
