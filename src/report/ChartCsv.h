#pragma once
// The chart window's readings as CSV, in the form of report/Csv.h.

#include <string>
#include <vector>

#include "session/OperatorConsole.h"

namespace adccal {

// One row a reading: seconds, phase, resistor (1, 2), the group run's channel (1-based, a
// column only when some reading has one), U1..U3 and, in the measurement phase, their running
// averages.
std::string ChartCsv(const std::vector<ChartSample>& samples);

}  // namespace adccal
