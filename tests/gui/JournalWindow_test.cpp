// The journal window on a journal of its own: the filters, an entry whose as-found is
// unknown cannot be put back, a long journal is read as the table is scrolled, and the CSV
// holds every filtered entry, not only those read so far.

#include <QApplication>
#include <QCalendarWidget>
#include <QToolButton>
#include <QLabel>
#include <QProcess>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QSettings>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QRegularExpression>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStandardPaths>
#include <QStyle>
#include <QTest>

#include <sqlite3.h>

#include <cmath>
#include <ctime>
#include <limits>

#include "app/AppResources.h"
#include "app/JournalModel.h"
#include "app/JournalWindow.h"
#include "app/SaveDialog.h"
#include "gui/GuiBench.h"
#include "journal/Journal.h"

using namespace adccal;
using namespace adccal::test;

namespace {

// Clock handed to Journal::Open: each call returns a time one second after the last, and the day
// moves on every 60 calls, so call 0 gives "2026-12-01T10:00:00.000Z" and call 61 gives
// "2026-12-02T10:00:01.000Z". With the 1200 writes made here the day stays between 01 and 20, and
// no two stamps repeat.
struct SteppedTimes {
  int next = 0;
  std::string operator()() {
    char text[40];
    std::snprintf(text, sizeof text, "2026-12-%02dT10:00:%02d.000Z", 1 + next / 60, next % 60);
    ++next;
    return text;
  }
};

// Builds one page write at address 3. Odd channels get "KU" and even ones "KI05", so channels 1
// and 3 share a constant. The code is 0 whenever `found` holds a value, even a NaN, and 3 only
// when it is empty; Write(2, std::nullopt) gives KI05 with code 3.
ConstantWrite Write(int channel, std::optional<double> found) {
  ConstantWrite w;
  w.address = 3;
  w.channel = channel;
  w.constant = channel % 2 ? "KU" : "KI05";
  w.asFound = found;
  w.asFoundCode = found ? 0 : 3;
  w.asLeft = 1.25;
  return w;
}

}  // namespace

// Each slot builds its own journal inside a WorkFolder, so no slot sees another's entries or
// files.
class JournalWindowTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { PrepareTestApplication(); }
  void filtersAndTheWayBack();
  void aLongJournalIsReadAsItIsScrolledAndExportedWhole();
  void theCsvNeutralisesHostileFields();
  void aCertificateNeverCallsAFailedWriteGood();
  void anExportIsWrittenWholeOrTheOperatorIsToldWhyNot();
  void aJournalThatCannotBeReadIsToldAndTheWindowStays();
  void theDayFilterStartsWhereTheDayStartsWhenClocksSkipMidnight();
  void aFoundNaNIsShownAsSuchAndNotPutBack();
  void theDateCalendarSpeaksRussianAndOpensAtToday();
  void theSaveDialogSuggestsANameAndRemembersWhereTheLastFileWent();
  void whatIsWrittenWhileTheWindowIsOpenComesInAndRunsThatWroteNothingAreMarked();
  void eachRunsConstantShowsItsUncertaintyAndItsBudget();
  void theCertificateIsAskedForOnceHoweverOftenARunStartedAndEnded();
};

