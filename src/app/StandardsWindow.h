#pragma once
// "Эталоны": the register of reference standards (add, edit, retire) and, beside it, which
// registered standard stands on this bench for each reference the runs ask for. What may go
// in, what is offered and what is past its date is decided in StandardsRegister.h; this
// window shows it and keeps the bench's choice in the program's own settings.

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "journal/Journal.h"
#include "session/Records.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace adccal {

class LabFacts;

class StandardsWindow : public QWidget {
  Q_OBJECT
public:
  // `channels`: the records whose references the offers are matched against (the profile's).
  StandardsWindow(QWidget* parent, Journal* journal, const std::array<ChannelRecord, ChannelCount>& channels);

  ~StandardsWindow() override;
  // Reads the register again (first from the laboratory's server, where the bench has one) and
  // refills the bench's choices (throws what the journal throws).
  void Reload();
  // The laboratory whose register this is (made from the settings; tests put their own).
  void SetLab(std::unique_ptr<LabFacts> lab);
  // The same, with a failure told in the window (for callers outside it: a profile loaded).
  void Refresh();
  // What is wrong with the journal as a whole, shown above the buttons.
  void SetProblem(const QString& text);
  // While an operation runs the register and the bench's choice stay as the run found them.
  void SetOperationRunning(bool running);

  // The bench's date, "YYYY-MM-DD" (tests put their own in place).
  std::function<std::string()> Today;
  // Asks before a standard is retired (a box; tests put their own in place).
  std::function<bool(const QString&)> Confirm;

  QTableWidget* StandardsTable;
  QComboBox* KindBox;
  QLineEdit* NominalEdit;
  QLabel* NominalUnit;
  QLineEdit* CertifiedEdit;
  QRadioButton* ByExpanded;   // U with k, as a certificate gives it
  QRadioButton* ByAccuracy;   // ±(a % + b), as a stated accuracy gives it
  QLineEdit* ExpandedEdit;
  QLineEdit* CoverageEdit;
  QLineEdit* PercentEdit;
  QLineEdit* OffsetEdit;
  QLineEdit* SerialEdit;
  QLineEdit* CertificateEdit;
  QLineEdit* CalibratedByEdit;
  QDateEdit* ValidUntilEdit;
  QPushButton* AddButton;
  QPushButton* SaveButton;     // the selected standard, revised
  QPushButton* RetireButton;
  QPushButton* ClearButton;
  QLabel* FormProblems;        // why the form was refused, or what the last action did
  QLabel* LabNote;             // whose register it is: the laboratory's, refreshed when; hidden without one
  std::map<std::string, QComboBox*> BenchChoice;   // per bench_reference; objectName "Bench_<reference>"

private:
  void Guarded(const std::function<void()>& slot);
  void FillRows();
  void ShowLabState();
  void SelectRow(std::int64_t id);
  bool LabRefused(const std::string& problem, const QString& what);
  void SelectionChanged();
  void KindChanged();
  void ShowForm(const ReferenceStandard& standard);
  std::optional<ReferenceStandard> FormStandard();
  std::optional<ReferenceStandard> SelectedStandard() const;
  void Add();
  void Save();
  void Retire();
  void FillBenchChoices();
  void BenchChosen(const std::string& reference, QComboBox* box);
  void MoveChoices(std::int64_t from, std::optional<std::int64_t> to);
  void EnableButtons();
  void Tell(const QString& text, bool problem);

  Journal* journal_;
  std::unique_ptr<LabFacts> lab_;
  const std::array<ChannelRecord, ChannelCount>& channels_;
  std::vector<ReferenceStandard> rows_;   // as listed
  bool operationRunning_ = false;
  bool labRefusalShown_ = false;   // FormProblems tells of a server away, true no longer once it answers
};

}  // namespace adccal
