#pragma once
// The arithmetic of the chart's axes, kept apart from the painting so that it can be checked
// by itself: where the round ticks of a span fall, how many decimals their labels need, and
// which range an axis shows for the data it has.

#include <vector>

namespace adccal::plot {

struct Range {
  double low = 0;
  double high = 0;
  bool operator==(const Range&) const = default;
};

// The step between ticks: 1, 2 or 5 times a power of ten, the smallest that cuts `span`
// into at most `most` intervals. Zero for a span that is not positive and finite.
double TickStep(double span, int most);

// The multiples of TickStep(high - low, most) within [low, high], each computed from its
// index (no running sum), zero exactly zero.
std::vector<double> Ticks(Range range, int most);

// How many decimals show every multiple of `step` exactly: 0 for steps of 1 and above.
int TickDecimals(double step);

// The smallest span the value axis shows around `middle`: noise of 1e-4 on a reading near 1
// must look like noise, not fill the plot.
double MinimumSpan(double middle);

// The value axis for data from `low` to `high`: centred on them with a tenth to spare, at
// least MinimumSpan wide.
Range ValueRange(double low, double high);

// The time axis: from 0 to a whole second a twentieth past the last reading, 10 s at least.
Range TimeRange(double lastSeconds);

}  // namespace adccal::plot
