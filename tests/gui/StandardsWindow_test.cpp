// The register window on a journal of its own: a standard is added, refused with its reason,
// edited (the old row kept for the runs that used it) and retired (kept, shown as retired,
// no longer offered); the bench's choice is offered by kind and the profile's nominal, is kept
// in the program's settings, follows a revision and is dropped with a retirement.

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTableWidget>
#include <QTest>

#include "app/AppResources.h"
#include "app/StandardsWindow.h"
#include "gui/GuiBench.h"
#include "journal/Journal.h"

using namespace adccal;
using namespace adccal::test;

namespace {

// Fixed date fed to w.Today so expiry is judged against it: a standard valid until 2026-12-16 is
// one day past and shows as expired, while 2027-03-31 is still in force.
constexpr const char* Today = "2026-12-17";

// Every channel asks for RA 100, RB 1000, Ku 100, Ki05 5 and Ki020 20. The bench offers only
// standards whose nominal matches: the 100 Ом resistor fits RA, 100 mV fits U, and a 100 mA
// current fits neither 5 nor 20.
std::array<ChannelRecord, ChannelCount> Profile() {
  std::array<ChannelRecord, ChannelCount> channels{};
  for (ChannelRecord& c : channels) {
    c.set_ra = 100, c.set_rb = 1000, c.set_ku = 100, c.set_ki05 = 5, c.set_ki020 = 20;
  }
  return channels;
}

// Fills every field of the form for a resistor, given by expanded uncertainty with k = 2.
// Certified is emptied so a value from an earlier fill does not carry over. Callers change single
// fields afterwards, for example a negative uncertainty.
void FillResistor(StandardsWindow& w, const QString& nominal, const QString& serial, QDate until) {
  // Selects the kind by its item data rather than by its shown text.
  w.KindBox->setCurrentIndex(w.KindBox->findData(QString(standard_kind::Resistor)));
  w.NominalEdit->setText(nominal);
  w.CertifiedEdit->setText("");
  w.ByExpanded->setChecked(true);
  w.ExpandedEdit->setText("0,02");
  w.CoverageEdit->setText("2");
  w.SerialEdit->setText(serial);
  w.CertificateEdit->setText("С-ГЧ/1234");
  w.CalibratedByEdit->setText("ЦСМ");
  w.ValidUntilEdit->setDate(until);
}

// Returns the list's texts in order, with the "not chosen" entry at index 0 included.
QStringList Items(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

// Finds a row by the serial in column 4, so the checks do not depend on row order. Returns -1 when
// the serial is absent.
int RowOf(const StandardsWindow& w, const QString& serial) {
  for (int row = 0; row < w.StandardsTable->rowCount(); ++row)
    if (w.StandardsTable->item(row, 4)->text() == serial) return row;
  return -1;
}

// Reads the status from column 8. An absent serial gives a text no status has, so the comparison
// fails visibly instead of touching a missing item.
QString Status(const StandardsWindow& w, const QString& serial) {
  const int row = RowOf(w, serial);
  return row < 0 ? QString("нет в списке") : w.StandardsTable->item(row, 8)->text();
}

// The bench choices persist in the program's settings. Clearing all six roles before each test,
// and at the end of the bench test, keeps one test's choice from leaking into the next.
void ClearBenchSettings() {
  for (const char* r : {"RA", "RB", "I05", "I020", "U", "SHORT"}) SetBenchStandardChoice(r, std::nullopt);
}

}  // namespace

class StandardsWindowTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { PrepareTestApplication(); }
  // init runs before every test function, not once.
  void init() { ClearBenchSettings(); }
  void addRefuseEditAndRetire();
  void theBenchIsOfferedWhatFitsAndItsChoiceFollowsTheRegister();
  void theViewMenuOpensIt();
};

