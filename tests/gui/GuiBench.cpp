/*
 * Implements the bench that the window tests stand on. The serial line logs each Open and Close
 * and answers Open with a scripted result. A temporary folder is the current directory for as long
 * as the bench lives, and a 10 ms timer answers whatever modal dialog is active. WindowBench
 * points the session at the recording line when it is built. Start builds and shows the form with
 * the port watch stopped, EndStartup forces the first Timer2 tick, and Close or the destructor
 * destroys the form before the folder restores the old working directory.
 */
#include "gui/GuiBench.h"

#include "app/AppResources.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>

#include <fstream>
#include <sstream>

namespace adccal::test {

bool RecordingLine::Open(const std::string& device, int baud) {
  calls.push_back("open " + device + " " + std::to_string(baud));
  // open_ follows the scripted answer, so after a refused Open the line also reports itself
  // closed.
  open_ = opens;
  return opens;
}

void RecordingLine::Close() {
  calls.push_back("close");
  open_ = false;
}

// The old directory is taken before the switch so that the destructor can return to it; dir_ is
// declared first and already exists here.
WorkFolder::WorkFolder() : previous_(std::filesystem::current_path()) {
  if (!dir_.isValid()) qFatal("cannot make a temporary folder");
  std::filesystem::current_path(Path());
}

WorkFolder::~WorkFolder() { std::filesystem::current_path(previous_); }

std::filesystem::path WorkFolder::Path() const { return dir_.path().toStdString(); }

void WorkFolder::Write(const std::string& name, const std::string& text) const {
  // Binary mode writes the text byte for byte, with no newline translation on Windows.
  std::ofstream(File(name), std::ios::binary) << text;
}

std::string WorkFolder::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  std::ostringstream text;
  // A missing file inserts nothing, so Read returns an empty string rather than failing.
  text << in.rdbuf();
  return text.str();
}

ModalOperator::ModalOperator() {
  // Timers still fire inside a modal dialog's own event loop, so a 10 ms poll of the active modal
  // widget can answer dialogs that block the code under test.
  poll_.setInterval(10);
  connect(&poll_, &QTimer::timeout, this, &ModalOperator::AnswerOpenDialog);
  poll_.start();
}

QStringList ModalOperator::Shown() const {
  QStringList shown;
  for (const ShownBox& box : boxes) shown << box.caption + " | " + box.text;
  return shown;
}

void ModalOperator::AnswerOpenDialog() {
  if (!answering) return;
  QWidget* modal = QApplication::activeModalWidget();
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    // A box seen for the first time starts the hold clock; with holdMs 0 it is answered on that
    // same tick.
    if (held_ != box) {
      held_ = box;
      heldFor_.start();
    }
    if (heldFor_.elapsed() < holdMs) return;
    // Clearing held_ lets a later box at the same address start a hold of its own.
    held_ = nullptr;
    ShownBox shown{box->windowTitle(), box->text(), box->icon(), {}};
    for (QAbstractButton* button : box->buttons()) shown.buttons << button->text();
    boxes.push_back(shown);
    if (beforeAnswer) beforeAnswer(shown);
    QAbstractButton* answer = box->defaultButton();
    // Each scripted text is used up by one box even when no button carries it; that box then falls
    // back to its default button. Example: buttons "Да" and "Нет" with "Нет" at the front clicks
    // "Нет".
    if (!buttonAnswers.empty()) {
      for (QAbstractButton* button : box->buttons())
        if (button->text() == buttonAnswers.front()) answer = button;
      buttonAnswers.pop_front();
    }
    if (answer) answer->click();
    else box->close();
  } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
    // A name is recorded on every tick on which a file dialog is active, including the tick that
    // cancels it.
    fileDialogs.push_back(dialog->objectName());
    if (fileAnswers.empty()) {
      dialog->reject();
      return;
    }
    // Typed into the name box, as the operator does (selectFile leaves a focused box alone).
    const QFileInfo answer(fileAnswers.front());
    dialog->setDirectory(answer.absolutePath());
    // The full path: the dialog lists folders in the background, and a bare name typed before
    // the new folder is in place would land in the old one.
    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) name->setText(answer.absoluteFilePath());
    else dialog->selectFile(answer.absoluteFilePath());
    fileAnswers.pop_front();
    // Called by name as a slot, so the dialog accepts through its own accept path.
    QMetaObject::invokeMethod(dialog, "accept");   // what the dialog's own button does
  }
}

// Every port operation of the session goes through the recorder, so tests can read its calls.
WindowBench::WindowBench() { session.line = &line; }

WindowBench::~WindowBench() { Close(); }

QString DefaultDevice(int port) {
  // Ports count from 1: port 1 reads PortDevices[0].
  return QString::fromStdString(LinkSettings{}.PortDevices[static_cast<std::size_t>(port - 1)]);
}

void RefuseNewFiles(const std::filesystem::path& folder) {
#ifdef _WIN32
  // A plain file takes the folder's name, so nothing can be created under that path.
  WriteFileBytes(folder, "a file, not a folder");
#else
  std::filesystem::create_directory(folder);
  // Owner read and execute without write: the folder can be listed and entered, but no file can be
  // added to it.
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
#endif
}

void MakeReadOnly(const std::filesystem::path& file, bool readOnly) {
  using std::filesystem::perms;
  // Write permission is removed or added for owner, group and others together; the other bits stay
  // as they are.
  std::filesystem::permissions(file, perms::owner_write | perms::group_write | perms::others_write,
                               readOnly ? std::filesystem::perm_options::remove : std::filesystem::perm_options::add);
}

void PrepareTestApplication() {
  // The static flag makes PrepareApplication run once per process, however many tests ask for it.
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  PrepareApplication(*qApp);
}

void WindowBench::Start() {
  PrepareTestApplication();
  form = std::make_unique<TForm1>(session, console);
  // Stopped before show(), so the first tick cannot fire while the window is still being exposed.
  if (holdFirstTick) form->Timer2->stop();
  // The bench's line stands behind no device of the system's: the watch would find "COM2"
  // gone (where the machine has no such port) and close the line in the middle of a test.
  form->PortWatchTimer->stop();
  form->show();
  if (!QTest::qWaitForWindowExposed(form.get())) qWarning("window not exposed");
}

void WindowBench::EndStartup() {
  // start(0) fires on the next event-loop pass; qWaitFor keeps processing events for up to 5 s
  // until startup is no longer busy.
  form->Timer2->start(0);
  if (!QTest::qWaitFor([this] { return session.state.StartupBusy == 0; }, 5000))
    qFatal("Timer2 never ticked");
}

void WindowBench::Close() { form.reset(); }

}  // namespace adccal::test
