#pragma once
// "Журнал градуировок": the journal's entries, newest first, with filters; the readings of
// the run behind the selected entry; putting an entry's as-found back into the instrument;
// the filtered entries as CSV and a calibration certificate as PDF.

#include <QDate>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/JournalExports.h"
#include "app/JournalModel.h"
#include "journal/Journal.h"

class QAbstractTableModel;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;
class QTabWidget;
class QTimer;

namespace adccal {

class JournalModel;

class JournalWindow : public QWidget {
  Q_OBJECT
public:
  JournalWindow(QWidget* parent, Journal* journal);
  ~JournalWindow() override;

  // Reads the journal again with the filters set.
  void Reload();
  // Every entry the filters let through, as the exports take them.
  std::vector<JournalEntry> Filtered() const;
  std::optional<JournalEntry> Selected() const;
  void Select(int row);

  // The name the save dialog suggests for the CSV ("csv") or the certificate ("pdf").
  QString SuggestedName(const QString& extension) const;
  // Asks where to save (caption, filter); empty: cancelled. Tests put their own in place.
  std::function<QString(const QString&, const QString&)> AskSavePath;
  // Puts the selected entry's as-found back (the window that owns the line does it).
  std::function<void(const JournalEntry&)> RollbackRequested;
  // Shows a run's readings on the chart.
  std::function<void(const JournalRun&)> ChartRequested;
  // Issues a calibration certificate of that instrument (the window that owns the instruments does it).
  std::function<void(std::int64_t instrument)> CertificateRequested;
  // The profile in use, for the certificate.
  std::function<QString()> ProfileInUse;

  // Tells the operator something that went wrong (a box; tests put their own in place).
  std::function<void(const QString&)> Tell;

  // False when the file was not written; ExportError says why.
  bool SaveCsv(const QString& path);
  bool SavePdf(const QString& path);
  const QString& ExportError() const { return exportError_; }

  // How many records wait to go into the journal (the status line says so).
  void SetWaiting(std::size_t waiting);
  // What is wrong with the journal as a whole (a broken chain), shown above the buttons.
  void SetProblem(const QString& text);
  // While an operation runs, the buttons that write or open a dialog are off.
  void SetOperationRunning(bool running);
  // With a laboratory database: the choice between this bench's journal and "Все стенды", the
  // server's entries of every bench (read on a worker thread; the window never waits for it).
  // Nothing in a build without one. Called again when the setting changes; "" takes it away.
  void SetLaboratory(const std::string& conninfo);
  bool AllBenches() const;

  QLineEdit* FilterAddress;
  QComboBox* FilterChannel;
  QComboBox* FilterConstant;
  QCheckBox* ShowRunsWithoutWrites;   // the runs that wrote nothing, listed among the entries
  QDateEdit* FilterFrom;
  QDateEdit* FilterTo;
  QComboBox* JournalSource;   // "Этот стенд" / "Все стенды"; shown with a laboratory database
  QTableView* JournalTable;
  QLabel* RunLabel;
  QTableWidget* RunReadings;
  QTabWidget* RunTabs;       // the run's readings, and its constants' budgets
  QTableWidget* RunBudget;
  QPushButton* RollbackButton;
  QPushButton* ShowChartButton;
  QPushButton* ExportCsvButton;
  QPushButton* ExportPdfButton;
  QPushButton* CertificateButton;   // "Сертификат калибровки…"
  QLabel* StatusLabel;
  QLabel* SavedLabel;        // where the last export went, or that it was not written

  // Reads the journal again when something was added to it since the last reading (by this
  // program or another); the window's timer calls it every second while it is shown.
  void ReloadIfChanged();

protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  JournalFilter Filter() const;
  void SelectionChanged();
  void ShowRun(const std::optional<JournalRun>& run);
  void ShowBudget(const RunRecord& run);
  void Guarded(const std::function<void()>& slot);
  void ShowError(const std::string& why);
  void ShowStatus();
  void ExportAsked(const QString& caption, const QString& filter, bool (JournalWindow::*save)(const QString&));

  void ShowModel();

  Journal* journal_;
  JournalModel* model_;
  QAbstractTableModel* labModel_ = nullptr;   // "Все стенды", once a laboratory is set
  QString labState_;                          // what "Все стенды" waits for, or why it is empty
  std::optional<JournalRun> shownRun_;
  QString exportError_, error_, problem_;
  QString asking_;   // the suggested name of the file being asked for
  std::size_t waiting_ = 0;
  std::int64_t stamp_ = -1;   // the journal's stamp as last read
  QTimer* poll_;
  bool operationRunning_ = false;
};

}  // namespace adccal
