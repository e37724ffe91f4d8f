// What the chart costs the window's thread in a cycle: a sample added and all three charts
// painted, with the window shown (offscreen unless a display is given) and a long run's
// worth of points on it. The goal is 5 ms a cycle on the machine at the bench.
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/AppResources.h"
#include "app/ChartWindow.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  adccal::PrepareApplication(app);
  adccal::ChartWindow chart;
  chart.show();
  QApplication::processEvents();
  chart.Begin("Идет градуировка по UREF RREF.", true);
  constexpr int Cycles = 200;
  double longest = 0, total = 0;
  for (int i = 0; i < Cycles; ++i) {
    QElapsedTimer cycle;
    cycle.start();
    const double t = i;
    chart.Add({adccal::ChartPhase::Settle, 0, t, {0.002 + 1e-5 * t, 0.3 * (1 - std::exp(-t / 5.0)), 1e-4}, {}});
    chart.repaint();
    const double ms = static_cast<double>(cycle.nsecsElapsed()) / 1e6;
    longest = std::max(longest, ms);
    total += ms;
  }
  std::printf("chart, %d cycles on screen: mean %.2f ms, longest %.2f ms a cycle (goal: 5 ms)\n", Cycles,
              total / Cycles, longest);
  return 0;
}
