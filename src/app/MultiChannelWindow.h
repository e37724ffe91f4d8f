#pragma once
// "Градуировка группы каналов": the channels to calibrate together against one reference,
// the run kind, and after the run a table of the results from which the operator writes
// the accepted ones ticked, stores them without writing, or drops them all. The run itself
// and the writes are the main window's: they take the line and the panel.

#include <QWidget>

#include <array>
#include <functional>
#include <vector>

#include "calibration/GroupCalibration.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace adccal {

class MultiChannelWindow : public QWidget {
  Q_OBJECT
public:
  MultiChannelWindow(QWidget* parent, const Session& session);

  std::array<QCheckBox*, ChannelCount> ChannelBoxes{};   // ChannelBox1..ChannelBox12
  QPushButton* AllButton;
  QPushButton* NoneButton;
  QComboBox* RunKindBox;
  QPushButton* StartButton;
  // The reference of each part of the kind, one for the whole group (ReferenceEdit1, 2),
  // prefilled from the chosen channels' records where they agree.
  std::array<QLabel*, 2> ReferenceLabels{};
  std::array<QLineEdit*, 2> ReferenceEdits{};
  QLabel* ResultLabel;
  QTableWidget* ResultsTable;
  QPushButton* WriteSelectedButton;
  QPushButton* StoreOnlyButton;
  QPushButton* CancelRunButton;

  GroupRunKind Kind() const;
  std::vector<int> ChosenChannels() const;   // 0-based
  // The references typed or prefilled, one per part; none when a field is empty (each
  // channel's record then gives its own) or, with `bad` set, when one is not a number.
  std::vector<float> References(bool* bad = nullptr) const;

  // The run's results in the table, the accepted rows ticked; until one of the three
  // buttons is pressed, no new run starts.
  void ShowResults(GroupRunKind kind, const GroupRunOutcome& outcome);
  bool ResultsPending() const { return !results_.empty(); }
  const std::vector<GroupChannelResult>& Results() const { return results_; }
  // The rows ticked, and the rest.
  std::vector<GroupChannelResult> Ticked() const;
  std::vector<GroupChannelResult> NotTicked() const;
  void ClearResults();
  // What "Записать выбранные" or "Только сохранить" did: the rows say it, their record column
  // shows the record now, their ticks are gone, and the label sums it up.
  void ShowStored(const std::vector<GroupChannelStored>& done);

  // The channel names as the profile has them now.
  void RefreshChannelNames();
  // While an operation runs, nothing here can be pressed.
  void SetOperationRunning(bool running) { setEnabled(!running); }

  std::function<void()> StartRequested;
  // write: "Записать выбранные"; else "Только сохранить".
  std::function<void(bool write)> StoreRequested;
  std::function<void()> CancelRequested;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void UpdateButtons();
  void ShowReferenceFields();
  void PrefillReferences();

  const Session& session_;
  std::vector<GroupChannelResult> results_;
  std::array<bool, 2> typed_{};   // the operator's own value: the channels' records do not replace it
};

}  // namespace adccal
