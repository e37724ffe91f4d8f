#pragma once

namespace adccal::bench {

// Prints the detector against the fixed count per signal class; true when in no class where
// the fixed count is biased in under 1 % of trials the detector is biased in more than the
// fixed count's share + 2 percentage points.
bool RunSignalClasses();

}  // namespace adccal::bench
