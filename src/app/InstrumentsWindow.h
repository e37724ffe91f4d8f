#pragma once
// "Приборы": the instruments the journal has calibrated, each with its interval, the interval
// its history recommends, its last calibration and when it is due (due soon and overdue marked);
// where its serial number, owner and interval are entered, a new instrument is put at an
// address, and its certificates are issued and printed again.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "journal/Journal.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace adccal {

class LabFacts;

// The status bar's line for the instrument at `address` when its calibration is overdue (or has
// never been made); empty otherwise. `today` local "YYYY-MM-DD".
QString OverdueLine(Journal& journal, int address, const std::string& today);

class InstrumentsWindow : public QWidget {
  Q_OBJECT
public:
  InstrumentsWindow(QWidget* parent, Journal* journal);
  ~InstrumentsWindow() override;
  // Reads the instruments again, and their owners and intervals from the laboratory's server
  // where the bench has one (the list follows when the server answers).
  void Reload();
  // The laboratory whose owners and intervals these are (made from the settings; tests put their own).
  void SetLab(std::unique_ptr<LabFacts> lab);
  void SetOperationRunning(bool running);
  // The selected instrument's id; none without a selection.
  std::optional<std::int64_t> Selected() const;
  void Select(std::int64_t instrument);

  // Issues a certificate for the instrument: the days asked for, its serial number asked for
  // once where unknown, the file asked for. Tests answer through these.
  void IssueFor(std::int64_t instrument);
  std::function<QString(const QString& suggested)> AskPdfPath;
  std::function<std::optional<std::string>()> AskSerial;

  QTableWidget* InstrumentsTable;
  QLabel* InstrumentsNote;
  QLabel* LabNote;   // the laboratory's list, refreshed when; hidden without one
  QPushButton *EditInstrumentButton, *NewInstrumentButton, *CertificateButton, *ReprintButton, *LaboratoryButton;

private:
  // The list as the journal has it now (a change of this window's own needs no server).
  void FillRows();
  void Edit(std::int64_t instrument);
  void AddAtAddress();
  void Reprint(std::int64_t instrument);
  bool Guarded(const std::function<void()>& action);
  Journal* journal_;
  std::unique_ptr<LabFacts> lab_;
};

}  // namespace adccal
