// Where the chart and the tool windows stand, on the screens of bench PCs with the main
// window where it opens (centred, 769x441 inside a frame of 771x463 under a window manager),
// and where an operator may have put it.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "app/WindowPlacement.h"

namespace adccal {
namespace {

const QSize MainFrame(771, 463);
// The panel's six lines end this far below the main window's frame top.
constexpr int LinesBottom = 340;
const QSize ChartWanted(602, 742);
const QSize ChartLeast(480, 360);

enum class Where { Beside, Below, Over };

struct ChartCase {
  std::string name;
  QRect area;
  QPoint main;   // the main window's frame, top left
  Where where;
};

void PrintTo(const ChartCase& c, std::ostream* out) { *out << c.name; }

QPoint Centred(const QRect& area) { return area.center() - QPoint(MainFrame.width() / 2, MainFrame.height() / 2); }

class ChartPlacement : public ::testing::TestWithParam<ChartCase> {};

TEST_P(ChartPlacement, KeepsThePanelLinesAndTheChartInSightOnTheScreen) {
  const ChartCase& c = GetParam();
  const QRect main(c.main, MainFrame);
  const QRect lines(main.topLeft(), QPoint(main.right(), main.top() + LinesBottom - 1));
  const ChartPlace place = PlaceChart(c.area, main, lines, ChartWanted, ChartLeast);

  const QRect chart = place.chart;
  const QRect mainAfter(place.mainFrame, MainFrame);
  const QRect linesAfter = lines.translated(place.mainFrame - c.main);
  EXPECT_TRUE(c.area.contains(chart)) << chart.x() << "," << chart.y() << " " << chart.width() << "x" << chart.height();
  EXPECT_TRUE(c.area.contains(mainAfter));
  EXPECT_GE(chart.width(), ChartLeast.width());
  EXPECT_GE(chart.height(), ChartLeast.height());
  EXPECT_LE(chart.width(), std::max(ChartWanted.width(), MainFrame.width()));
  EXPECT_LE(chart.height(), ChartWanted.height());
  EXPECT_FALSE(chart.intersects(linesAfter)) << "the chart covers the panel's lines";
  switch (c.where) {
    case Where::Beside:
      EXPECT_FALSE(chart.intersects(mainAfter));
      EXPECT_TRUE(chart.left() == mainAfter.right() + 1 || chart.right() == mainAfter.left() - 1);
      break;
    case Where::Below:
      EXPECT_EQ(chart.top(), mainAfter.bottom() + 1);
      EXPECT_EQ(place.mainFrame, c.main);
      break;
    case Where::Over:
      EXPECT_TRUE(chart.intersects(mainAfter));
      EXPECT_EQ(chart.top(), linesAfter.bottom() + 1);
      break;
  }
}

const QRect Screen1024(0, 0, 1024, 768);
const QRect Screen1280(0, 0, 1280, 1024);
const QRect Screen1920(0, 0, 1920, 1080);
// A task bar of 40 px at the bottom.
const QRect Screen1024Bar(0, 0, 1024, 728);

INSTANTIATE_TEST_SUITE_P(
    BenchScreens, ChartPlacement,
    ::testing::Values(
        ChartCase{"1920x1080 centred: beside, main window stays", Screen1920, Centred(Screen1920), Where::Beside},
        ChartCase{"1280x1024 centred: main window to the left, chart beside", Screen1280, Centred(Screen1280),
                  Where::Beside},
        ChartCase{"1280x1024 main window at the right edge", Screen1280, {509, 100}, Where::Beside},
        ChartCase{"1024x768 centred: over the lower part", Screen1024, Centred(Screen1024), Where::Over},
        ChartCase{"1024x768 main window at the bottom", Screen1024, {126, 305}, Where::Over},
        ChartCase{"1024x768 main window at the top", Screen1024, {0, 0}, Where::Over},
        ChartCase{"1024x728 with a task bar", Screen1024Bar, Centred(Screen1024Bar), Where::Over},
        ChartCase{"1024x1280 portrait: below", QRect(0, 0, 1024, 1280), {126, 0}, Where::Below},
        ChartCase{"second screen to the right", QRect(1280, 0, 1024, 768), {1280 + 126, 152}, Where::Over}),
    [](const ::testing::TestParamInfo<ChartCase>& info) { return "case" + std::to_string(info.index); });

TEST(ChartPlacementOn1280, MovesTheMainWindowOnlySideways) {
  const QRect main(Centred(Screen1280), MainFrame);
  const ChartPlace place = PlaceChart(Screen1280, main, main, ChartWanted, ChartLeast);
  EXPECT_EQ(place.mainFrame.y(), main.top());
  EXPECT_EQ(place.mainFrame.x(), 0);
  EXPECT_EQ(place.chart.left(), MainFrame.width());
}

struct FitCase {
  QRect frame;
  QRect area;
  bool fits;
};

TEST(RememberedPlace, IsKeptOnlyWhereTheWholeWindowIsOnTheScreen) {
  const FitCase cases[] = {
      {QRect(900, 200, 602, 742), Screen1280, false},     // its right edge off the screen
      {QRect(670, 200, 602, 742), Screen1280, true},
      {QRect(670, 200, 602, 742), Screen1024, false},     // the 1280x1024 place on a 1024x768 screen
      {QRect(10, 10, 602, 742), Screen1024, true},
      {QRect(-5, 10, 602, 700), Screen1024, false},
      {QRect(1290, 10, 602, 700), QRect(1280, 0, 1024, 768), true},   // on the main window's second screen
      {QRect(), Screen1024, false},                        // nothing remembered
  };
  for (const FitCase& c : cases)
    EXPECT_EQ(StillFits(c.frame, c.area), c.fits) << c.frame.x() << "," << c.frame.y() << " on " << c.area.width();
}

TEST(ToolWindow, CentredOverTheMainWindowStaysOnTheScreen) {
  // The group window (836x608 with its frame) over a main window at the top and at the bottom
  // of a 1280x1024 screen, the journal (the whole screen) over one on a 1024x768 screen.
  const struct {
    QSize frame;
    QRect main;
    QRect area;
    bool centred;   // there is room to centre it
  } cases[] = {
      {{836, 608}, QRect(Centred(Screen1280), MainFrame), Screen1280, true},
      {{836, 608}, QRect(QPoint(254, 0), MainFrame), Screen1280, false},
      {{836, 608}, QRect(QPoint(254, 560), MainFrame), Screen1280, false},
      {{1024, 768}, QRect(QPoint(126, 305), MainFrame), Screen1024, false},
      {{836, 608}, QRect(QPoint(1280 + 126, 152), MainFrame), QRect(1280, 0, 1024, 768), true},
  };
  for (const auto& c : cases) {
    const QRect placed = CentredOver(c.frame, c.main, c.area);
    EXPECT_EQ(placed.size(), c.frame);
    EXPECT_TRUE(c.area.contains(placed)) << placed.x() << "," << placed.y();
    if (c.centred) {
      EXPECT_LE((placed.center() - c.main.center()).manhattanLength(), 1);
    }
  }
}

}  // namespace
}  // namespace adccal