void StandardsWindowTest::addRefuseEditAndRetire() {
  WorkFolder folder;
  Journal::Opening o = Journal::Open(folder.File(JournalFileName).string());
  QVERIFY(o.journal);
  const auto channels = Profile();
  StandardsWindow w(nullptr, o.journal.get(), channels);
  w.Today = [] { return std::string(Today); };
  QString asked;
  bool answer = false;
  // The comma operator stores the question in asked and returns the current answer. The test can
  // therefore first decline and later accept the same retirement.
  w.Confirm = [&](const QString& text) { return asked = text, answer; };
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));

  // Refused: a negative uncertainty and an empty serial, each told; nothing goes in.
  FillResistor(w, "100", "", QDate(2027, 3, 31));
  // Overrides the filled uncertainty with a negative one. Together with the empty serial, both
  // problems must be reported at once.
  w.ExpandedEdit->setText("-0,02");
  QTest::mouseClick(w.AddButton, Qt::LeftButton);
  QVERIFY2(w.FormProblems->text().contains("Расширенная неопределённость U: значение не может быть отрицательным."),
           qPrintable(w.FormProblems->text()));
  QVERIFY(w.FormProblems->text().contains("Укажите заводской номер эталона."));
  // Standards(true) includes replaced and retired rows, so an empty result shows the refused add
  // wrote nothing.
  QVERIFY(o.journal->Standards(true).empty());

  // The decimal comma is accepted: "100,0" is stored as 100. The unit Ом comes from the kind,
  // since no unit is typed.
  FillResistor(w, "100,0", "Р331-0457", QDate(2027, 3, 31));
  w.CertifiedEdit->setText("100,012");
  QTest::mouseClick(w.AddButton, Qt::LeftButton);
  std::vector<ReferenceStandard> all = o.journal->Standards(true);
  QCOMPARE(all.size(), std::size_t{1});
  QCOMPARE(all[0].nominal, 100.0);
  QCOMPARE(all[0].certified.value_or(0), 100.012);
  QCOMPARE(all[0].expanded, 0.02);
  QCOMPARE(all[0].unit, std::string("Ом"));
  QCOMPARE(all[0].validUntil, std::string("2027-03-31"));
  QCOMPARE(all[0].certificate, std::string("С-ГЧ/1234"));
  QCOMPARE(w.StandardsTable->rowCount(), 1);
  QCOMPARE(Status(w, "Р331-0457"), QString("в обращении"));

  // An expired one is added and marked.
  FillResistor(w, "1000", "Р331-0999", QDate(2026, 12, 16));
  QTest::mouseClick(w.AddButton, Qt::LeftButton);
  QCOMPARE(w.StandardsTable->rowCount(), 2);
  QCOMPARE(Status(w, "Р331-0999"), QString("срок истёк"));

  // Edit: the form shows the selected one; saving keeps the old row in the register.
  w.StandardsTable->selectRow(RowOf(w, "Р331-0457"));
  // The nominal comes back as "100", not as typed, because the form is filled from the stored
  // number.
  QCOMPARE(w.NominalEdit->text(), QString("100"));
  QCOMPARE(w.CertifiedEdit->text(), QString("100,012"));
  QCOMPARE(w.ValidUntilEdit->date(), QDate(2027, 3, 31));
  QVERIFY(w.SaveButton->isEnabled());
  w.CertifiedEdit->setText("100,015");
  w.ValidUntilEdit->setDate(QDate(2028, 3, 31));
  QTest::mouseClick(w.SaveButton, Qt::LeftButton);
  all = o.journal->Standards(true);
  // Three rows exist in the journal: the original, the expired one and the revision. The table
  // shows only two.
  QCOMPARE(all.size(), std::size_t{3});
  QCOMPARE(w.StandardsTable->rowCount(), 2);   // the replaced row is not listed again
  const std::vector<ReferenceStandard> inForce = o.journal->Standards(false);
  const auto revised = std::find_if(inForce.begin(), inForce.end(), [](const auto& s) { return s.serial == "Р331-0457"; });
  QVERIFY(revised != inForce.end());
  QCOMPARE(revised->certified.value_or(0), 100.015);
  QCOMPARE(revised->validUntil, std::string("2028-03-31"));
  // all[0] is the first row added; its id still yields the old certified value 100.012.
  QCOMPARE(o.journal->Standard(all[0].id)->certified.value_or(0), 100.012);   // as earlier runs knew it
  // A bad edit is refused and changes nothing.
  w.StandardsTable->selectRow(RowOf(w, "Р331-0457"));
  // A coverage factor of 0 is refused, and the row count stays at 3.
  w.CoverageEdit->setText("0");
  QTest::mouseClick(w.SaveButton, Qt::LeftButton);
  QVERIFY(w.FormProblems->text().contains("Коэффициент охвата k: значение должно быть больше нуля."));
  QCOMPARE(o.journal->Standards(true).size(), std::size_t{3});

  // Retire: asked first; Нет keeps it, Да retires it, it stays listed as retired.
  w.StandardsTable->selectRow(RowOf(w, "Р331-0999"));
  // With answer false the question is asked, naming the standard, but the status is left
  // unchanged.
  QTest::mouseClick(w.RetireButton, Qt::LeftButton);
  QVERIFY2(asked.contains("1000 Ом, № Р331-0999"), qPrintable(asked));
  QCOMPARE(Status(w, "Р331-0999"), QString("срок истёк"));
  answer = true;
  QTest::mouseClick(w.RetireButton, Qt::LeftButton);
  QCOMPARE(Status(w, "Р331-0999"), QString("выведен"));
  // A retired standard stays listed, so the count is still 2; only its actions are disabled.
  QCOMPARE(w.StandardsTable->rowCount(), 2);
  w.StandardsTable->selectRow(RowOf(w, "Р331-0999"));
  QVERIFY(!w.SaveButton->isEnabled());
  QVERIFY(!w.RetireButton->isEnabled());
  // Only the revised Р331-0457 remains in force.
  QCOMPARE(o.journal->Standards(false).size(), std::size_t{1});

  // While a run is under way nothing in the register or on the bench changes.
  w.SetOperationRunning(true);
  QVERIFY(!w.AddButton->isEnabled());
  QVERIFY(!w.BenchChoice.at("RA")->isEnabled());
  w.SetOperationRunning(false);
  QVERIFY(w.AddButton->isEnabled());
}

