/*
 * Builds the certificate as one HTML text and paints it into an in-memory A4 PDF, which is
 * returned as bytes. Body turns the content into HTML, escaping each value taken from the content.
 * CalibrationCertificatePdf lays that HTML out at the height left between a header band and a
 * footer band. It then paints each page's slice of the layout under a header with the laboratory
 * and the certificate number, and above a footer with the number and "page X of Y".
 */
#include "app/CertificatePdf.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

namespace adccal {

namespace {

// Escaping makes characters such as < or & in journal text show as they are instead of being read
// as markup.
QString H(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

QString Row(const QString& label, const QString& value) {
  return "<tr><td width=34%><b>" + label + "</b></td><td>" + value + "</td></tr>";
}

// The `none` wording is a literal of this file and goes in unescaped; only given text is escaped.
QString OrNone(const std::string& text, const char* none = "не указан") {
  return text.empty() ? QString(none) : H(text);
}

QString Body(const CertificateContent& c) {
  QString html;
  html += "<h2 align=center>" + QString(CertificateTitle) + " № " + H(c.number) + "</h2>";
  html += "<p align=center>" + OrNone(c.laboratory, "лаборатория не указана") + "<br>" +
          OrNone(c.laboratoryAddress, "адрес не указан") + "</p>";
  html += "<table width=100% cellpadding=2>";
  html += Row("Заказчик", H(c.customer));
  html += Row("Объект калибровки", H(c.model) + ", заводской № " + OrNone(c.serial));
  html += Row("Сетевой адрес", H(c.networkAddress));
  html += Row("Каналы", H(c.channels));
  html += Row("Дата калибровки", H(c.calibrated));
  html += Row("Дата выдачи", H(c.issued));
  html += Row("Условия калибровки", OrNone(c.conditions, "не указаны"));
  html += Row("Правило принятия решения", H(c.decisionRule));
  html += "</table>";
  html += "<h3>Методика</h3><p>";
  for (const std::string& line : c.method) html += H(line) + "<br>";
  html += "</p><h3>Результаты</h3>";
  html += "<table class=results border=1 cellspacing=0 cellpadding=2 width=100%><thead><tr><th>Канал</th>"
          "<th>Конст.</th><th>Найдено</th><th>Оставлено</th><th>U</th><th>k</th><th>P</th>"
          "<th>Отклонение найденного от оставленного</th><th>Допуск</th><th>Решение</th></tr></thead>";
  for (const CertificateResult& r : c.results) {
    html += "<tr><td align=center>" + QString::number(r.channel) + "</td>";
    // The order of these nine cells must match the header columns after the channel column; with
    // the channel cell, a row has ten cells, as the header has.
    for (const std::string* cell : {&r.constant, &r.asFound, &r.asLeft, &r.uncertainty, &r.k, &r.probability,
                                    &r.deviation, &r.tolerance, &r.verdict})
      html += "<td>" + H(*cell) + "</td>";
    html += "</tr>";
  }
  html += "</table>";
  html += "<p>U — расширенная неопределённость, k — коэффициент охвата, P — вероятность охвата; отклонение и "
          "допуск — в единицах константы и в процентах от оставленного значения.</p>";
  html += "<h3>Прослеживаемость: применённые эталоны</h3>";
  // With no standards, a sentence stands in place of an empty table; the notes section is left out
  // entirely when there are none.
  if (c.standards.empty()) {
    html += "<p>Эталоны не указаны.</p>";
  } else {
    html += "<table border=1 cellspacing=0 cellpadding=2 width=100%><thead><tr><th>Эталон</th><th>Заводской №</th>"
            "<th>Свидетельство (сертификат)</th><th>Действителен до</th><th>Калибровал</th></tr></thead>";
    for (const CertificateStandard& s : c.standards)
      html += "<tr><td>" + H(s.what) + "</td><td>" + H(s.serial) + "</td><td>" + H(s.certificate) + "</td><td>" +
              H(s.validUntil) + "</td><td>" + H(s.calibratedBy) + "</td></tr>";
    html += "</table>";
  }
  if (!c.notes.empty()) {
    html += "<h3>Примечания</h3><p>";
    for (const std::string& n : c.notes) html += H(n) + "<br>";
    html += "</p>";
  }
  html += "<p><b>" + QString(CertificateScope) + ".</b></p>";
  html += "<p><br>Калибровку выполнил: " + OrNone(c.performer) + " &nbsp;&nbsp; ____________________</p>";
  html += "<p><br>Утвердил: " + OrNone(c.approver) + " &nbsp;&nbsp; ____________________</p>";
  html += "<p align=center><br><b>— " + QString(CertificateEnd) + " № " + H(c.number) + " —</b></p>";
  return html;
}

}  // namespace

QByteArray CalibrationCertificatePdf(const CertificateContent& content) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // The PDF writer writes into `bytes` through this buffer, and the file is complete only once the
  // painter ends below.
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageOrientation(QPageLayout::Portrait);
  writer.setPageMargins(QMarginsF(15, 12, 12, 12), QPageLayout::Millimeter);
  writer.setTitle(QString(CertificateTitle) + " № " + QString::fromStdString(content.number));
  writer.setCreator("adccal");
  // Page rectangles and bands are measured in pixels at this resolution: the 210 mm A4 width less
  // 15 + 12 mm of margins leaves 183 mm, about 2161 pixels.
  writer.setResolution(300);

