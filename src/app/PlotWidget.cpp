/*
 * Plots readings against time, and only the pixels a change touches are repainted. Append,
 * SetBand, SetLevel and SetMark store the data and mark a region for repainting. Append also
 * widens the stored extremes low_, high_ and last_, and Rescale turns them into the axes x_ and y_
 * through plot::TimeRange and plot::ValueRange. paintEvent and Render both lay out the data area
 * with AreaFor. PaintFrame then draws the background, bands, grid, labels, legend and mark labels,
 * and PaintData draws the lines, levels and marks clipped to that area. All four kinds of item
 * take their ids from the one counter nextId_, so an id is never shared between kinds.
 */
#include "app/PlotWidget.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace adccal {

namespace {

const QColor FrameColour("#808080");
const QColor GridColour("#e4e4e4");
const QColor TextColour("#202020");
// The spacing in pixels between the data area, tick labels, titles and legend.
constexpr qreal Gap = 4;
constexpr qreal LegendSwatch = 22;

// Fixed-point with the same decimals for every tick of an axis, so AreaFor measures exactly the
// text PaintFrame later draws.
QString TickText(double value, int decimals) { return QString::number(value, 'f', decimals); }

}  // namespace

PlotWidget::PlotWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);   // every pixel is painted: nothing below to clear
  // Sets the axes to their start: time 0 to 10 s, values ±1e-3.
  ClearData();
}

void PlotWidget::SetAxisTitles(const QString& x, const QString& y) {
  xTitle_ = x;
  yTitle_ = y;
  update();
}

int PlotWidget::AddSeries(const QColor& colour, Qt::PenStyle style, qreal width, const QString& name) {
  QPen pen(colour, width, style, Qt::RoundCap, Qt::RoundJoin);
  // A named line joins the legend, which widens the right margin, so the whole plot is repainted.
  series_[nextId_] = {pen, name, {}};
  if (!name.isEmpty()) update();
  return nextId_++;
}

int PlotWidget::AddBand(const QColor& fill, const QString& name) {
  Band band;
  band.fill = fill;
  band.name = name;
  bands_[nextId_] = band;
  return nextId_++;
}

int PlotWidget::AddLevel(const QColor& colour, qreal width) {
  Level level;
  level.pen = QPen(colour, width, Qt::SolidLine, Qt::FlatCap);
  levels_[nextId_] = level;
  return nextId_++;
}

int PlotWidget::AddMark(const QColor& colour, Qt::PenStyle style) {
  Mark mark;
  mark.pen = QPen(colour, 1.5, style, Qt::FlatCap);
  marks_[nextId_] = mark;
  return nextId_++;
}

void PlotWidget::RemoveSeries(int id) {
  // erase returns 0 for an id that is not a series, and then nothing is repainted.
  if (series_.erase(id) == 0) return;
  // The axes keep the range they had: the data that made it is still in the other lines
  // or gone with a run that ended.
  update();
}

void PlotWidget::Append(int id, QPointF point) {
  const auto found = series_.find(id);
  // An unknown id is ignored, and so is a point that is NaN or infinite, since it would break the
  // extremes and the pixel mapping.
  if (found == series_.end() || !std::isfinite(point.x()) || !std::isfinite(point.y())) return;
  Series& s = found->second;
  s.points.append(point);
  // The first point after ClearData sets all three extremes. After that, low_ and high_ span the y
  // of every series together and last_ is the largest x.
  low_ = empty_ ? point.y() : std::min(low_, point.y());
  high_ = empty_ ? point.y() : std::max(high_, point.y());
  last_ = empty_ ? point.x() : std::max(last_, point.x());
  empty_ = false;
  // When the axes moved, every pixel moves, so the whole plot is repainted. A series' first point
  // has no segment to repaint alone.
  if (Rescale() || s.points.size() < 2) {
    update();
    return;
  }
  // Only the new piece of line: from the point before to this one, with the pen's width.
  const QRectF area = PlotArea();
  // The axes did not change, so the previous point maps to the same pixel it was drawn at.
  const QPointF a = Map(area, s.points[s.points.size() - 2]);
  const QPointF b = Map(area, point);
  // Pen width plus 2 px for antialiasing. A 1.5 px pen dirties 3.5 px beyond the segment's box on
  // each side.
  const qreal margin = s.pen.widthF() + 2;
  update(QRectF(a, b).normalized().adjusted(-margin, -margin, margin, margin).toAlignedRect());
}

