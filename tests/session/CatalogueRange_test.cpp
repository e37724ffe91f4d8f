// The rule that thermometers, thermocouples and resistance inputs carry the catalogue's range:
// the current channel's record takes it, other types and other channels keep their own.

#include <gtest/gtest.h>

#include "session/CatalogueRange.h"
#include "session/Session.h"
#include "support/ScriptedConsole.h"

namespace adccal {
namespace {

TEST(CatalogueRange, TheCurrentRecordTakesItsTypesBoundsWhereTheRuleHolds) {
  struct Case {
    std::int32_t dat;
    bool takesCatalogue;
  };
  const Case cases[] = {{0, true}, {9, true}, {16, true}, {17, false}, {19, false}, {21, false},
                        {22, true}, {23, false}, {24, true}, {-1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dat);
    test::ScriptedConsole console;
    Session session{console};
    for (std::size_t type = 0; type < session.catalogue.bounds.size(); ++type)
      session.catalogue.bounds[type] = {.max = 1000.0f + static_cast<float>(type), .min = -1.0f, .pogr = 0.5f};
    session.state.CurrentChannel = 4;
    for (ChannelRecord& r : session.channels) {
      r.dat = c.dat;
      r.diap_max = 500;
      r.diap_min = 0;
    }
    HoldCurrentToCatalogue(session);
    const ChannelRecord& shown = session.channels[4];
    EXPECT_EQ(shown.diap_max, c.takesCatalogue ? 1000.0f + static_cast<float>(c.dat) : 500.0f);
    EXPECT_EQ(shown.diap_min, c.takesCatalogue ? -1.0f : 0.0f);
    EXPECT_EQ(session.channels[5].diap_max, 500.0f) << "a channel not shown keeps its profile's range";
  }
}

}  // namespace
}  // namespace adccal