void JournalWindowTest::filtersAndTheWayBack() {
  WorkFolder folder;
  Journal::Opening o = Journal::Open(folder.File(JournalFileName).string(), SteppedTimes{});
  QVERIFY(o.journal);
  o.journal->AddWrite(Write(1, 17.5), write_source::Page, std::nullopt);
  o.journal->AddWrite(Write(2, std::nullopt), write_source::Page, std::nullopt);
  o.journal->AddWrite(Write(3, 18.0), write_source::Page, std::nullopt);

  // The window only borrows the journal. `o` is declared first, so it is destroyed after `w` and
  // the journal outlives the window.
  JournalWindow w(nullptr, o.journal.get());
  std::optional<JournalEntry> asked;
  // Rollback is not performed here; the window hands the chosen entry to this callback, and the
  // test keeps a copy to check which row was meant.
  w.RollbackRequested = [&](const JournalEntry& e) { asked = e; };
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // Rows come newest first, so row 0 is channel 3 and row 2 is channel 1. Three entries fit in the
  // first page.
  QCOMPARE(w.JournalTable->model()->rowCount(), 3);

  w.Select(1);   // channel 2, as-found unknown
  // The button is off and its tooltip says why: the entry has no as-found value to put back.
  QVERIFY(!w.RollbackButton->isEnabled());
  QVERIFY(!w.RollbackButton->toolTip().isEmpty());
  w.Select(0);   // channel 3, newest
  // A chosen row's header is drawn bold: every title still fits its column (the last one
  // stretches to the window's edge).
  QFont bold = w.JournalTable->horizontalHeader()->font();
  bold.setBold(true);
  // The header margin applies on both sides of a title, hence the factor of two.
  const int margins = 2 * w.style()->pixelMetric(QStyle::PM_HeaderMargin);
  // `column + 1 < count` skips the last column, which stretches to the window's edge and so has no
  // fixed width to check.
  for (int column = 0; column + 1 < w.JournalTable->model()->columnCount(); ++column) {
    const QString title = w.JournalTable->model()->headerData(column, Qt::Horizontal).toString();
    QVERIFY2(QFontMetrics(bold).horizontalAdvance(title) + margins <= w.JournalTable->columnWidth(column),
             qPrintable(title));
  }
  // Row 0 (channel 3) has as-found 18.0, so it can be put back. The click must reach the callback
  // with that entry.
  QVERIFY(w.RollbackButton->isEnabled());
  QTest::mouseClick(w.RollbackButton, Qt::LeftButton);
  QVERIFY(asked);
  QCOMPARE(asked->write.channel, 3);

  // One entry is left; the combo's index 0 shows every channel, as the steps below rely on.
  w.FilterChannel->setCurrentIndex(2);
  QCOMPARE(w.JournalTable->model()->rowCount(), 1);
  w.FilterChannel->setCurrentIndex(0);
  // "KU" matches channels 1 and 3 (odd channels in Write), giving 2 rows.
  w.FilterConstant->setCurrentText("KU");
  QCOMPARE(w.JournalTable->model()->rowCount(), 2);
  w.FilterConstant->setCurrentIndex(0);
  w.FilterAddress->setText("4");
  // setText alone does not refilter; the address filter applies on editingFinished, which the test
  // raises itself. No entry has address 4, so nothing is left.
  emit w.FilterAddress->editingFinished();
  QCOMPARE(w.JournalTable->model()->rowCount(), 0);
  // With no rows there is nothing to export, so the CSV button turns off.
  QVERIFY(!w.ExportCsvButton->isEnabled());
  w.FilterAddress->setText("3");
  emit w.FilterAddress->editingFinished();
  // Every entry is stamped December 2026, so a lower bound in 2030 hides them all.
  w.FilterFrom->setDate(QDate(2030, 1, 1));
  QCOMPARE(w.JournalTable->model()->rowCount(), 0);
  // Going back to the minimum date lifts the lower bound, and all three entries return.
  w.FilterFrom->setDate(w.FilterFrom->minimumDate());
  QCOMPARE(w.JournalTable->model()->rowCount(), 3);
}

// 1200 writes across channels 1 to 12, each with a distinct as-found of 1.0 + i.
void JournalWindowTest::aLongJournalIsReadAsItIsScrolledAndExportedWhole() {
  WorkFolder folder;
  Journal::Opening o = Journal::Open(folder.File(JournalFileName).string(), SteppedTimes{});
  QVERIFY(o.journal);
  constexpr int Entries = 1200;
  for (int i = 0; i < Entries; ++i) o.journal->AddWrite(Write(1 + i % 12, 1.0 + i), write_source::Page, std::nullopt);

  JournalWindow w(nullptr, o.journal.get());
  w.resize(900, 500);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // The model reads the journal page by page, so the first page must hold fewer rows than the
  // journal.
  const int first = w.JournalTable->model()->rowCount();
  QVERIFY2(first < Entries, qPrintable(QString::number(first)));
  // Each scroll to the bottom lets the view ask the model for more, and processEvents lets that
  // fetch run. The cap of ten tries keeps a stalled fetch from looping forever, and the comparison
  // after the loop then fails.
  for (int i = 0; i < 10 && w.JournalTable->model()->rowCount() < Entries; ++i) {
    w.JournalTable->scrollToBottom();
    QApplication::processEvents();
  }
  QCOMPARE(w.JournalTable->model()->rowCount(), Entries);

  // After Reload only the first page is in the model. The CSV must still hold every filtered
  // entry, so it is read from the journal and not from the loaded rows.
  w.Reload();   // back to the first page
  const QString csv = QString::fromStdString(folder.File("all.csv").string());
  QVERIFY(w.SaveCsv(csv));
  QFile file(csv);
  QVERIFY(file.open(QIODevice::ReadOnly));
  // One CRLF ends the header and one ends each entry: 1 + 1200 = 1201. This holds only if no field
  // carries a CRLF of its own.
  QCOMPARE(file.readAll().count("\r\n"), Entries + 1);
}