void StandardsWindowTest::theBenchIsOfferedWhatFitsAndItsChoiceFollowsTheRegister() {
  WorkFolder folder;
  Journal::Opening o = Journal::Open(folder.File(JournalFileName).string());
  QVERIFY(o.journal);
  // Writes straight into the journal without the form and returns the new row's id.
  auto add = [&](const char* kind, double nominal, const char* unit, const char* serial, const char* until) {
    return o.journal->AddStandard({.kind = kind, .nominal = nominal, .unit = unit, .expanded = 0.01, .k = 2,
                                   .serial = serial, .validUntil = until});
  };
  // Valid until 2026-12-01, before Today, yet still offered, marked as expired.
  const std::int64_t ra = add(standard_kind::Resistor, 100, "Ом", "R100", "2026-12-01");
  const std::int64_t other = add(standard_kind::Resistor, 200, "Ом", "R200", "2027-12-01");
  const std::int64_t voltage = add(standard_kind::Voltage, 100, "mV", "U100", "2027-12-01");
  add(standard_kind::Current, 100, "mA", "I100", "2027-12-01");
  const std::int64_t shorted = add(standard_kind::Short, 0, "Ом", "K1", "2027-12-01");
  const auto channels = Profile();
  StandardsWindow w(nullptr, o.journal.get(), channels);
  w.Today = [] { return std::string(Today); };
  w.Confirm = [](const QString&) { return true; };
  w.Reload();
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));

  QComboBox* raBox = w.BenchChoice.at("RA");
  // The 200 Ом resistor is missing from RA because the profile asks for 100.
  QCOMPARE(Items(raBox), (QStringList{"— не выбран —", "100 Ом, № R100, годен до 2026-12-01 — срок истёк"}));
  QCOMPARE(Items(w.BenchChoice.at("U")), (QStringList{"— не выбран —", "100 mV, № U100, годен до 2027-12-01"}));
  QCOMPARE(Items(w.BenchChoice.at("I05")), QStringList{"— не выбран —"});   // the 100 mA fits no current asked
  QCOMPARE(w.BenchChoice.at("SHORT")->count(), 2);
  QVERIFY2(w.findChild<QLabel*>("BenchLabel_RA")->text().contains("100 Ом"),
           qPrintable(w.findChild<QLabel*>("BenchLabel_RA")->text()));

  // Changing the index writes the choice to the settings at once, as the reads that follow show.
  raBox->setCurrentIndex(1);
  w.BenchChoice.at("U")->setCurrentIndex(1);
  w.BenchChoice.at("SHORT")->setCurrentIndex(1);
  QCOMPARE(BenchStandardChoice("RA"), std::optional<std::int64_t>(ra));
  QCOMPARE(BenchStandardChoice("U"), std::optional<std::int64_t>(voltage));
  QCOMPARE(BenchStandardChoice("SHORT"), std::optional<std::int64_t>(shorted));
  // Index 0 is the "not chosen" entry and clears the stored choice to nullopt.
  w.BenchChoice.at("SHORT")->setCurrentIndex(0);
  QCOMPARE(BenchStandardChoice("SHORT"), std::nullopt);

  // Recertified: the bench's choice follows the revision.
  w.StandardsTable->selectRow(RowOf(w, "R100"));
  // Extending the validity saves a revision with a new id, and the RA choice moves to that id.
  w.ValidUntilEdit->setDate(QDate(2027, 12, 1));
  QTest::mouseClick(w.SaveButton, Qt::LeftButton);
  const std::optional<std::int64_t> revised = BenchStandardChoice("RA");
  QVERIFY(revised && *revised != ra);
  QCOMPARE(raBox->currentText(), QString("100 Ом, № R100, годен до 2027-12-01"));

  // Retired: no longer on the bench nor offered.
  w.StandardsTable->selectRow(RowOf(w, "R100"));
  // Confirm always answers yes here, so one click retires the standard and drops it from the
  // bench.
  QTest::mouseClick(w.RetireButton, Qt::LeftButton);
  QCOMPARE(BenchStandardChoice("RA"), std::nullopt);
  QCOMPARE(Items(raBox), QStringList{"— не выбран —"});

  // A choice the profile does not ask for is shown as such, not dropped in silence.
  SetBenchStandardChoice("RA", other);
  w.Reload();
  QCOMPARE(raBox->currentText(), QString("200 Ом, № R200, годен до 2027-12-01 — не подходит к профилю"));
  QCOMPARE(BenchStandardChoice("RA"), std::optional<std::int64_t>(other));
  ClearBenchSettings();
}

void StandardsWindowTest::theViewMenuOpensIt() {
  WindowBench bench;
  bench.Start();
  QAction* action = bench.form->ActionStandards;
  QVERIFY(bench.form->MenuView->actions().contains(action));
  QCOMPARE(action->text(), QString("Эталоны"));
  action->trigger();
  auto* window = bench.form->findChild<StandardsWindow*>("StandardsWindow");
  QVERIFY(window);
  QVERIFY(window->isVisible());
  QCOMPARE(window->windowTitle(), QString("Эталоны"));
  // One list for each of the six roles that ClearBenchSettings names.
  QCOMPARE(static_cast<int>(window->BenchChoice.size()), 6);
}

QTEST_MAIN(StandardsWindowTest)
#include "StandardsWindow_test.moc"