  QFont font("DejaVu Sans");
  font.setPointSizeF(8.5);
  QTextDocument document;
  // The layout measures fonts on the writer, so lines break where they will be painted.
  document.documentLayout()->setPaintDevice(&writer);
  document.setDefaultFont(font);
  document.setDefaultStyleSheet("th { background: #e8e8e8; } table.results { font-size: 7.5pt; } h2 { font-size: 14pt; } h3 { font-size: 10pt; }");
  document.setHtml(Body(content));

  // The paint rectangle is moved to start at 0,0, matching the painter's origin at the margin
  // corner.
  const QRect page = writer.pageLayout().paintRectPixels(writer.resolution()).translated(
      -writer.pageLayout().paintRectPixels(writer.resolution()).topLeft());
  QFont small = font;
  small.setPointSizeF(7.5);
  // The header takes the top band and the footer the bottom band, each two small lines high; the
  // body gets what lies between.
  const int band = QFontMetrics(small, &writer).height() * 2;
  const QRectF body(0, band, page.width(), page.height() - 2 * band);
  // Giving the page size splits the document into pages, so the total is known before any footer
  // is painted.
  document.setPageSize(body.size());
  const int pages = document.pageCount();

  QPainter painter(&writer);
  const QString number = QString::fromStdString(content.number);
  for (int p = 0; p < pages; ++p) {
    // The writer starts on its first page, so a new page is opened only before the second page and
    // after.
    if (p > 0) writer.newPage();
    painter.setFont(small);
    painter.drawText(QRect(0, 0, page.width(), band), Qt::AlignLeft | Qt::AlignTop,
                     QString::fromStdString(content.laboratory));
    painter.drawText(QRect(0, 0, page.width(), band), Qt::AlignRight | Qt::AlignTop,
                     QString(CertificateTitle) + " № " + number);
    painter.drawLine(0, band * 3 / 4, page.width(), band * 3 / 4);
    painter.drawText(QRect(0, page.height() - band, page.width(), band), Qt::AlignRight | Qt::AlignBottom,
                     "№ " + number + "   стр. " + QString::number(p + 1) + " из " + QString::number(pages));
    painter.save();
    // Shifts slice p of the document to the body's top: with a band of 60 and a body height of
    // 3000, page 2 shifts by 60 - 3000 = -2940, so document y 3000..6000 is painted at 60..3060.
    painter.translate(0, body.top() - p * body.height());
    document.drawContents(&painter, QRectF(0, p * body.height(), body.width(), body.height()));
    // Restoring keeps the next page's header and footer free of this shift.
    painter.restore();
  }
  painter.end();
  return bytes;
}

}  // namespace adccal