void PlotWidget::SetBand(int id, double from, double to) {
  // std::map::at throws for an id that is not a band.
  Band& band = bands_.at(id);
  const QRectF area = PlotArea();
  // The strip between the band's old and new edges is all that changes as a band grows.
  const double oldFrom = band.shown ? band.from : from, oldTo = band.shown ? band.to : from;
  band.shown = true;
  band.from = from;
  band.to = to;
  const double left = Map(area, {std::min(oldFrom, from), 0}).x();
  const double right = Map(area, {std::max(oldTo, to), 0}).x();
  // With the left edge fixed, only the part between the old and new right edges changes. Otherwise
  // the strip runs from the leftmost edge to the rightmost one, 1 px wider on each side.
  if (oldFrom == from)
    update(QRectF(QPointF(Map(area, {std::min(oldTo, to), 0}).x() - 1, area.top()),
                  QPointF(right + 1, area.bottom()))
               .toAlignedRect());
  else
    update(QRectF(QPointF(left - 1, area.top()), QPointF(right + 1, area.bottom())).toAlignedRect());
}

void PlotWidget::SetLevel(int id, double from, double to, double value) {
  Level& level = levels_.at(id);
  level.shown = true;
  level.from = from;
  level.to = to;
  // Levels, like marks, do not enter the axes. One outside the value range is cut off by
  // PaintData's clip.
  level.value = value;
  update();
}

void PlotWidget::SetMark(int id, double x, const QString& label) {
  Mark& mark = marks_.at(id);
  mark.shown = true;
  mark.x = x;
  mark.label = label;
  update();
}

void PlotWidget::ClearData() {
  // The items keep their ids, pens and names. Only the points are dropped and the bands, levels
  // and marks hidden.
  for (auto& [id, s] : series_) s.points.clear();
  for (auto& [id, b] : bands_) b.shown = false;
  for (auto& [id, l] : levels_) l.shown = false;
  for (auto& [id, m] : marks_) m.shown = false;
  empty_ = true;
  low_ = high_ = last_ = 0;
  x_ = plot::TimeRange(0);
  y_ = {-1e-3, 1e-3};
  update();
}

// Throws for an id that is not a series.
const QList<QPointF>& PlotWidget::Points(int id) const { return series_.at(id).points; }

QStringList PlotWidget::LegendNames() const {
  QStringList names;
  for (const LegendEntry& e : Legend()) names << e.name;
  return names;
}

QList<PlotWidget::LegendEntry> PlotWidget::Legend() const {
  QList<LegendEntry> entries;
  // Bands come before lines. Within each kind, entries follow the order of their ids, which is the
  // order they were made.
  for (const auto& [id, b] : bands_)
    if (!b.name.isEmpty()) entries.append({b.name, Qt::NoPen, b.fill});
  for (const auto& [id, s] : series_)
    if (!s.name.isEmpty()) entries.append({s.name, s.pen, QColor()});
  return entries;
}

// Example: last_ 12.3 gives time {0, 13} (ceil of 12.915). Values 0.999..1.001 give a span of
// max(0.002, 2e-3)·1.1 = 0.0022, so {0.9989, 1.0011}.
bool PlotWidget::Rescale() {
  const plot::Range x = plot::TimeRange(last_);
  const plot::Range y = empty_ ? plot::Range{-1e-3, 1e-3} : plot::ValueRange(low_, high_);
  // Exact comparison. The time axis moves only when the ceiling passes a whole second, and the
  // value axis only on a new extreme.
  const bool changed = !(x == x_) || !(y == y_);
  x_ = x;
  y_ = y;
  return changed;
}

