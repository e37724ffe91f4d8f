#pragma once

#include <string>

namespace adccal::bench {

// Prints the detector against the fixed count per signal class; true when in no class where
// the fixed count is biased in under 1 % of trials the detector is biased in more than the
// fixed count's share + 2 percentage points. `withHistory`: each trial's detector has a bench
// model learnt from earlier fixed-count phases of its bench. `only`: the classes whose name
// holds it (empty: all).
bool RunSignalClasses(bool withHistory, const std::string& only = {});

}  // namespace adccal::bench
