// A certificate issued by `adccal --certificate` from the journal a KU run on a pty left: read
// back with pdftotext it states every item; the serial number is asked for and then agreed
// with; a reprint says the same; two programs issuing at once get two numbers.

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "app/AppResources.h"
#include "app/LaboratorySettings.h"
#include "base/NumberText.h"
#include "e2e/PtyWindowBench.h"
#include "journal/Journal.h"
#include "report/JournalReport.h"

using namespace adccal;
using namespace adccal::test;

namespace {

// The outcome of one run of the program. A status of -1 covers a run that did not finish within
// the timeout or did not exit normally, so any check against 0 or 1 fails then.
struct Ran {
  int status = -1;
  QString out, err;
};

// Builds the child's environment from the test's own. It drops the display variables because a
// certificate needs no display, and points XDG_CONFIG_HOME at the given folder, where the test
// writes adccal/adccal.conf.
QProcessEnvironment Environment(const QString& config) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("QT_QPA_PLATFORM");   // the program needs no display for a certificate
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.insert("XDG_CONFIG_HOME", config);
  return env;
}

Ran Run(const QString& config, const QStringList& arguments) {
  QProcess p;
  p.setProcessEnvironment(Environment(config));
  p.start(ADCCAL_PROGRAM, arguments);
  if (!p.waitForFinished(60000)) return {};
  // A crashed process gives -1 here, because the exit code of a crash means nothing.
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
}

// With -layout, pdftotext keeps the items of one printed line together, which the "№ … стр. 1 из
// 1" pattern below relies on. When pdftotext does not finish, the message returned holds none of
// the expected items, so every check fails with it in view.
QString PdfText(const QString& path) {
  QProcess text;
  text.start("pdftotext", {"-layout", path, "-"});
  if (!text.waitForFinished(30000)) return "pdftotext did not run (poppler-utils)";
  return QString::fromUtf8(text.readAllStandardOutput());
}

}  // namespace

class CertificateTest : public QObject {
  Q_OBJECT

private slots:
  // The windows the bench opens and closes must not end the application in the middle of the test.
  void initTestCase() { qApp->setQuitOnLastWindowClosed(false); }
  void aKuRunsJournalGivesACertificateWithEveryItemAndItsReprintSaysTheSame();
};