QRectF PlotWidget::AreaFor(const QRectF& whole) const {
  const QFontMetricsF fm(font());
  const qreal h = fm.height();
  // The top keeps one text line for the marks' labels. The bottom keeps two, one for the x tick
  // labels and one for the x title.
  const qreal top = whole.top() + h + Gap;   // room for the marks' labels
  const qreal bottom = whole.bottom() - (h + Gap + h + Gap);
  // The tick count comes from the same height PaintFrame later uses for the area, so the widest
  // label measured here is among those painted. There are at least 2 ticks.
  const int yMost = std::max(2, static_cast<int>((bottom - top) / (h * 1.5)));
  const std::vector<double> ticks = plot::Ticks(y_, yMost);
  const int decimals = plot::TickDecimals(plot::TickStep(y_.high - y_.low, yMost));
  qreal labels = 0;
  for (const double t : ticks) labels = std::max(labels, fm.horizontalAdvance(TickText(t, decimals)));
  qreal legend = 0;
  for (const LegendEntry& e : Legend()) legend = std::max(legend, LegendSwatch + Gap + fm.horizontalAdvance(e.name));
  // The rotated y title takes a column only when it fits along the axis. Otherwise it is drawn
  // above the area and takes no width.
  const qreal title = YTitleAlongAxis(bottom - top) ? h + Gap : 0;
  const qreal left = whole.left() + Gap + title + labels + Gap;
  // Without a legend the last mark's label stands centred on the right edge: half must fit.
  const int xMost = std::max(2, static_cast<int>(whole.width() / (fm.horizontalAdvance("0000") + 3 * Gap)));
  const int xDecimals = plot::TickDecimals(plot::TickStep(x_.high - x_.low, xMost));
  const qreal lastLabel = fm.horizontalAdvance(TickText(x_.high, xDecimals)) / 2 + Gap;
  const qreal right = whole.right() - (legend > 0 ? legend + 4 * Gap : std::max(2 * Gap, lastLabel));
  // The area is kept at least 1 px wide and high, so a very small widget still gets a valid
  // rectangle.
  return QRectF(QPointF(left, top), QPointF(std::max(left + 1, right), std::max(top + 1, bottom)));
}

bool PlotWidget::YTitleAlongAxis(qreal along) const {
  // Measured in bold because the title is painted bold.
  QFont bold = font();
  bold.setBold(true);
  return QFontMetricsF(bold).horizontalAdvance(yTitle_) <= along;
}

// A linear map with y flipped, since pixel y grows downward. Example: x_ {0, 10}, area left 50,
// width 400: x 2.5 maps to 50 + 0.25·400 = 150.
QPointF PlotWidget::Map(const QRectF& area, QPointF value) const {
  const double fx = (value.x() - x_.low) / (x_.high - x_.low);
  const double fy = (value.y() - y_.low) / (y_.high - y_.low);
  return {area.left() + fx * area.width(), area.bottom() - fy * area.height()};
}

void PlotWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRectF whole(rect());
  const QRectF area = AreaFor(whole);
  // The clip limits painting to the rectangle marked dirty, such as the strip Append or SetBand
  // asked for.
  const QRectF dirty(event->rect());
  painter.setClipRect(dirty);
  PaintFrame(painter, whole, area, dirty);
  PaintData(painter, area, dirty);
}

// Treats the whole target as dirty, so everything is painted. save/restore leaves the caller's
// painter as it was.
void PlotWidget::Render(QPainter& painter, const QRectF& target) const {
  painter.save();
  painter.setFont(font());
  // Setting the widget's font first makes the layout measure the same text it paints, at the
  // target's size.
  const QRectF area = AreaFor(target);
  PaintFrame(painter, target, area, target);
  PaintData(painter, area, target);
  painter.restore();
}

