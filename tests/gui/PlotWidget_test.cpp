// The plot painted offscreen into a picture: its line, a band and a mark land on the pixels
// the axes put them at, at a pixel ratio of 1 and of 2.
#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>

#include <cmath>

#include "app/PlotWidget.h"
#include "gui/GuiBench.h"

using namespace adccal;

namespace {

const QColor LineColour(0, 0, 255);
const QColor BandColour(160, 255, 160);
const QColor MarkColour(255, 128, 0);

// The colour nearest `want` within a pixel either side of (x, y), as distance.
int Nearest(const QImage& image, QPointF at, const QColor& want) {
  int best = 1000;
  const QPoint p = at.toPoint();
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const QColor c = image.pixelColor(p.x() + dx, p.y() + dy);
      best = std::min(best, std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
                                std::abs(c.blue() - want.blue()));
    }
  return best;
}

// Records the rectangles it is asked to paint.
class WatchedPlot : public PlotWidget {
public:
  QList<QRect> painted;

protected:
  void paintEvent(QPaintEvent* event) override {
    painted << event->rect();
    PlotWidget::paintEvent(event);
  }
};

}  // namespace

class PlotWidgetTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { test::PrepareTestApplication(); }
  void aKnownSeriesLandsWhereItsAxesPutIt_data();
  void aKnownSeriesLandsWhereItsAxesPutIt();
  void theAxesFollowTheDataAndComeBackWhenCleared();
  void aPointWithinTheAxesRepaintsOnlyItsPieceOfLine();
};

void PlotWidgetTest::aKnownSeriesLandsWhereItsAxesPutIt_data() {
  QTest::addColumn<qreal>("ratio");
  QTest::newRow("1") << qreal(1);
  QTest::newRow("2") << qreal(2);
}

void PlotWidgetTest::aKnownSeriesLandsWhereItsAxesPutIt() {
  QFETCH(qreal, ratio);
  PlotWidget plot;
  plot.resize(400, 300);
  plot.SetAxisTitles("Время, с", "U1, ед. АЦП");
  const int band = plot.AddBand(BandColour);
  const int line = plot.AddSeries(LineColour, Qt::SolidLine, 2);
  const int span = plot.AddSeries(Qt::darkGray, Qt::SolidLine, 1);
  const int mark = plot.AddMark(MarkColour, Qt::SolidLine);
  for (int t = 0; t <= 8; ++t) plot.Append(line, QPointF(t, 0.2));   // flat at 0.2
  plot.Append(span, QPointF(8, 0));                                    // the data span 0 to 1
  plot.Append(span, QPointF(8, 1));
  plot.SetBand(band, 2, 4);
  plot.SetMark(mark, 5, "установился: 5 с");

  // 0 to 1 with a tenth to spare; 0 to 10 s.
  QCOMPARE(plot.XRange().low, 0.0);
  QCOMPARE(plot.XRange().high, 10.0);
  QVERIFY(std::abs(plot.YRange().low + 0.05) < 1e-12 && std::abs(plot.YRange().high - 1.05) < 1e-12);

  QImage image(QSize(400, 300) * ratio, QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  {
    QPainter painter(&image);
    plot.Render(painter, QRectF(0, 0, 400, 300));
  }
  const QRectF area = plot.PlotArea();
  QVERIFY(area.width() > 250 && area.height() > 180);   // the axes' labels leave room for data
  const auto at = [&](double seconds, double value) {
    const double fx = seconds / 10, fy = (value + 0.05) / 1.1;
    return QPointF(area.left() + fx * area.width(), area.bottom() - fy * area.height()) * ratio;
  };
  // The line: along it, and clear of it a few pixels above and below.
  for (const double t : {1.0, 3.0, 6.5})
    QVERIFY2(Nearest(image, at(t, 0.2), LineColour) < 60, qPrintable(QString::number(t)));
  QVERIFY(Nearest(image, at(6.5, 0.2) + QPointF(0, 6 * ratio), LineColour) > 200);
  QVERIFY(Nearest(image, at(6.5, 0.2) - QPointF(0, 6 * ratio), LineColour) > 200);
  // The band from 2 to 4 s over the whole height, and nothing of it after.
  QCOMPARE(image.pixelColor(at(3, 0.65).toPoint()), BandColour);
  QCOMPARE(image.pixelColor(at(3, 0.05).toPoint()), BandColour);
  QVERIFY(image.pixelColor(at(4.6, 0.65).toPoint()) != BandColour);
  QVERIFY(image.pixelColor(at(1.4, 0.65).toPoint()) != BandColour);
  // The mark at 5 s, top to bottom, and not beside it.
  for (const double v : {0.0, 0.5, 0.95})
    QVERIFY2(Nearest(image, at(5, v), MarkColour) < 60, qPrintable(QString::number(v)));
  QVERIFY(Nearest(image, at(5.5, 0.5), MarkColour) > 200);
}

void PlotWidgetTest::theAxesFollowTheDataAndComeBackWhenCleared() {
  PlotWidget plot;
  const int line = plot.AddSeries(Qt::blue, Qt::SolidLine, 1, "канал 1");
  QCOMPARE(plot.LegendNames(), QStringList{"канал 1"});
  plot.Append(line, QPointF(0, -3));
  plot.Append(line, QPointF(40, -2));
  plot.Append(line, QPointF(41, NAN));   // no reading: no point, no axis through infinity
  QCOMPARE(plot.Points(line).size(), 2);
  QCOMPARE(plot.XRange().high, 42.0);
  QVERIFY(plot.YRange().low < -3 && plot.YRange().high > -2 && plot.YRange().high < 0);
  plot.ClearData();
  QVERIFY(plot.Points(line).isEmpty());
  QCOMPARE(plot.XRange().high, 10.0);
  QVERIFY(plot.YRange().low < 0 && plot.YRange().high > 0);
}

// A reading that leaves both axes as they are repaints the piece of line from the point
// before; one that moves an axis repaints the plot.
void PlotWidgetTest::aPointWithinTheAxesRepaintsOnlyItsPieceOfLine() {
  WatchedPlot plot;
  plot.resize(400, 300);
  const int line = plot.AddSeries(Qt::blue, Qt::SolidLine, 1.5);
  plot.Append(line, QPointF(0, 0));
  plot.Append(line, QPointF(9, 1));   // the axes now 0..10 s and about -0.05..1.05
  plot.show();
  QVERIFY(QTest::qWaitForWindowExposed(&plot));
  QTRY_VERIFY(!plot.painted.isEmpty());
  plot.painted.clear();

  plot.Append(line, QPointF(9.5, 0.5));
  QTRY_COMPARE(plot.painted.size(), 1);
  const QRect piece = plot.painted[0];
  const QPointF from = plot.ToPixel({9, 1}), to = plot.ToPixel({9.5, 0.5});
  QVERIFY2(piece.width() < 40 && piece.contains(from.toPoint()) && piece.contains(to.toPoint()),
           qPrintable(QString("%1,%2 %3x%4").arg(piece.x()).arg(piece.y()).arg(piece.width()).arg(piece.height())));

  plot.painted.clear();
  plot.Append(line, QPointF(9.8, 3));   // a new highest value: the value axis moves
  QTRY_COMPARE(plot.painted.size(), 1);
  QCOMPARE(plot.painted[0], plot.rect());
}

QTEST_MAIN(PlotWidgetTest)
#include "PlotWidget_test.moc"