void CertificateTest::aKuRunsJournalGivesACertificateWithEveryItemAndItsReprintSaysTheSame() {
  PtyWindowBench bench;
  const std::string problem = bench.StartShortKuRun();
  QVERIFY2(problem.empty(), problem.c_str());
  TForm1& f = *bench.form;
  Journal& journal = *f.CalibrationJournal();
  bench.ChooseVoltageStandard(PtyWindowBench::HundredMillivoltStandard());
  bench.ShowPage(2);
  bench.Press(f.Button6);
  // The KU run written from page 2 with the 100 mV standard chosen must leave exactly one entry.
  // The certificate prints its uncertainty and coverage factor, so both must be present.
  const std::vector<JournalEntry> entries = journal.Entries({});
  QCOMPARE(entries.size(), std::size_t{1});
  const JournalEntry entry = entries[0];
  QVERIFY(entry.expandedUncertainty && entry.coverageFactor);

  // The laboratory's settings, in a settings folder of the test's own.
  QTemporaryDir config;
  LaboratorySettings lab;
  lab.name = "Лаборатория калибровки «Эталон-Т»";
  lab.address = "г. Тверь, ул. Заводская, 1";
  lab.prefix = "ЛК";
  // The 50 % KU tolerance is what the certificate prints as "±50 %".
  lab.tolerancePercent = {{"KU", 50.0}};
  lab.performer = "Иванов И. И.";
  lab.approver = "Петров П. П.";
  lab.temperature = "22.5";
  lab.humidity = "45";
  {
    // The inner scope destroys QSettings, which writes the file to disk before the program is
    // started.
    QSettings settings(config.path() + "/adccal/adccal.conf", QSettings::IniFormat);
    SaveLaboratorySettings(settings, lab);
  }
  // The owner is changed on a copy of the instrument and stored back, so that the certificate
  // names the customer.
  Instrument instrument = *journal.InstrumentById(*entry.instrument);
  instrument.owner = "ООО «Заказчик»";
  journal.UpdateInstrument(instrument);

  const QString workdir = QString::fromStdString(bench.folder.Path().string());
  const QString pdfPath = config.filePath("certificate.pdf");
  // Without --serial the instrument's serial number is unknown. The program exits with 1 and
  // leaves neither a PDF nor a certificate in the journal.
  Ran ran = Run(config.path(), {"--workdir", workdir, "--certificate", pdfPath});
  QCOMPARE(ran.status, 1);
  QVERIFY2(ran.err.contains("заводской номер прибора с адресом 1 неизвестен: укажите его параметром --serial"),
           qPrintable(ran.err));
  QVERIFY(!QFile::exists(pdfPath));
  QVERIFY(journal.Certificates().empty());

  ran = Run(config.path(), {"--workdir", workdir, "--certificate", pdfPath, "--serial", "7Ф1-0442"});
  QVERIFY2(ran.status == 0, qPrintable(ran.err));
  const QString number = ran.out.trimmed();
  // The number is the prefix ЛК, four digits, then 0001 for the first certificate issued.
  QVERIFY2(QRegularExpression("^ЛК-\\d{4}-0001$").match(number).hasMatch(), qPrintable(number));
  const QString text = PdfText(pdfPath);
  const QString today = QDate::currentDate().toString("dd.MM.yyyy");
  // entry.time is ISO text with milliseconds. It is turned into local time before the day is
  // taken, so the date matches what the program prints locally.
  const QString day =
      QDateTime::fromString(QString::fromStdString(entry.time), Qt::ISODateWithMs).toLocalTime().toString("dd.MM.yyyy");
  const QString found = QString::fromStdString(JournalNumberText(entry.write.asFound));
  const QString left = QString::fromStdString(JournalNumberText(entry.write.asLeft));
  const QString items[] = {
      "Сертификат калибровки № " + number,
      "Лаборатория калибровки «Эталон-Т»",
      "г. Тверь, ул. Заводская, 1",
      "стр. 1 из 1",
      "ООО «Заказчик»",
      "ЗУРМАКС-7Ф1, заводской № 7Ф1-0442",
      "Сетевой адрес",
      "Дата калибровки",
      day,
      "Дата выдачи",
      today,
      "Градуировки: KU",
      "Число отсчётов (профиль)",
      "Установление:",
      found,
      left,
      QString::fromStdString(SignificantText(*entry.expandedUncertainty)),
      QString::fromStdString(FormatText("%.2f", *entry.coverageFactor)),
      "95.45 %",
      "±50 %",
      "годен",
      "Правило принятия решения",
      "простое: годен, если",
      "Источник напряжения 100 mV",
      "В-1187",
      "С-2026/0412",
      "31.12.2099",
      "температура воздуха 22.5 °C, относительная влажность 45 %",
      "Калибровку выполнил: Иванов И. И.",
      "Утвердил: Петров П. П.",
      "Результаты относятся только к объекту калибровки",
      "Конец сертификата № " + number,
  };
  for (const QString& item : items) QVERIFY2(text.contains(item), qPrintable(item + "\n---\n" + text));
  // Exactly one match is allowed: the number and the page count share one line of the layout text,
  // and a one-page certificate holds that line once.
  QCOMPARE(text.count(QRegularExpression("№ " + number + "\\s+стр\\. 1 из 1")), 1);

  // The same calibration again: a new number, never the first one's; the serial agrees now.
  ran = Run(config.path(), {"--workdir", workdir, "--certificate", config.filePath("other.pdf"), "--serial", "999"});
  // A serial different from the one recorded at the first issue is refused with status 1.
  QCOMPARE(ran.status, 1);
  QVERIFY2(ran.err.contains("не совпадает"), qPrintable(ran.err));

  // The laboratory's name changes afterwards: the reprint still says what was issued.
  lab.name = "Другая лаборатория";
  {
    QSettings settings(config.path() + "/adccal/adccal.conf", QSettings::IniFormat);
    SaveLaboratorySettings(settings, lab);
  }
  // The reprint's text must equal the first PDF's text, old laboratory name included, even though
  // the settings now hold another name.
  ran = Run(config.path(), {"--workdir", workdir, "--certificate", config.filePath("again.pdf"), "--reprint", number});
  QVERIFY2(ran.status == 0, qPrintable(ran.err));
  QCOMPARE(ran.out.trimmed(), number);
  QCOMPARE(PdfText(config.filePath("again.pdf")), text);

  // Two programs at once: two numbers.
  QProcess first, second;
  // Both children share one settings folder and one work folder and run at the same time. Neither
  // passes --serial, so each relies on the serial recorded at the first issue.
  for (QProcess* p : {&first, &second}) p->setProcessEnvironment(Environment(config.path()));
  first.start(ADCCAL_PROGRAM, {"--workdir", workdir, "--certificate", config.filePath("a.pdf")});
  second.start(ADCCAL_PROGRAM, {"--workdir", workdir, "--certificate", config.filePath("b.pdf")});
  QVERIFY(first.waitForFinished(60000) && second.waitForFinished(60000));
  QCOMPARE(first.exitCode(), 0);
  QCOMPARE(second.exitCode(), 0);
  const QString a = QString::fromUtf8(first.readAllStandardOutput()).trimmed();
  const QString b = QString::fromUtf8(second.readAllStandardOutput()).trimmed();
  // The two new numbers must differ from each other and from the first one. The journal then holds
  // three certificates, because the refused runs added none. a.pdf is a new issue, so unlike the
  // reprint it carries the changed laboratory name.
  QVERIFY2(a != b && !a.isEmpty() && !b.isEmpty() && a != number && b != number, qPrintable(a + " " + b));
  QCOMPARE(journal.Certificates().size(), std::size_t{3});
  QVERIFY(PdfText(config.filePath("a.pdf")).contains("Другая лаборатория"));
}

QTEST_MAIN(CertificateTest)
#include "Certificate_test.moc"
