#pragma once
// The tool as the engineer runs it: the real window and the real serial backend, talking
// to the simulated instrument served on a pseudo-terminal in this process. dev.dat maps
// COM1 to a link in the work folder, so that a test can put the instrument back on "the
// same port" after its pty went away.

#include <QPushButton>
#include <QString>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "gui/GuiBench.h"
#include "session/CalibrationRecord.h"
#include "link/PosixSerialLine.h"
#include "sim/Instrument.h"
#include "sim/PtyServer.h"

namespace adccal::test {

// The window's console with waits that may pass faster than asked. To the simulated bench
// (PtyWindowBench::Pace) time skips what was not waited, so each cycle still lasts its
// second there, however long the reads took on the line.
class PacedConsole : public QtOperatorConsole {
public:
  void Sleep(int ms) override;
  int pace = 1;
  std::atomic<std::int64_t> skippedMs{0};
};

struct PtyWindowBench {
  // Channel 8 as the operator counts: module 1, local index 1.
  static constexpr int Channel = 7;
  static constexpr int Module = 1;
  static constexpr std::uint32_t K = 1;

  WorkFolder folder;
  sim::Instrument instrument{1, 11};
  std::unique_ptr<sim::PtyServer> server;
  ModalOperator operatorAtBench;
  PacedConsole console;
  PosixSerialLine line;
  Session session{console};
  std::unique_ptr<TForm1> form;
  bool standardChosen = false;

  PtyWindowBench();
  ~PtyWindowBench();

  // Serves the instrument on a new pty and points the COM1 link at it. Empty when it
  // worked, else why not.
  std::string Serve();
  // The pty goes away for good, as a pulled adapter does.
  void StopServing();
  std::filesystem::path PortLink() const { return folder.File("COM1"); }

  // dev.dat: COM1 is the link, 38400 Bd; `extra` is appended as is.
  void WriteLinkSettings(const std::string& extra = "");
  void WriteProfile(const std::string& text) const { folder.Write("recent.prf", text); }
  // A short KU run on channel 8 (three measurements after two settle cycles, written at once)
  // with 100 mV wired to it over the hidden constants.
  void PrepareShortKuRun();
  // PrepareShortKuRun, then ServeAndStart. Empty when it worked, else why not.
  std::string StartShortKuRun();
  // 100.002 mV ± 0.02 (k = 2), № В-1187, valid until 2099.
  static ReferenceStandard HundredMillivoltStandard();
  // Registers the standard in the window's journal and chooses it for the voltage on this
  // bench until the bench goes; its id in the register.
  std::int64_t ChooseVoltageStandard(const ReferenceStandard& standard);

  // Builds and shows the window and lets the start-up second pass, as the operator waits.
  bool Start();
  // Serve, dev.dat, Start, then channel 8 chosen. Empty when it worked, else why not.
  std::string ServeAndStart();
  void ChooseChannel(int channel);
  void ShowPage(int page);
  // A click on the button; returns once its handler (and every box it showed) is done.
  void Press(QPushButton* button);
  void Type(QLineEdit* edit, const QString& text);
  // Opens the list and clicks the entry, as the operator does (the entry shown included).
  void Pick(QComboBox* list, int entry);

  // From now on every wait of an operation takes 1/pace of its time, and the bench's settling
  // follows the time the operation counts (the machine's, plus what the waits skipped).
  void Pace(int pace);

  // Message box texts shown since the last call.
  QStringList TakeBoxTexts();
  // "caption | text" of every message box shown and not yet taken.
  QStringList BoxesShown() const;
  // Commands sent to the instrument that write anything.
  int WritesSent() const;
};

}  // namespace adccal::test
