/*
 * Copies a sensor type's catalogue bounds into a channel record for types 0 to 16, 22 and 24,
 * leaving every other type's range as the record holds it.
 */
#include "session/CatalogueRange.h"

#include "session/Session.h"

namespace adccal {

bool HasCatalogueRange(std::int32_t dat) {
  // Taken unsigned, a negative dat becomes a huge value and fails every test, so the catalogue is
  // only indexed at entries below 25.
  const auto type = static_cast<std::uint32_t>(dat);
  return type <= 16 || type == 22 || type == 24;
}

void ApplyCatalogueRange(ChannelRecord& record, const SensorCatalogue& catalogue) {
  if (!HasCatalogueRange(record.dat)) return;
  const SensorBounds& bounds = catalogue.bounds[static_cast<std::uint32_t>(record.dat)];
  record.diap_max = bounds.max;
  record.diap_min = bounds.min;
}

void HoldCurrentToCatalogue(Session& session) { ApplyCatalogueRange(session.CurrentRecord(), session.catalogue); }

}  // namespace adccal
