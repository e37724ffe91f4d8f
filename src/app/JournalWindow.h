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
#include <vector>

#include "journal/Journal.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTableWidget;

namespace adccal {

class JournalModel;

// Local time as the window shows it, from the journal's UTC text.
QString LocalTimeText(const std::string& utc);
// The journal's UTC text of local midnight at the start of `day`.
std::string UtcOfLocalMidnight(const QDate& day);
// A number as the profile writes it ("%4.4f", decimal point); empty for none.
QString NumberText(std::optional<double> value);
QString SourceText(const JournalEntry& entry);

// The entries as CSV: semicolon-separated, UTF-8 with a byte-order mark, CRLF.
QByteArray JournalCsv(const std::vector<JournalEntry>& entries);

// A calibration certificate of the entries (one instrument address) as PDF; `runs` gives
// each entry's run, where it has one. False when the file cannot be written.
struct Certificate {
  int address = 0;
  QString period;    // "с 01.12.2026 по 16.12.2026"
  QString profile;
  std::vector<JournalEntry> entries;
  std::function<std::optional<JournalRun>(std::int64_t)> run;
};
bool WriteCertificatePdf(const Certificate& certificate, const QString& path);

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

  // Asks where to save (caption, filter); empty: cancelled. Tests put their own in place.
  std::function<QString(const QString&, const QString&)> AskSavePath;
  // Puts the selected entry's as-found back (the window that owns the line does it).
  std::function<void(const JournalEntry&)> RollbackRequested;
  // Shows a run's readings on the chart.
  std::function<void(const JournalRun&)> ChartRequested;
  // The profile in use, for the certificate.
  std::function<QString()> ProfileInUse;

  bool SaveCsv(const QString& path) const;
  bool SavePdf(const QString& path) const;

  QLineEdit* FilterAddress;
  QComboBox* FilterChannel;
  QComboBox* FilterConstant;
  QDateEdit* FilterFrom;
  QDateEdit* FilterTo;
  QTableView* JournalTable;
  QLabel* RunLabel;
  QTableWidget* RunReadings;
  QPushButton* RollbackButton;
  QPushButton* ShowChartButton;
  QPushButton* ExportCsvButton;
  QPushButton* ExportPdfButton;

protected:
  void showEvent(QShowEvent* event) override;

private:
  JournalFilter Filter() const;
  void SelectionChanged();
  void ShowRun(const std::optional<JournalRun>& run);

  Journal* journal_;
  JournalModel* model_;
  std::optional<JournalRun> shownRun_;
};

}  // namespace adccal