namespace {

// One run entry whose constant, run name and outcome are all the same given text. Its negative
// as-found (-42.0) is used to check that a leading minus on a real number is left alone.
JournalEntry EntryOf(const std::string& constant, const std::string& run, const std::string& outcome) {
  JournalEntry e;
  e.time = "2026-12-16T10:00:00.000Z";
  e.write.address = 3;
  e.write.channel = 1;
  e.write.constant = constant;
  e.write.asFound = -42.0;
  e.write.asLeft = -41.5;
  e.source = write_source::Run;
  e.runId = 1;
  e.run = run;
  e.outcome = outcome;
  return e;
}

// The CSV's fields of one data row, unquoted.
QStringList CsvRow(const QByteArray& csv) {
  const QString text = QString::fromUtf8(csv);
  // Skips the header: the data row starts just after the first CRLF. This expects exactly one data
  // row, ending in its own CRLF, which the next line drops.
  const qsizetype start = text.indexOf("\r\n") + 2;
  const QString row = text.mid(start, text.size() - start - 2);
  QStringList fields;
  QString field;
  bool quoted = false;
  // A small CSV reader. Inside quotes, a doubled quote is one literal quote and a semicolon or CR
  // is plain text; outside quotes, a semicolon ends the field. For example, "a""b";c gives the
  // fields a"b and c.
  for (qsizetype i = 0; i < row.size(); ++i) {
    const QChar c = row[i];
    if (quoted) {
      if (c == '"' && i + 1 < row.size() && row[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ';') {
      fields << field;
      field.clear();
    } else {
      field += c;
    }
  }
  // The text after the last separator is the final field, so n semicolons give n + 1 fields.
  fields << field;
  return fields;
}

}  // namespace

void JournalWindowTest::theCsvNeutralisesHostileFields() {
  struct Case {
    std::string constant;
    QString expected;   // the field as a spreadsheet should read it
  };
  // Texts that start with =, +, - or @ must come back with a leading apostrophe so a spreadsheet
  // reads them as text. A CR and a semicolon stay inside their quoted field, and a NUL byte is
  // replaced by U+FFFD. The NUL case is built with an explicit length because a C string would
  // stop at the zero.
  const Case cases[] = {
      {"=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")"},
      {"+1+1", "'+1+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"KU\rX", "KU\rX"},          // a bare CR stays inside its quoted field
      {"K;U", "K;U"},
      {std::string("K\0U", 3), QString("K") + QChar(0xFFFD) + "U"},
  };
  for (const Case& c : cases) {
    // The hostile text goes into the constant, the run and the outcome at once, so each text field
    // is tested.
    const QByteArray csv = JournalCsv({EntryOf(c.constant, c.constant, c.constant)});
    QCOMPARE(csv.count("\r\n"), 2);   // the header and one row: no field broke the row
    QVERIFY2(!csv.contains('\0'), csv.constData());
    const QStringList fields = CsvRow(csv);
    // Field 3 is the constant, 4 the as-found value and 10 the outcome. A break in quoting would
    // change the count of 14.
    QCOMPARE(fields.size(), 14);
    QCOMPARE(fields[3], c.expected);
    QCOMPARE(fields[10], c.expected);               // the outcome, a text of the record
    // Numbers use a decimal comma and four places. A minus on a number gets no apostrophe, unlike
    // the text "-2+3".
    QCOMPARE(fields[4], QString("-42,0000"));       // a negative number stays a number
  }
}

void JournalWindowTest::aCertificateNeverCallsAFailedWriteGood() {
  JournalRun run;
  run.record.run = "KU";
  // The result lies within its limits (75 to 115), so only the failed write, not the limits, may
  // keep the certificate from showing "да".
  run.record.results = {{"KU", 111.1111, 75, 115, true}};
  run.record.outcome = run_outcome::WriteFailed;
  JournalEntry failed = EntryOf("KU", "KU", run_outcome::WriteFailed);
  failed.write.asLeft = 111.1111;
  failed.write.code = 12;
  // The same entry with code 0 checks the other way: once the write succeeded, the certificate
  // must show "да".
  JournalEntry written = failed;
  written.write.code = 0;
  Certificate c;
  c.address = 3;
  // The run lookup returns the same run for any id, so the certificate never lacks its run.
  c.run = [&](std::int64_t) { return std::optional<JournalRun>(run); };
  c.entries = {failed};
  const QString html = QString::fromStdString(CertificateHtml(c));
  QVERIFY2(html.contains("ошибка записи"), qPrintable(html));
  QVERIFY2(html.contains("не записано (код 12)"), qPrintable(html));
  QVERIFY2(!html.contains("<td>да</td>"), qPrintable(html));
  c.entries = {written};
  QVERIFY(QString::fromStdString(CertificateHtml(c)).contains("<td>да</td>"));
}

void JournalWindowTest::anExportIsWrittenWholeOrTheOperatorIsToldWhyNot() {
  WorkFolder folder;
  Journal::Opening o = Journal::Open(folder.File(JournalFileName).string(), SteppedTimes{});
  QVERIFY(o.journal);
  o.journal->AddWrite(Write(1, 17.5), write_source::Page, std::nullopt);
  JournalWindow w(nullptr, o.journal.get());
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QStringList told;
  w.Tell = [&](const QString& text) { told << text; };

  // An old file at the path is replaced whole; the PDF is judged by what was written.
  folder.Write("old.pdf", "an old file of the same name");
  // The PDF is written over an existing file. The test judges the file by its "%PDF" start, not by
  // the return value alone.
  QVERIFY(w.SavePdf(QString::fromStdString(folder.File("old.pdf").string())));
  QVERIFY(QByteArray::fromStdString(folder.Read("old.pdf")).startsWith("%PDF"));

  // A folder that takes no new file, a file marked read-only: the operator reads why, and an
  // old file stays as it was.
  const std::filesystem::path locked = folder.File("locked");
  // Read and execute without write: the folder can be listed, but no file can be made in it.
  std::filesystem::create_directory(locked);
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  folder.Write("keep.csv", "old");
  // An existing file left with owner read only; the export must refuse it and leave "old" in
  // place.
  std::filesystem::permissions(folder.File("keep.csv"), std::filesystem::perms::owner_read);
  const QString paths[] = {QString::fromStdString((locked / "new.csv").string()),
                           QString::fromStdString(folder.File("keep.csv").string())};
  const char* reasons[] = {"папка", "файл только для чтения"};
#ifdef _WIN32
  // Index 0 is the folder case and index 1 the read-only file. On Windows only the file case is
  // run.
  const int first = 1;   // a folder's read-only attribute stops no new file on Windows
#else
  const int first = 0;
#endif
  for (int i = first; i < 2; ++i) {
    // Stands in for the save dialog and returns the i-th path. It is called within this pass of
    // the loop, so the captured `i` is still current.
    w.AskSavePath = [&](const QString&, const QString&) { return paths[i]; };
    told.clear();
    QTest::mouseClick(w.ExportCsvButton, Qt::LeftButton);
    QTest::mouseClick(w.ExportPdfButton, Qt::LeftButton);
    // One message per button: CSV and PDF each report their own failure, naming the reason and the
    // path.
    QCOMPARE(told.size(), 2);
    for (const QString& text : told)
      QVERIFY2(text.contains(reasons[i]) && text.contains(QDir::toNativeSeparators(paths[i])), qPrintable(text));
  }
  // Gives the folder full owner rights again before looking inside it.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
  QVERIFY(!std::filesystem::exists(locked / "new.csv"));
  QCOMPARE(QString::fromStdString(folder.Read("keep.csv")), QString("old"));
}

// A journal whose tables vanish while the window is open. Each read path must report the problem
// on the status label, and the window must stay open.
void JournalWindowTest::aJournalThatCannotBeReadIsToldAndTheWindowStays() {
  WorkFolder folder;
  const std::string file = folder.File(JournalFileName).string();
  Journal::Opening o = Journal::Open(file, SteppedTimes{});
  QVERIFY(o.journal);
  RunRecord run;
  run.run = "KU";
  run.readings = {{0, true, 1.0, {1, 2, 3}}};
  const std::int64_t id = o.journal->StartRun(run);
  o.journal->FinishRun(id, run);
  // 1200 writes tied to one run: more than a page, so scrolling still has something to fetch, and
  // every row has a run to read.
  for (int i = 0; i < 1200; ++i) o.journal->AddWrite(Write(1, 1.0), write_source::Run, id);
  JournalWindow w(nullptr, o.journal.get());
  w.resize(900, 500);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));

  // A second sqlite connection renames tables under the window's journal, so the window's next
  // query fails.
  auto spoil = [&](const char* sql) {
    sqlite3* raw = nullptr;
    QCOMPARE(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    QCOMPARE(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
  };
  // The run of a selected entry (SelectionChanged), the next page (fetchMore), the whole list (Reload).
  spoil("ALTER TABLE run_readings RENAME TO gone_readings");
  // Selecting a row reads its run's readings, which are now missing.
  w.Select(3);
  QVERIFY(w.StatusLabel->isVisible());
  QVERIFY2(w.StatusLabel->text().contains("не читается"), qPrintable(w.StatusLabel->text()));
  spoil("ALTER TABLE gone_readings RENAME TO run_readings");
  // The readings are restored and the entries table is broken instead, so the fetch triggered by
  // scrolling is the read that fails.
  spoil("ALTER TABLE entries RENAME TO gone");
  w.JournalTable->scrollToBottom();
  QApplication::processEvents();
  QVERIFY2(w.StatusLabel->text().contains("не читается"), qPrintable(w.StatusLabel->text()));
  // A filter change reloads the whole list: it fails to an empty table, not to a closed window.
  w.FilterChannel->setCurrentIndex(2);
  QCOMPARE(w.JournalTable->model()->rowCount(), 0);
  QVERIFY(w.isVisible());
  // Once the table is back, any filter change reloads, clears the status label and fills the rows
  // again.
  spoil("ALTER TABLE gone RENAME TO entries");
  w.FilterChannel->setCurrentIndex(0);
  QVERIFY(!w.StatusLabel->isVisible());
  QVERIFY(w.JournalTable->model()->rowCount() > 0);
}

void JournalWindowTest::theDayFilterStartsWhereTheDayStartsWhenClocksSkipMidnight() {
#ifdef _WIN32
  QSKIP("Windows' C library takes TZ only as \"EST5EDT\", without the zones' rules");
#endif
  struct Case {
    const char* zone;
    QDate day;
    const char* start;   // UTC
  };
  // Expected UTC start of each local day. In both Santiago cases the day starts at 04:00Z, which
  // is midnight at -04. Moscow, at +03 all year, starts the day at 21:00Z the evening before.
  const Case cases[] = {
      {"America/Santiago", QDate(2026, 9, 6), "2026-09-06T04:00:00.000Z"},   // 00:00 -04 → 01:00 -03
      {"America/Havana", QDate(2026, 3, 8), "2026-03-08T05:00:00.000Z"},     // 00:00 -05 → 01:00 -04
      {"America/Santiago", QDate(2026, 4, 5), "2026-04-05T04:00:00.000Z"},   // the hour repeated at midnight
      {"Europe/Moscow", QDate(2026, 3, 29), "2026-03-28T21:00:00.000Z"},
  };
  // TZ is changed for each case and put back afterwards, so the slots that follow run in the zone
  // they started in.
  const QByteArray before = qgetenv("TZ");
  for (const Case& c : cases) {
    qputenv("TZ", c.zone);
    // tzset makes the C library's local-time functions read the new TZ; without it the previous
    // zone would still apply.
    tzset();
    QCOMPARE(QString::fromStdString(UtcOfLocalMidnight(c.day)), QString(c.start));
  }
  if (before.isEmpty())
    qunsetenv("TZ");
  else
    qputenv("TZ", before);
  tzset();
}

void JournalWindowTest::aFoundNaNIsShownAsSuchAndNotPutBack() {
  WorkFolder folder;
  Journal::Opening o = Journal::Open(folder.File(JournalFileName).string(), SteppedTimes{});
  QVERIFY(o.journal);
  // A NaN as-found still counts as known to Write (code 0), so only the window's own check can
  // stop it being put back.
  o.journal->AddWrite(Write(1, std::numeric_limits<double>::quiet_NaN()), write_source::Page, std::nullopt);
  JournalWindow w(nullptr, o.journal.get());
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // The Found column shows the NaN as "nan" rather than a number or an empty cell.
  QCOMPARE(w.JournalTable->model()->index(0, JournalModel::Found).data().toString(), QString("nan"));
  w.Select(0);
  QVERIFY(!w.RollbackButton->isEnabled());
  QVERIFY2(w.RollbackButton->toolTip().contains("nan"), qPrintable(w.RollbackButton->toolTip()));
}

void JournalWindowTest::theDateCalendarSpeaksRussianAndOpensAtToday() {
  WorkFolder folder;
  Journal::Opening o = Journal::Open(folder.File(JournalFileName).string(), SteppedTimes{});
  QVERIFY(o.journal);
  JournalWindow w(nullptr, o.journal.get());
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  const QString months[] = {"январь", "февраль", "март",     "апрель",  "май",    "июнь",
                            "июль",   "август",  "сентябрь", "октябрь", "ноябрь", "декабрь"};
  const QDate today = QDate::currentDate();
  // Both date edits are found by object name, so renaming them breaks this test.
  for (const char* name : {"FilterFrom", "FilterTo"}) {
    auto* edit = w.findChild<QDateEdit*>(name);
    QVERIFY(edit);
    // An unset bound shows the text "не задано" instead of a date.
    QCOMPARE(edit->text(), QString("не задано"));
    // Clicks 6 px inside the right edge, where the drop-down arrow sits, to open the calendar.
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 6, edit->height() / 2));   // its arrow
    auto* calendar = edit->findChild<QCalendarWidget*>();
    QVERIFY2(calendar, "the click did not open the calendar");
    // The popup appears through the event loop, hence QTRY.
    QTRY_VERIFY(calendar->isVisible());
    QTRY_COMPARE(calendar->monthShown(), today.month());
    QCOMPARE(calendar->yearShown(), today.year());
    auto* month = calendar->findChild<QToolButton*>("qt_calendar_monthbutton");
    QVERIFY(month);
    // Month names are compared in lower case against the Russian list; index month - 1 because
    // months count from 1.
    QCOMPARE(month->text().toLower(), months[today.month() - 1]);
    // Day 1 in QLocale is Monday, so its short name must read "пн".
    QCOMPARE(calendar->locale().dayName(1, QLocale::ShortFormat).toLower(), QString("пн"));
    QTest::keyClick(calendar, Qt::Key_Escape);
    QTRY_VERIFY(!calendar->isVisible());
    // Closing with Escape must leave the bound unset.
    QCOMPARE(edit->text(), QString("не задано"));   // looking is not choosing
  }
}

// The real save dialog: the first time it opens in the documents folder, with a name made of
// what is exported and the day; a name typed without its extension gets it; the window says
// where the file went; the next dialog opens where the last file was saved.
void JournalWindowTest::theSaveDialogSuggestsANameAndRemembersWhereTheLastFileWent() {
  WorkFolder folder;
  // HOME is pointed at a folder that has Documents, so on Linux and macOS the documents location
  // resolves there. It is put back as soon as both dialogs are done.
  const QByteArray home = qgetenv("HOME");
  const QString fakeHome = QString::fromStdString(folder.File("home").string());
  QVERIFY(QDir().mkpath(fakeHome + "/Documents"));
  qputenv("HOME", fakeHome.toUtf8());
  // Forgetting the last save folder makes the first dialog fall back to the documents folder.
  ProgramSettings().remove(SaveFolderKey);
  Journal::Opening o = Journal::Open(folder.File(JournalFileName).string(), SteppedTimes{});
  QVERIFY(o.journal);
  o.journal->AddWrite(Write(3, 17.5), write_source::Page, std::nullopt);
  JournalWindow w(nullptr, o.journal.get());
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // The expected file name below carries "канал3" and "KU" from these two filters.
  w.FilterChannel->setCurrentIndex(3);
  w.FilterConstant->setCurrentIndex(w.FilterConstant->findText("KU"));
  QStringList told;
  w.Tell = [&](const QString& text) { told << text; };

  const QString target = QDir::cleanPath(QString::fromStdString(folder.File("exports").string()));
  QVERIFY(QDir().mkpath(target));
  struct Seen {
    QString folder, name;
  };
  std::vector<Seen> seen;
  // The save dialog is modal, so each mouseClick blocks inside its event loop. This timer runs
  // within that loop every 20 ms: it finds the open QFileDialog, records its folder and suggested
  // name, types a name and accepts it.
  QTimer answer;
  answer.setInterval(20);
  connect(&answer, &QTimer::timeout, &answer, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    seen.push_back({dialog->directory().absolutePath(), name ? name->text() : QString()});
    // Types target/mine1, then target/mine2, without an extension; the window has to add ".csv".
    if (name) name->setText(target + QString("/mine%1").arg(seen.size()));   // typed without ".csv"
    QMetaObject::invokeMethod(dialog, "accept");
  });
  answer.start();
  QTest::mouseClick(w.ExportCsvButton, Qt::LeftButton);
  QTest::mouseClick(w.ExportCsvButton, Qt::LeftButton);
  answer.stop();
  qputenv("HOME", home);

