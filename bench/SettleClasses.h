#pragma once

#include <string>

namespace adccal::bench {

// Prints the detector against the fixed count per signal class; true when in no class the
// detector is biased in more than the fixed count's share + 2 percentage points (the classes
// where the fixed count is biased in under 1 % of trials are the ones the goal names; the
// others are counted apart, and must hold as well). `withHistory`: each trial's detector has a bench
// model learnt from earlier fixed-count phases of its bench. `only`: the classes whose name
// holds it (empty: all).
bool RunSignalClasses(bool withHistory, const std::string& only = {});

}  // namespace adccal::bench
