#pragma once
// What the window tests share: a serial line that records what is done with it, a fresh
// working folder, an operator who answers the window's modal dialogs, and the window
// itself started in that folder.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Form1.h"
#include "app/QtConsole.h"
#include "base/SerialLine.h"
#include "session/Session.h"

namespace adccal::test {

class RecordingLine : public SerialLine {
public:
  std::vector<std::string> calls;   // "open <device> <baud>", "close"
  bool opens = true;                // what the next Open answers

  bool Open(const std::string& device, int baud) override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  void Write(const std::uint8_t*, std::size_t, int) override {}
  std::size_t Read(std::uint8_t*, std::size_t, const ReadRule&) override { return 0; }

private:
  bool open_ = false;
};

// Makes an empty folder the current directory; the old one comes back at the end.
class WorkFolder {
public:
  WorkFolder();
  ~WorkFolder();
  std::filesystem::path Path() const;
  std::filesystem::path File(const std::string& name) const { return Path() / name; }
  void Write(const std::string& name, const std::string& text) const;
  std::string Read(const std::string& name) const;

private:
  QTemporaryDir dir_;
  std::filesystem::path previous_;
};

struct ShownBox {
  QString caption, text;
  int icon = 0;              // QMessageBox::Icon
  QStringList buttons;       // in the order shown
};

// Answers every modal dialog that comes up: message boxes with the next scripted button
// text (the default button when none is left), file dialogs with the next scripted path
// (cancel when none is left).
class ModalOperator : public QObject {
public:
  ModalOperator();
  // "caption | text" of every box in `boxes`.
  QStringList Shown() const;
  std::vector<ShownBox> boxes;
  std::deque<QString> buttonAnswers;
  std::deque<QString> fileAnswers;
  std::vector<QString> fileDialogs;   // objectName of each file dialog seen
  bool answering = true;              // false: the test answers itself
  int holdMs = 0;                     // how long a message box stays open before the answer
  // Called with each box just before it is answered: the bench can be rewired as asked.
  std::function<void(const ShownBox&)> beforeAnswer;

private:
  void AnswerOpenDialog();
  QTimer poll_;
  QWidget* held_ = nullptr;
  QElapsedTimer heldFor_;
};

// The program's own style, font and Qt texts, as main() sets them up; once per test program.
void PrepareTestApplication();

// The device behind COMn (1..4) when dev.dat names none: "/dev/ttyS0", on Windows "COM1".
QString DefaultDevice(int port);

// A folder that takes no new file. On Windows, where a folder's read-only attribute stops
// nothing, a file stands in its place instead (the folder cannot be made then either).
void RefuseNewFiles(const std::filesystem::path& folder);

// Takes the write permission away from a file (on Windows: sets its read-only attribute), or
// gives it back.
void MakeReadOnly(const std::filesystem::path& file, bool readOnly = true);

// The window in a fresh folder, with the line recorded.
struct WindowBench {
  WorkFolder folder;
  RecordingLine line;
  ModalOperator operatorAtBench;
  QtOperatorConsole console;
  Session session{console};
  std::unique_ptr<TForm1> form;
  // Start() holds the first tick back (Timer2 stopped as the window is built): on a loaded
  // machine showing the window can take longer than the second before it.
  bool holdFirstTick = false;

  WindowBench();
  ~WindowBench();
  // Builds and shows the window (FormCreate runs) in the folder as it stands.
  void Start();
  // Lets Timer2 tick now instead of after a second.
  void EndStartup();
  void Close();   // destroys the window without closing it
};

template <typename T>
T* Find(TForm1& form, const char* name) {
  return form.findChild<T*>(name);
}

}  // namespace adccal::test
