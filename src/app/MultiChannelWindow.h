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
  QLabel* ResultLabel;
  QTableWidget* ResultsTable;
  QPushButton* WriteSelectedButton;
  QPushButton* StoreOnlyButton;
  QPushButton* CancelRunButton;

  GroupRunKind Kind() const;
  std::vector<int> ChosenChannels() const;   // 0-based

  // The run's results in the table, the accepted rows ticked; until one of the three
  // buttons is pressed, no new run starts.
  void ShowResults(GroupRunKind kind, const GroupRunOutcome& outcome);
  bool ResultsPending() const { return !results_.empty(); }
  const std::vector<GroupChannelResult>& Results() const { return results_; }
  // The rows ticked, and the rest.
  std::vector<GroupChannelResult> Ticked() const;
  std::vector<GroupChannelResult> NotTicked() const;
  void ClearResults();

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

  const Session& session_;
  std::vector<GroupChannelResult> results_;
};

}  // namespace adccal
