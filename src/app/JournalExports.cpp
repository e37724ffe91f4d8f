/*
 * Turns journal entries and a certificate into file bytes with Qt, and writes those bytes to disk.
 * The CSV text and the certificate HTML come from the report layer, with times given as local
 * display text. The HTML is laid out in memory as a landscape A4 PDF at 300 dpi, and a failed
 * write comes back as text for the operator.
 */
#include "app/JournalExports.h"

#include <QBuffer>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cerrno>

#include "app/JournalModel.h"
#include "base/Platform.h"

namespace adccal {

namespace {

std::string LocalTime(const std::string& utc) { return LocalTimeText(utc).toStdString(); }

}  // namespace

QByteArray JournalCsv(const std::vector<JournalEntry>& entries) {
  return QByteArray::fromStdString(JournalCsv(entries, LocalTime));
}

QByteArray CertificatePdf(const Certificate& certificate) {
  Certificate c = certificate;
  // A certificate that has no time formatter of its own gets the window's local-time one; the
  // caller's certificate is left as it was.
  if (!c.localTime) c.localTime = LocalTime;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    // The writer and the text document are destroyed at the end of this block, before `bytes` is
    // returned.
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
    document.setHtml(QString::fromStdString(CertificateHtml(c)));
    document.print(&writer);   // laid out on the writer's pages, fonts at their point sizes
  }
  return bytes;
}

QString SaveExport(const QString& path, const QByteArray& bytes) {
  const std::filesystem::path file = PathFromUtf8(path.toStdString());
  // Cleared first, so that the errno read after a failed replace belongs to this call and is not
  // left over from an earlier one.
  errno = 0;
  if (ReplaceFileContents(file, bytes.toStdString())) return {};
  const int error = errno;
  return QString::fromStdString(ReplaceFailureReason(file, error));
}

}  // namespace adccal