  QCOMPARE(seen.size(), std::size_t{2});
#ifdef _WIN32
  // Windows keeps the user's documents where its shell says, not under HOME.
  QCOMPARE(seen[0].folder, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
#else
  QCOMPARE(seen[0].folder, fakeHome + "/Documents");
#endif
  // A suggested name is built from the journal, the channel, the constant and today's date.
  QCOMPARE(seen[0].name, "журнал_канал3_KU_" + QDate::currentDate().toString("yyyy-MM-dd") + ".csv");
  // The second dialog opens in the folder where mine1.csv went.
  QCOMPARE(seen[1].folder, target);
  QVERIFY(told.isEmpty());
  // The typed name gained its extension, and no file without one was made.
  QVERIFY(QFileInfo::exists(target + "/mine1.csv"));
  QVERIFY(!QFileInfo::exists(target + "/mine1"));
  QCOMPARE(w.SavedLabel->text(), "Сохранено: " + QDir::toNativeSeparators(target + "/mine2.csv"));

  // A folder that takes no file: nothing is written, and the window says so as well as the box.
  const QString locked = QDir::cleanPath(QString::fromStdString(folder.File("locked").string()));
  // A folder that takes no new file; its permissions are restored straight after the click, before
  // any check.
  RefuseNewFiles(folder.File("locked"));
  // Returns a name without extension, so the message must name the "plain.pdf" the window tried to
  // write.
  w.AskSavePath = [&](const QString&, const QString&) { return locked + "/plain"; };
  QTest::mouseClick(w.ExportPdfButton, Qt::LeftButton);
  QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QCOMPARE(told.size(), 1);
  QVERIFY2(told[0].contains(QDir::toNativeSeparators(locked + "/plain.pdf")), qPrintable(told[0]));
  QVERIFY(w.SavedLabel->text().startsWith("Не сохранено: "));
  QVERIFY(QDir(locked).isEmpty());
  // A failed save leaves the remembered folder where the last successful save went.
  QCOMPARE(ProgramSettings().value(SaveFolderKey).toString(), target);   // the refused folder is not remembered
}

// The window stays current with nobody touching a filter: an entry and a refused run written
// while it is open come in (the refused run marked as one that wrote nothing), the row chosen
// stays chosen, and the box hides the runs that wrote nothing.
void JournalWindowTest::whatIsWrittenWhileTheWindowIsOpenComesInAndRunsThatWroteNothingAreMarked() {
  WorkFolder folder;
  Journal::Opening o = Journal::Open(folder.File(JournalFileName).string(), SteppedTimes{});
  QVERIFY(o.journal);
  o.journal->AddWrite(Write(1, 17.5), write_source::Page, std::nullopt);
  JournalWindow w(nullptr, o.journal.get());
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QCOMPARE(w.JournalTable->model()->rowCount(), 1);
  w.Select(0);

  // A run refused before writing anything. Together with the page write below, it must appear
  // without any filter being touched.
  RunRecord run{.run = "KU", .address = 3, .channel = 5};
  const std::int64_t id = o.journal->StartRun(run);
  run.outcome = run_outcome::Refused;
  o.journal->FinishRun(id, run);
  o.journal->AddWrite(Write(3, 18.0), write_source::Page, std::nullopt);

  QAbstractItemModel& rows = *w.JournalTable->model();
  // Nothing triggers a reload here, so the test waits up to 3 s for the window to pick up the new
  // run and write.
  QTRY_COMPARE_WITH_TIMEOUT(rows.rowCount(), 3, 3000);
  const auto text = [&](int row, int column) { return rows.index(row, column).data().toString(); };
  QCOMPARE(text(0, JournalModel::Channel), QString("3"));   // the newest first
  QCOMPARE(text(1, JournalModel::Channel), QString("5"));
  QCOMPARE(text(1, JournalModel::Found), QString("ничего не записано"));
  QCOMPARE(text(1, JournalModel::Source), QString("градуировка KU"));
  QCOMPARE(text(1, JournalModel::Outcome), QString("вне границ"));
  // The chosen entry (channel 1) has moved from row 0 to row 2, and it must stay chosen.
  QCOMPARE(w.Selected()->write.channel, 1);   // what the operator had chosen
  w.Select(1);
  // A run row has no write, so there is nothing to put back.
  QVERIFY(!w.RollbackButton->isEnabled());
  // Refused before reading: no empty references, no phases it never had.
  const QString runText = w.RunLabel->text();
  // The run description has exactly one part between the channel and the outcome. It must have no
  // label with an empty value (": ;") and no settling phase, which the refused run never reached.
  QVERIFY2(QRegularExpression("^Градуировка KU, канал 5, [^;]+; вне границ\\.$").match(runText).hasMatch() &&
               !runText.contains(": ;") && !runText.contains("выдержка"),
           qPrintable(runText));

  // Unticking hides the refused run: channel 1 moves up to row 1.
  w.ShowRunsWithoutWrites->setChecked(false);
  QCOMPARE(rows.rowCount(), 2);
  QCOMPARE(text(1, JournalModel::Channel), QString("1"));

  // Filtered to the refused run's channel alone, nothing is left to export.
  w.ShowRunsWithoutWrites->setChecked(true);
  // Filtered to channel 5 only, the refused run is left. It wrote nothing, so there is nothing to
  // export.
  w.FilterChannel->setCurrentIndex(5);
  QCOMPARE(rows.rowCount(), 1);
  w.Select(0);
  QVERIFY(!w.ExportCsvButton->isEnabled() && !w.ExportPdfButton->isEnabled());
  w.FilterChannel->setCurrentIndex(0);
  QCOMPARE(rows.rowCount(), 3);
  w.Select(0);
  QVERIFY(w.ExportCsvButton->isEnabled() && w.ExportPdfButton->isEnabled());
}

// A run's written constant: U (k) in the entry's row, and the run's budget table with each
// source, the Monte Carlo line and "бюджет неполон" where a standard was missing.
void JournalWindowTest::eachRunsConstantShowsItsUncertaintyAndItsBudget() {
  // A run with two budgets. UREF has one type A row with ν = 39, one type B row without a dof, and
  // a Monte Carlo line; RREF has a heading only. Both are marked incomplete.
  WorkFolder folder;
  Journal::Opening o = Journal::Open(folder.File(JournalFileName).string(), SteppedTimes{});
  QVERIFY(o.journal);
  RunRecord run;
  run.run = "UREF/RREF";
  run.address = 3;
  run.channel = 2;
  run.references = {100, 1000};
  run.referenceUnit = "Ом";
  run.results = {{"UREF", 2.50012, 2, 3, true}, {"RREF", 8000.4, 7000, 9000, true}};
  RecordedBudget uref{.constant = "UREF", .expanded = 0.00041, .k = 2.0, .complete = false};
  uref.rows = {{.source = "U1: разброс показаний", .type = 'A', .value = 0.91, .uncertainty = 1.2e-5,
                .sensitivity = 2.74, .contribution = 3.3e-5, .dof = 39},
               {.source = "RA: эталон не выбран", .type = 'B', .value = 100}};
  uref.monteCarlo = RecordedMonteCarlo{.draws = 200000, .mean = 2.50012, .uncertainty = 0.0002, .low = 2.49972,
                                       .high = 2.50052, .used = false};
  RecordedBudget rref{.constant = "RREF", .expanded = 3.1, .k = 2.0, .complete = false};
  run.budgets = {uref, rref};
  const std::int64_t id = o.journal->StartRun(run);
  ConstantWrite write{.address = 3, .channel = 2, .constant = "UREF", .asFound = 2.5, .asLeft = 2.50012};
  // The written UREF value carries its budget, which drives the U (k) cell in the row.
  write.budget = uref;
  o.journal->AddWrite(write, write_source::Run, id);
  run.outcome = run_outcome::Written;
  o.journal->FinishRun(id, run);
  o.journal->AddWrite(Write(1, 17.5), write_source::Page, std::nullopt);

  JournalWindow w(nullptr, o.journal.get());
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QAbstractItemModel& rows = *w.JournalTable->model();
  QCOMPARE(rows.headerData(JournalModel::Uncertainty, Qt::Horizontal).toString(), QString("U (k)"));
  const auto text = [&](int row, int column) { return rows.index(row, column).data().toString(); };
  // Row 0 is the newer page write, with no budget; row 1 is the run's UREF write.
  QCOMPARE(text(0, JournalModel::Uncertainty), QString());   // a page write: none computed
  // Expanded uncertainty with k to two places; "неполон" follows because the budget's `complete`
  // is false.
  QCOMPARE(text(1, JournalModel::Uncertainty), QString("0.00041 (k = 2.00), неполон"));
  QVERIFY(rows.index(1, JournalModel::Uncertainty).data(Qt::ToolTipRole).toString().startsWith("Бюджет неполон"));

  w.Select(1);
  QTableWidget& budget = *w.RunBudget;
  // Five rows: for UREF a heading, two sources and the Monte Carlo line; for RREF a heading only,
  // since it has no rows.
  QCOMPARE(budget.rowCount(), 5);   // UREF: heading, 2 rows, Monte Carlo; RREF: heading
  QCOMPARE(budget.item(0, 0)->text(), QString("UREF = 2.50012; U = 0.00041 (k = 2.00), бюджет неполон"));
  // Each heading spans the whole width of the table.
  QCOMPARE(budget.columnSpan(0, 0), budget.columnCount());
  QCOMPARE(budget.item(1, 0)->text(), QString("U1: разброс показаний"));
  QCOMPARE(budget.item(1, 1)->text(), QString("A"));
  QCOMPARE(budget.item(1, 3)->text(), QString("1.2e-05"));
  QCOMPARE(budget.item(1, 6)->text(), QString("39"));
  // The type B row has no dof, so ν is shown as infinite.
  QCOMPARE(budget.item(2, 6)->text(), QString("∞"));
  QVERIFY2(budget.item(3, 0)->text().startsWith("Монте-Карло, 200000 испытаний"), qPrintable(budget.item(3, 0)->text()));
  QCOMPARE(budget.item(4, 0)->text(), QString("RREF = 8000.4000; U = 3.1000 (k = 2.00), бюджет неполон"));
  // Collects the column titles in order in a lambda called in place.
  const QStringList header = [&] {
    QStringList h;
    for (int c = 0; c < budget.columnCount(); ++c) h << budget.horizontalHeaderItem(c)->text();
    return h;
  }();
  QCOMPARE(header, (QStringList{"Источник", "Тип", "Значение", "u", "Коэф. чувствительности", "Вклад", "ν"}));

  // The page write has no run: the budget table is emptied, not left showing the other one.
  w.Select(0);
  QCOMPARE(budget.rowCount(), 0);
}

// Each start and end of a run once added another answer to the button: the operator was
// then walked through issuing a certificate as many times over.
void JournalWindowTest::theCertificateIsAskedForOnceHoweverOftenARunStartedAndEnded() {
  WorkFolder folder;
  Journal::Opening o = Journal::Open(folder.File(JournalFileName).string(), SteppedTimes{});
  QVERIFY(o.journal);
  o.journal->AddWrite(Write(1, 17.5), write_source::Page, std::nullopt);

  JournalWindow w(nullptr, o.journal.get());
  int asked = 0;
  // Counts how often the window asks for a certificate; one click must count one.
  w.CertificateRequested = [&](std::int64_t) { ++asked; };
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // Three start/end cycles. While an operation runs the certificate button is off, and each end
  // turns it back on.
  for (int run = 0; run < 3; ++run) {
    w.SetOperationRunning(true);
    QVERIFY(!w.CertificateButton->isEnabled());
    w.SetOperationRunning(false);
  }
  w.Select(0);
  QVERIFY(w.CertificateButton->isEnabled());
  // Exactly one request must follow one click, however many cycles came before.
  QTest::mouseClick(w.CertificateButton, Qt::LeftButton);
  QCOMPARE(asked, 1);
}

// QTEST_MAIN supplies main and runs every private slot in turn. The .moc include is needed because
// the Q_OBJECT test class is declared in this .cpp.
QTEST_MAIN(JournalWindowTest)
#include "JournalWindow_test.moc"