void PlotWidget::PaintFrame(QPainter& painter, const QRectF& whole, const QRectF& area, const QRectF& dirty) const {
  // The whole dirty rectangle is overwritten, as WA_OpaquePaintEvent requires, with a white data
  // area on top.
  painter.fillRect(dirty, palette().color(QPalette::Window));
  painter.fillRect(area.intersected(dirty), Qt::white);
  for (const auto& [id, b] : bands_) {
    if (!b.shown) continue;
    const qreal left = std::max(area.left(), Map(area, {b.from, 0}).x());
    const qreal right = std::min(area.right(), Map(area, {b.to, 0}).x());
    // Bands are filled before the grid, so grid lines stay visible across them.
    if (right > left) painter.fillRect(QRectF(QPointF(left, area.top()), QPointF(right, area.bottom())), b.fill);
  }

  const QFontMetricsF fm(painter.fontMetrics());
  const qreal h = fm.height();
  const int yMost = std::max(2, static_cast<int>(area.height() / (h * 1.5)));
  const int xMost = std::max(2, static_cast<int>(area.width() / (fm.horizontalAdvance("0000") + 3 * Gap)));
  const std::vector<double> yTicks = plot::Ticks(y_, yMost);
  const std::vector<double> xTicks = plot::Ticks(x_, xMost);
  const int yDecimals = plot::TickDecimals(plot::TickStep(y_.high - y_.low, yMost));
  const int xDecimals = plot::TickDecimals(plot::TickStep(x_.high - x_.low, xMost));

  // Antialiasing is off and the pen is cosmetic (width 0), and each grid line is rounded to a
  // whole pixel, so grid lines come out one crisp pixel wide.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(GridColour, 0));
  for (const double t : yTicks) {
    const qreal y = std::round(Map(area, {0, t}).y());
    painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
  }
  for (const double t : xTicks) {
    const qreal x = std::round(Map(area, {t, 0}).x());
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
  }
  painter.setPen(QPen(FrameColour, 0));
  painter.drawRect(area);

  // The labels and titles lie outside the data area: a repaint inside it leaves them be.
  if (area.contains(dirty)) return;
  painter.setPen(TextColour);
  for (const double t : yTicks) {
    const qreal y = Map(area, {0, t}).y();
    // Y labels are right-aligned in the strip left of the area and centred on their tick.
    painter.drawText(QRectF(whole.left(), y - h / 2, area.left() - Gap - whole.left(), h),
                     Qt::AlignRight | Qt::AlignVCenter, TickText(t, yDecimals));
  }
  for (const double t : xTicks) {
    const qreal x = Map(area, {t, 0}).x();
    // Each x label sits in an 80 px box centred on its tick, just below the area.
    painter.drawText(QRectF(x - 40, area.bottom() + Gap / 2, 80, h), Qt::AlignHCenter | Qt::AlignTop,
                     TickText(t, xDecimals));
  }
  painter.save();
  QFont bold = painter.font();
  bold.setBold(true);
  painter.setFont(bold);
  // The x title goes on the second text line below the area.
  painter.drawText(QRectF(area.left(), area.bottom() + Gap + h, area.width(), h + Gap),
                   Qt::AlignHCenter | Qt::AlignVCenter, xTitle_);
  if (YTitleAlongAxis(area.height())) {
    // The origin moves to the left edge at the area's mid-height. After a -90° turn, the text box
    // runs along the axis centred on it.
    painter.translate(whole.left() + Gap, area.center().y());
    painter.rotate(-90);
    painter.drawText(QRectF(-area.height() / 2, 0, area.height(), h), Qt::AlignHCenter | Qt::AlignTop, yTitle_);
  } else {
    // The title does not fit along the axis, so it is drawn left-aligned in the top strip above
    // the area.
    painter.drawText(QRectF(area.left(), whole.top(), area.width(), area.top() - whole.top()),
                     Qt::AlignLeft | Qt::AlignVCenter, yTitle_);
  }
  painter.restore();

  // The legend stacks down from the area's top in the right margin, h + Gap/2 per entry.
  qreal y = area.top();
  for (const LegendEntry& e : Legend()) {
    const qreal x = area.right() + 2 * Gap;
    // Only a band's entry carries a valid fill. A line's entry has a default, invalid QColor.
    if (e.fill.isValid()) {
      painter.fillRect(QRectF(x, y + h / 4, LegendSwatch, h / 2), e.fill);
    } else {
      painter.setRenderHint(QPainter::Antialiasing, true);
      QPen pen = e.pen;
      // At least 2 px wide, so a thin or dashed line still shows in a 22 px swatch.
      pen.setWidthF(std::max<qreal>(pen.widthF(), 2));
      painter.setPen(pen);
      painter.drawLine(QPointF(x, y + h / 2), QPointF(x + LegendSwatch, y + h / 2));
      painter.setRenderHint(QPainter::Antialiasing, false);
    }
    painter.setPen(TextColour);
    painter.drawText(QRectF(x + LegendSwatch + Gap, y, whole.right() - x, h), Qt::AlignLeft | Qt::AlignVCenter, e.name);
    y += h + Gap / 2;
  }
  for (const auto& [id, m] : marks_) {
    if (!m.shown || m.label.isEmpty()) continue;
    const qreal x = Map(area, {m.x, 0}).x();
    const qreal width = fm.horizontalAdvance(m.label) + 2;
    // The label is centred on its mark but kept inside the widget. The std::max keeps the clamp's
    // lower bound no greater than its upper one when the label is wider than the widget.
    const qreal left = std::clamp(x - width / 2, whole.left(), std::max(whole.left(), whole.right() - width));
    // A darker shade of the mark's colour, since text is thinner than the line.
    painter.setPen(m.pen.color().darker(130));
    painter.drawText(QRectF(left, whole.top(), width, h), Qt::AlignCenter, m.label);
  }
}

