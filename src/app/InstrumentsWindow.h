#pragma once
// "Приборы": the instruments the journal has calibrated, each with its interval, the interval
// its history recommends, its last calibration and when it is due (due soon and overdue marked);
// where its serial number, owner and interval are entered, a new instrument is put at an
// address, and its certificates are issued and printed again.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "journal/Journal.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace adccal {

// The status bar's line for the instrument at `address` when its calibration is overdue (or has
// never been made); empty otherwise. `today` local "YYYY-MM-DD".
QString OverdueLine(Journal& journal, int address, const std::string& today);

class InstrumentsWindow : public QWidget {
  Q_OBJECT
public:
  InstrumentsWindow(QWidget* parent, Journal* journal);
  void Reload();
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
  QPushButton *EditInstrumentButton, *NewInstrumentButton, *CertificateButton, *ReprintButton, *LaboratoryButton;

private:
  void Edit(std::int64_t instrument);
  void AddAtAddress();
  void Reprint(std::int64_t instrument);
  bool Guarded(const std::function<void()>& action);
  Journal* journal_;
};

}  // namespace adccal
