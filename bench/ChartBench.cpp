// What the chart costs the window's thread in a cycle, with the window shown (offscreen
// unless a display is given) and a long run's worth of points on it, measured two ways:
// a sample added and the whole window painted at once (repaint), and a sample added and
// then the event loop left to paint what the addition asked for, as in a run. The goal is
// 5 ms a cycle on the machine at the bench.
#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "app/AppResources.h"
#include "app/ChartWindow.h"

namespace {

adccal::ChartSample Reading(int i) {
  const double t = i;
  return {adccal::ChartPhase::Settle, 0, t, {0.002 + 1e-5 * t, 0.3 * (1 - std::exp(-t / 5.0)), 1e-4}, {}};
}

void Measure(const char* how, adccal::ChartWindow& chart, const std::function<void()>& paint) {
  chart.Begin("Идет градуировка по UREF RREF.", true);
  QApplication::processEvents();
  constexpr int Cycles = 200;
  double longest = 0, total = 0;
  for (int i = 0; i < Cycles; ++i) {
    QElapsedTimer cycle;
    cycle.start();
    chart.Add(Reading(i));
    paint();
    const double ms = static_cast<double>(cycle.nsecsElapsed()) / 1e6;
    longest = std::max(longest, ms);
    total += ms;
  }
  std::printf("chart, %d cycles on screen, %s: mean %.2f ms, longest %.2f ms a cycle (goal: 5 ms)\n", Cycles,
              how, total / Cycles, longest);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  adccal::PrepareApplication(app);
  adccal::ChartWindow chart;
  chart.show();
  // Painting reaches a window only once the display has exposed it: under a window manager
  // that takes a moment, and a cycle measured before it would paint nothing.
  QElapsedTimer waited;
  waited.start();
  while ((!chart.windowHandle() || !chart.windowHandle()->isExposed()) && waited.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  QApplication::processEvents();
  Measure("whole window repainted", chart, [&] { chart.repaint(); });
  Measure("as the event loop paints", chart, [] { QApplication::processEvents(); });
  return 0;
}
