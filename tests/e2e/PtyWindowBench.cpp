/*
 * Drives the real main window against a simulated instrument served on a pseudo-terminal, for the
 * end-to-end tests. Serve puts the simulator behind a pty and a fixed link path, WriteLinkSettings
 * points COM1 at that link, and Start shows the form and waits for its startup work to finish.
 * ServeAndStart runs these in that order and then picks the test channel. Press, Type and Pick act
 * through simulated mouse and keys, TakeBoxTexts drains the messages the operator was shown, and
 * WritesSent counts the write frames the simulator heard. The destructor takes down the form, port
 * and server, then fails the test if the simulator logged forbidden frames.
 */
#include "e2e/PtyWindowBench.h"
#include "support/BenchTruth.h"

#include "app/AppResources.h"
#include "journal/Journal.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace adccal::test {

// Shortens each wait by the pace factor and keeps the part not slept: with pace 4, a 1000 ms wait
// sleeps 250 ms and adds 750 to skippedMs.
void PacedConsole::Sleep(int ms) {
  const int waited = ms / pace;
  skippedMs += ms - waited;
  QtOperatorConsole::Sleep(waited);
}

// The simulator's clock is real time plus the skipped time, so after that 1000 ms wait it sees a
// full second pass while only a quarter did.
void PtyWindowBench::Pace(int pace) {
  console.pace = pace;
  instrument.SetTimeSource([this] {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count() + static_cast<double>(console.skippedMs.load()) / 1000;
  });
}

PtyWindowBench::PtyWindowBench() { session.line = &line; }

PtyWindowBench::~PtyWindowBench() {
  // The form goes first, while the line and server it uses still exist.
  form.reset();   // destroyed without closing: nothing is written at exit
  // The setting is removed only when ChooseVoltageStandard stored it.
  if (standardChosen) ProgramSettings().remove("standards/U");
  line.Close();
  server.reset();
  // ADCCAL_REQUEST_LOG=<file>: every command the instrument heard, appended under the test's
  // name, so that a change meant to keep the bytes on the line can be checked by a diff.
  if (const char* log = std::getenv("ADCCAL_REQUEST_LOG")) {
    std::ofstream out(log, std::ios::app);
    out << "== " << QTest::currentTestFunction() << '\n';
    for (const std::string& command : instrument.Commands()) out << command << '\n';
  }
  // The strict instrument refused any frame the program must never send; that fails the test.
  const std::vector<std::string> violations = instrument.Violations();
  // A test that has already failed keeps its own failure rather than this one.
  if (!violations.empty() && !QTest::currentTestFailed()) {
    std::string text = "the instrument heard frames the program must never send:";
    for (const std::string& v : violations) text += "\n  " + v;
    QTest::qFail(text.c_str(), __FILE__, __LINE__);
  }
}

std::string PtyWindowBench::Serve() {
  // The old server is dropped before a new pty is made, so a second Serve replaces it; a failed
  // Create returns its error text before any link is made.
  server.reset();
  server = std::make_unique<sim::PtyServer>(instrument);   // paced at 38400 Bd
  if (!server->Create()) return server->ErrorText();
  std::error_code ignored;
  // A link left from earlier serving is removed first, because create_symlink fails on an existing
  // path; a missing link is not an error.
  std::filesystem::remove(PortLink(), ignored);
  std::filesystem::create_symlink(server->DevicePath(), PortLink());
  server->Start();
  return {};
}

void PtyWindowBench::StopServing() { server.reset(); }

void PtyWindowBench::WriteLinkSettings(const std::string& extra) {
  folder.Write("dev.dat", "[COM_SETTINGS]\r\nNumber=1\r\nSettings=38400,N,8,2\r\n[PORTS]\r\nCOM1=" +
                              PortLink().string() + "\r\n" + extra);
}

bool PtyWindowBench::Start() {
  PrepareTestApplication();
  form = std::make_unique<TForm1>(session, console);
  form->show();
  if (!QTest::qWaitForWindowExposed(form.get())) return false;
  // Startup counts as done once StartupBusy is back to zero, within at most ten seconds.
  return QTest::qWaitFor([this] { return session.state.StartupBusy == 0; }, 10000);
}

std::string PtyWindowBench::ServeAndStart() {
  std::string problem = Serve();
  if (!problem.empty()) return problem;
  WriteLinkSettings();
  if (!Start()) return "the window did not finish starting";
  ChooseChannel(Channel);
  return {};
}

void PtyWindowBench::ChooseChannel(int channel) { form->ComboBox3->setCurrentIndex(channel); }

void PtyWindowBench::PrepareShortKuRun() {
  WriteProfile("[Grad]\r\nusr_ku=3\r\ndel_ku=2\r\nwr_grad_immid=1\r\nku_min=75\r\nku_max=115\r\n[GEN]\r\nCur_ch=7\r\n");
  sim::ChannelBench wired;
  wired.wiring = sim::Wiring::Voltage;
  wired.value = 100.0;
  wired.truth = test::HiddenConstants();
  instrument.SetBench(Channel, wired);
}

std::string PtyWindowBench::StartShortKuRun() {
  PrepareShortKuRun();
  return ServeAndStart();
}

ReferenceStandard PtyWindowBench::HundredMillivoltStandard() {
  ReferenceStandard source;
  source.kind = standard_kind::Voltage;
  source.nominal = 100;
  source.unit = "mV";
  source.certified = 100.002;
  source.expanded = 0.02;
  source.k = 2;
  source.serial = "В-1187";
  source.certificate = "С-2026/0412";
  source.calibratedBy = "ЦСМ";
  source.validUntil = "2099-12-31";
  return source;
}

std::int64_t PtyWindowBench::ChooseVoltageStandard(const ReferenceStandard& standard) {
  const std::int64_t id = form->CalibrationJournal()->AddStandard(standard);
  ProgramSettings().setValue("standards/U", static_cast<qint64>(id));
  standardChosen = true;
  return id;
}

void PtyWindowBench::ShowPage(int page) { form->TabbedNotebook1->setCurrentIndex(page); }

void PtyWindowBench::Press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

void PtyWindowBench::Type(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

void PtyWindowBench::Pick(QComboBox* list, int entry) {
  list->showPopup();
  QAbstractItemView* view = list->view();
  // Both waits only warn on timeout, and the test goes on.
  if (!QTest::qWaitFor([view] { return view->isVisible(); }, 5000)) qWarning("the list did not open");
  const QPoint at = view->visualRect(view->model()->index(entry, 0)).center();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
  if (!QTest::qWaitFor([view] { return !view->isVisible(); }, 5000)) qWarning("the list stayed open");
}

QStringList PtyWindowBench::TakeBoxTexts() {
  QStringList texts;
  for (const ShownBox& box : operatorAtBench.boxes) texts << box.text;
  operatorAtBench.boxes.clear();
  return texts;
}

QStringList PtyWindowBench::BoxesShown() const { return operatorAtBench.Shown(); }

int PtyWindowBench::WritesSent() const {
  int n = 0;
  for (const std::string& c : instrument.Commands())
    for (const char* write : {";17;", ";19;", ";25;", ";27;"})
      n += c.find(write) != std::string::npos && c.find(write) == c.find(';');
  return n;
}

}  // namespace adccal::test
