#include "app/JournalExports.h"

#include <QBuffer>
#include <QDateTime>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QStringList>
#include <QTextDocument>

#include <cerrno>

#include "app/JournalModel.h"
#include "base/Platform.h"

namespace adccal {

namespace {

QString CsvField(QString text, bool number) {
  text.replace(QChar(u'\0'), QChar(0xFFFD));   // a NUL ends the field in many readers
  if (!number && !text.isEmpty() && QString("=+-@").contains(text.front())) text.prepend('\'');
  if (text.contains(';') || text.contains('"') || text.contains('\n') || text.contains('\r'))
    text = '"' + text.replace("\"", "\"\"") + '"';
  return text;
}

}  // namespace

QByteArray JournalCsv(const std::vector<JournalEntry>& entries) {
  QByteArray csv("\xEF\xBB\xBF");
  csv += "Время;Адрес;Канал;Константа;Найдено;Код чтения;В памяти;Оставлено;Код записи;Источник;Итог градуировки\r\n";
  for (const JournalEntry& e : entries) {
    // The numbers are this program's own texts: a minus there is a sign, not a formula.
    const std::pair<QString, bool> row[] = {{LocalTimeText(e.time), false},
                                            {QString::number(e.write.address), true},
                                            {QString::number(e.write.channel), true},
                                            {QString::fromStdString(e.write.constant), false},
                                            {NumberText(e.write.asFound), true},
                                            {WriteCodeText(e.write.asFoundCode), true},
                                            {NumberText(e.write.asFoundStored), true},
                                            {NumberText(e.write.asLeft), true},
                                            {WriteCodeText(e.write.code), true},
                                            {SourceText(e), false},
                                            {e.runId ? RunOutcomeText(e.outcome) : QString(), false}};
    QStringList cells;
    for (const auto& [cell, number] : row) cells << CsvField(cell, number);
    csv += cells.join(';').toUtf8() + "\r\n";
  }
  return csv;
}

QString CertificateHtml(const Certificate& c) {
  QString html;
  html += "<h2 align=center>Протокол калибровки</h2>";
  html += "<p>Прибор ЗУРМАКС-7Ф1, сетевой адрес " + QString::number(c.address) + "<br>";
  html += "Период: " + c.period.toHtmlEscaped() + "<br>";
  html += "Профиль: " + c.profile.toHtmlEscaped() + "<br>";
  html += "Составлен: " + QDateTime::currentDateTime().toString("dd.MM.yyyy HH:mm") + "</p>";
  html +=
      "<table border=1 cellspacing=0 cellpadding=3 width=100%><tr><th>Дата и время</th><th>Канал</th>"
      "<th>Константа</th><th>Найдено</th><th>Оставлено</th><th>Границы</th><th>Годен</th>"
      "<th>Эталон</th><th>Средние ± СКО</th><th>Источник</th></tr>";
  for (const JournalEntry& e : c.entries) {
    std::optional<JournalRun> run;
    if (e.runId && c.run) run = c.run(*e.runId);
    QString limits, pass = "—", reference, averages;
    if (run) {
      for (const RecordedResult& r : run->record.results)
        if (r.constant == e.write.constant) {
          limits = NumberText(r.min) + " … " + NumberText(r.max);
          pass = r.within ? "да" : "нет";
        }
      QStringList refs;
      for (double v : run->record.references) refs << NumberText(v);
      reference = refs.join(", ") + " " + QString::fromStdString(run->record.referenceUnit);
      for (const RecordedAverage& a : run->record.averages) {
        QStringList parts;
        for (int i = 0; i < 3; ++i)
          parts << QString("U%1=%2±%3").arg(i + 1).arg(QString::asprintf("%.6f", a.averages[static_cast<std::size_t>(i)]),
                                             QString::asprintf("%.6f", a.deviations[static_cast<std::size_t>(i)]));
        averages += parts.join(" ") + " (n=" + QString::number(a.count) + ")<br>";
      }
    }
    // A value the instrument did not take is no calibration, whatever its run computed.
    if (e.write.code != 0) pass = "ошибка записи";
    html += "<tr><td>" + LocalTimeText(e.time) + "</td><td>" + QString::number(e.write.channel) + "</td><td>" +
            QString::fromStdString(e.write.constant).toHtmlEscaped() + "</td><td>" +
            (e.write.asFound ? NumberText(e.write.asFound) : QString("неизвестно")) + "</td><td>" +
            LeftText(e.write).toHtmlEscaped() + "</td><td>" + limits + "</td><td>" + pass + "</td><td>" +
            reference.toHtmlEscaped() + "</td><td>" + averages + "</td><td>" + SourceText(e).toHtmlEscaped() +
            "</td></tr>";
  }
  html += "</table>";
  html += "<p><br><br>Калибровку выполнил: ______________________ / ______________________ /"
          "&nbsp;&nbsp;&nbsp;Подпись: ____________</p>";
  return html;
}

QByteArray CertificatePdf(const Certificate& c) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    writer.setTitle("Протокол калибровки");
    writer.setCreator("adccal");
    writer.setResolution(300);
    QTextDocument document;
    document.setDefaultStyleSheet("th { background: #e8e8e8; }");
    QFont font = document.defaultFont();
    font.setPointSizeF(9);
    document.setDefaultFont(font);
    document.setHtml(CertificateHtml(c));
    document.print(&writer);   // laid out on the writer's pages, fonts at their point sizes
  }
  return bytes;
}

QString SaveExport(const QString& path, const QByteArray& bytes) {
  const std::filesystem::path file = PathFromUtf8(path.toStdString());
  errno = 0;
  if (ReplaceFileContents(file, bytes.toStdString())) return {};
  const int error = errno;
  return QString::fromStdString(ReplaceFailureReason(file, error));
}

}  // namespace adccal