void PlotWidget::PaintData(QPainter& painter, const QRectF& area, const QRectF& dirty) const {
  painter.save();
  // IntersectClip keeps paintEvent's dirty clip and narrows it to the data area.
  painter.setClipRect(area.intersected(dirty), Qt::IntersectClip);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // A line is painted from the point before the dirty strip to the point after it.
  const double fromX = x_.low + (dirty.left() - area.left() - 4) / area.width() * (x_.high - x_.low);
  const double toX = x_.low + (dirty.right() - area.left() + 4) / area.width() * (x_.high - x_.low);
  QPolygonF line;
  for (const auto& [id, s] : series_) {
    const QList<QPointF>& p = s.points;
    if (p.isEmpty()) continue;
    qsizetype first = 0, last = p.size() - 1;
    // Binary search needs points in time order. Otherwise the whole series is drawn.
    if (std::is_sorted(p.begin(), p.end(), [](QPointF a, QPointF b) { return a.x() < b.x(); })) {
      const auto begin = std::lower_bound(p.begin(), p.end(), fromX, [](QPointF a, double x) { return a.x() < x; });
      const auto end = std::upper_bound(p.begin(), p.end(), toX, [](double x, QPointF a) { return x < a.x(); });
      // One point before the strip and one after it, so segments crossing its edges are drawn in
      // full.
      first = std::max<qsizetype>(0, (begin - p.begin()) - 1);
      last = std::min<qsizetype>(p.size() - 1, end - p.begin());
    }
    line.clear();
    for (qsizetype i = first; i <= last; ++i) line.append(Map(area, p[i]));
    painter.setPen(s.pen);
    // A single point has no segment, so it is drawn as a dot.
    if (line.size() == 1)
      painter.drawPoint(line.front());
    else
      painter.drawPolyline(line);
  }
  // Levels and then marks are drawn after the lines, so they lie on top.
  for (const auto& [id, l] : levels_) {
    if (!l.shown) continue;
    painter.setPen(l.pen);
    painter.drawLine(Map(area, {l.from, l.value}), Map(area, {l.to, l.value}));
  }
  for (const auto& [id, m] : marks_) {
    if (!m.shown) continue;
    // On a pixel's middle: a thin upright line between two pixels is smeared over both at half
    // strength, too pale to see.
    const qreal x = std::floor(Map(area, {m.x, 0}).x()) + 0.5;
    painter.setPen(m.pen);
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
  }
  painter.restore();
}

}  // namespace adccal
