#include "app/WindowPlacement.h"

#include <algorithm>

namespace adccal {

namespace {
// The start that puts a span of `length` inside [low, high], its start first when it cannot.
int Within(int start, int length, int low, int high) {
  return std::max(low, std::min(start, high - length + 1));
}

ChartPlace Beside(const QRect& area, const QRect& main, QSize wanted) {
  const int rightRoom = area.right() - main.right();
  const int leftRoom = main.left() - area.left();
  const bool right = rightRoom >= leftRoom;
  const int width = std::min(wanted.width(), right ? rightRoom : leftRoom);
  const int x = right ? main.right() + 1 : main.left() - width;
  const int y = Within(main.top(), wanted.height(), area.top(), area.bottom());
  return {QRect(x, y, width, wanted.height()), main.topLeft()};
}

// Docked under `top` (below the main window, or over its lower part), as wide as the main
// window where the chart alone would be narrower.
QRect Docked(const QRect& area, const QRect& main, int top, QSize wanted) {
  const int width = std::min(area.width(), std::max(wanted.width(), main.width()));
  const int height = std::min(wanted.height(), area.bottom() - top + 1);
  return QRect(Within(main.left(), width, area.left(), area.right()), top, width, height);
}
}  // namespace

bool StillFits(const QRect& frame, const QRect& area) { return frame.isValid() && area.contains(frame); }

QRect MovedWithin(QRect frame, const QRect& area) {
  frame.moveTo(Within(frame.left(), frame.width(), area.left(), area.right()),
               Within(frame.top(), frame.height(), area.top(), area.bottom()));
  return frame;
}

QRect CentredOver(QSize frame, const QRect& mainFrame, const QRect& area) {
  QRect placed(QPoint(0, 0), frame);
  placed.moveCenter(mainFrame.center());
  return MovedWithin(placed, area);
}

ChartPlace PlaceChart(const QRect& area, const QRect& mainFrame, const QRect& keepInSight,
                      QSize wanted, QSize least) {
  wanted = wanted.boundedTo(area.size());
  least = least.boundedTo(wanted);
  const QRect main = MovedWithin(mainFrame, area);

  const int sideRoom = std::max(area.right() - main.right(), main.left() - area.left());
  if (sideRoom >= least.width()) return Beside(area, main, wanted);
  if (area.width() - main.width() >= least.width()) {
    // The main window goes to the side it is nearer, the chart to the other.
    QRect moved = main;
    if (main.left() - area.left() <= area.right() - main.right())
      moved.moveLeft(area.left());
    else
      moved.moveRight(area.right());
    return Beside(area, moved, wanted);
  }
  if (area.bottom() - main.bottom() >= least.height())
    return {Docked(area, main, main.bottom() + 1, wanted), main.topLeft()};

  // Over the main window's lower part, under the panel's lines; the main window goes up
  // (not above the area) where the chart would be lower than `least` below them.
  const int below = keepInSight.bottom() - mainFrame.top() + 1;   // the main window's height kept in sight
  const int top = std::max(area.top(), std::min(main.top(), area.bottom() - least.height() + 1 - below));
  const int chartTop = std::min(top + below, area.bottom() - least.height() + 1);
  return {Docked(area, main, chartTop, wanted), QPoint(main.left(), top)};
}

}  // namespace adccal
