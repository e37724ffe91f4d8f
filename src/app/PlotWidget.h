#pragma once
// A plot of readings against time, painted with QPainter: lines (series) in their colours
// and dash styles, shaded bands across the plot's height, horizontal levels over part of
// the time, vertical marks with a label, a legend of the named lines and bands, and axes
// with round ticks that follow the data (PlotScale.h). It knows nothing of what it shows.
//
// Adding a point that leaves both axes as they are repaints only the new piece of line;
// anything else repaints the plot.

#include <QColor>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <map>

#include "app/PlotScale.h"

class QPainter;

namespace adccal {

class PlotWidget : public QWidget {
  Q_OBJECT
public:
  explicit PlotWidget(QWidget* parent = nullptr);

  void SetAxisTitles(const QString& x, const QString& y);

  // Each returns the id its setters take. A name puts the item in the legend.
  int AddSeries(const QColor& colour, Qt::PenStyle style, qreal width, const QString& name = {});
  int AddBand(const QColor& fill, const QString& name = {});
  int AddLevel(const QColor& colour, qreal width);
  int AddMark(const QColor& colour, Qt::PenStyle style);
  void RemoveSeries(int id);

  void Append(int series, QPointF point);
  void SetBand(int band, double from, double to);
  void SetLevel(int level, double from, double to, double value);
  void SetMark(int mark, double x, const QString& label);
  // Every line, band, level and mark empty again (they stay, for the next run); the axes
  // back to their start.
  void ClearData();

  const QList<QPointF>& Points(int series) const;
  bool HasSeries(int series) const { return series_.count(series) != 0; }
  struct Level {
    QPen pen;
    bool shown = false;
    double from = 0, to = 0, value = 0;
  };
  const Level& LevelOf(int level) const { return levels_.at(level); }
  struct Mark {
    QPen pen;
    bool shown = false;
    double x = 0;
    QString label;
  };
  const Mark& MarkOf(int mark) const { return marks_.at(mark); }
  QStringList LegendNames() const;

  plot::Range XRange() const { return x_; }
  plot::Range YRange() const { return y_; }
  // Where the data area lies in a plot of this widget's size, and where a value falls in it.
  QRectF PlotArea() const { return AreaFor(QRectF(rect())); }
  QPointF ToPixel(QPointF value) const { return Map(PlotArea(), value); }

  // Paints the whole plot into `target` (a picture of any size or pixel ratio).
  void Render(QPainter& painter, const QRectF& target) const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  struct Series {
    QPen pen;
    QString name;
    QList<QPointF> points;
  };
  struct Band {
    QColor fill;
    QString name;
    bool shown = false;
    double from = 0, to = 0;
  };
  struct LegendEntry {
    QString name;
    QPen pen;
    QColor fill;   // a band's: a swatch in place of a line
  };

  QRectF AreaFor(const QRectF& whole) const;
  // Whether the y title fits along an axis of `along`; where it does not (a short plot, as the
  // chart docked on a small screen has) it stands above the data area instead.
  bool YTitleAlongAxis(qreal along) const;
  QPointF Map(const QRectF& area, QPointF value) const;
  QList<LegendEntry> Legend() const;
  // True when the axes changed: then the plot is repainted whole.
  bool Rescale();
  void PaintFrame(QPainter& painter, const QRectF& whole, const QRectF& area, const QRectF& dirty) const;
  void PaintData(QPainter& painter, const QRectF& area, const QRectF& dirty) const;

  QString xTitle_, yTitle_;
  std::map<int, Series> series_;   // painted in the order made
  std::map<int, Band> bands_;
  std::map<int, Level> levels_;
  std::map<int, Mark> marks_;
  int nextId_ = 0;
  bool empty_ = true;
  double low_ = 0, high_ = 0, last_ = 0;
  plot::Range x_, y_;
};

}  // namespace adccal
