// The certificate on paper: a certificate of many constants runs over two pages, each with the
// number and "стр. X из Y", the end mark on the last; fonts embedded; a write that failed is
// printed as failed, never as "годен".

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "app/CertificatePdf.h"
#include "report/CalibrationCertificate.h"

using namespace adccal;

namespace {

QString Run(const QString& program, const QStringList& arguments) {
  QProcess p;
  p.start(program, arguments);
  if (!p.waitForFinished(30000)) return program + " did not run (poppler-utils)";
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Every constant of every channel, all in tolerance and written, except KU of channel 5: its
// write failed with code 2, though the value found equals the one that was to be left.
CertificateContent ManyConstants() {
  Instrument instrument;
  instrument.id = 1;
  instrument.serial = "7Ф1-0442";
  instrument.address = 3;
  CertificateCoverage coverage{.instrument = 1, .entries = {}};
  std::int64_t id = 0;
  for (int channel = 1; channel <= 12; ++channel)
    for (const std::string& kind : ToleranceKinds()) {
      if (kind == "KI020" || kind == "RREF") continue;
      JournalEntry e;
      e.id = ++id;
      e.time = "2026-12-16T09:00:00.000Z";
      e.instrument = 1;
      e.source = write_source::Page;
      e.write.channel = channel;
      e.write.constant = kind;
      e.write.asFound = 94.0;
      e.write.asLeft = 94.01;
      if (channel == 5 && kind == "KU") e.write.code = 2;
      coverage.entries.push_back(e);
    }
  LaboratorySettings lab;
  lab.name = "Лаборатория";
  for (const std::string& kind : ToleranceKinds()) lab.tolerancePercent[kind] = 0.1;
  const CertificateSources sources{.run = {}, .standard = {}, .localDate = [](const std::string& t) {
                                     return t.substr(0, 10);
                                   }};
  return ComposeCertificate(instrument, coverage, lab, sources, "ЛК-2026-0012", "2026-12-17");
}

}  // namespace

class CertificatePdfTest : public QObject {
  Q_OBJECT

private slots:
  void aLongCertificateCarriesItsNumberAndPageOfPagesOnEveryPage();
};

void CertificatePdfTest::aLongCertificateCarriesItsNumberAndPageOfPagesOnEveryPage() {
  const CertificateContent content = ManyConstants();
  QCOMPARE(content.results.size(), std::size_t{48});
  QTemporaryDir dir;
  const QString path = dir.filePath("certificate.pdf");
  {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(CalibrationCertificatePdf(content));
  }
#ifdef _WIN32
  QFile written(path);
  QVERIFY(written.open(QIODevice::ReadOnly) && written.read(5) == "%PDF-");
  QSKIP("its pages are read with poppler's pdfinfo and pdftotext, Linux programs");
#endif
  const QString info = Run("pdfinfo", {path});
  QVERIFY2(QRegularExpression("Pages:\\s+2\\n").match(info).hasMatch(), qPrintable(info));
  for (int page : {1, 2}) {
    const QString text = Run("pdftotext", {"-layout", "-f", QString::number(page), "-l", QString::number(page), path, "-"});
    const QString pageOfPages = "№ ЛК-2026-0012\\s+стр\\. " + QString::number(page) + " из 2";
    QVERIFY2(QRegularExpression(pageOfPages).match(text).hasMatch(), qPrintable(text));
    QVERIFY2(text.contains("Сертификат калибровки № ЛК-2026-0012"), qPrintable(text));
    QCOMPARE(text.contains("Конец сертификата № ЛК-2026-0012"), page == 2);
  }
  const QString text = Run("pdftotext", {"-layout", path, "-"});
  QCOMPARE(text.count("запись не удалась (код 2)"), 1);
  QCOMPARE(text.count("не записано"), 1);
  for (const QString& line : text.split('\n'))
    if (line.contains("не записано")) QVERIFY2(!line.contains("годен"), qPrintable(line));
  // 47 verdicts and the decision rule's own words; none of them "не годен".
  QCOMPARE(text.count("годен"), 48);
  QCOMPARE(text.count("не годен"), 0);
  // Every font the writer used is in the file.
  const QStringList fonts = Run("pdffonts", {path}).split('\n').mid(2);
  QVERIFY(!fonts.isEmpty());
  for (const QString& font : fonts)
    if (!font.trimmed().isEmpty()) QVERIFY2(font.contains(QRegularExpression("\\syes\\s")), qPrintable(font));
}

QTEST_MAIN(CertificatePdfTest)
#include "CertificatePdf_test.moc"
