#pragma once
// Where the tool windows stand on the screen the main window is on. Pure arithmetic over
// frames (the window manager's decoration included) and a screen's available area, so that
// any screen can be tried without one.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace adccal {

// A remembered place is taken again only where the whole window is on the area: after a
// change to a smaller screen it would stand partly off it.
bool StillFits(const QRect& frame, const QRect& area);

// The frame moved, not resized, so that as much of it as its size allows lies on the area,
// its top left corner (title bar) first.
QRect MovedWithin(QRect frame, const QRect& area);

// The frame centred over the main window's frame, then moved onto the area.
QRect CentredOver(QSize frame, const QRect& mainFrame, const QRect& area);

struct ChartPlace {
  QRect chart;        // the chart's frame
  QPoint mainFrame;   // where the main window's frame goes (where it was, unless it had to make room)
};

// The chart during a run, where the operator has not placed it: beside the main window where
// `least` fits (the main window moved to one side of the area when that makes the room);
// else below it; else over its lower part, under `keepInSight` (the main window's part that
// must stay visible: the run's panel lines), the main window moved up as far as needed to
// give the chart `least` height. The chart is never larger than `wanted`, nor than the area.
ChartPlace PlaceChart(const QRect& area, const QRect& mainFrame, const QRect& keepInSight,
                      QSize wanted, QSize least);

}  // namespace adccal
