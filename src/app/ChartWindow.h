#pragma once
// "График измерений": the readings of a calibration run (or of a live-values read) as they
// come, one chart each for U1, U2 and U3 against the seconds since the run began. Settle
// readings are grey, measurement readings coloured, the running average dashed and the
// phase's average a line over the phase; the moment the signal settled is marked. A view
// only: what a phase is and when it settled is decided by the run.

#include <QDate>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "session/OperatorConsole.h"

class QLabel;
class QPushButton;

namespace adccal {

class PlotWidget;

class ChartWindow : public QWidget {
  Q_OBJECT
public:
  explicit ChartWindow(QWidget* parent = nullptr);
  ~ChartWindow() override;

  // `fileParts`: what a saved file's suggested name says (channel, constant), before `date`.
  void Begin(const std::string& title, bool calibration, const QStringList& fileParts = {},
             const QDate& date = QDate::currentDate());
  // The run is over: the title says how it ended instead of that it is going on.
  void Ended(const QString& how);
  void Add(const ChartSample& sample);
  void Settled(int part, double seconds);
  // On what the settle judgement rested, shown after the title.
  void Judgement(const std::string& text);
  void Averages(int part, const std::array<double, 3>& averages);
  // The constants the run computed, each with its U (k), a line each under the title.
  void Constants(const QStringList& lines);
  // A run replayed from the journal: its settle phase of `part` took `taken` readings of
  // `count`; `early`: it ended before the count, at `seconds`, because the signal had settled.
  void SettleTaken(int part, int taken, int count, bool early, double seconds);

  // The data shown, as text; and the files the buttons write.
  // A file is written whole or not at all (a temporary file that then takes its place);
  // the text is empty when it was written, else why not.
  QString CsvText() const;
  QString SaveCsv(const QString& path) const;
  QString SavePng(const QString& path) const;
  // The three plots as the window shows them, at the window's pixel ratio.
  QImage Picture() const;

  // The name the save dialog suggests for a file of this extension.
  QString SuggestedName(const QString& extension) const;
  // Asks where to save (caption, filter); empty: cancelled. Tests put their own in place.
  std::function<QString(const QString&, const QString&)> AskSavePath;

  QLabel* TitleLabel;        // the run, and when the signal settled
  QPushButton* SaveCsvButton;
  QPushButton* SavePngButton;
  QLabel* SavedLabel;        // where the last file went

  // The main window's part that must stay in sight during a run (its panel's lines), on the
  // screen: where the chart cannot stand beside the main window it docks below that part.
  std::function<QRect()> KeepInSight;

  // No saving while an operation runs: a file dialog would hold up its cycles.
  void SetSavingAllowed(bool allowed);

  // One plot of one reading: the ids of its lines, levels, marks and bands per part.
  struct Plot {
    PlotWidget* widget = nullptr;
    std::array<int, 2> settle{};
    std::array<int, 2> measure{};
    std::array<int, 2> running{};
    std::array<int, 2> average{};       // a level over the measurement phase
    std::array<int, 2> settled{};       // a vertical mark
    std::array<int, 2> settleBand{};
    std::array<int, 2> measureBand{};
    std::map<int, int> channels;        // a group run's: a line per channel, made as it comes
  };
  const Plot& PlotOf(int reading) const { return plots_[static_cast<std::size_t>(reading)]; }

protected:
  // Where the operator put the window is kept in the program's own settings.
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  void PlaceOnMainScreen();
  void Clear();
  void ShowTitle();
  void ShowBands(const ChartSample& sample);
  void SaveAsked(const QString& caption, const QString& filter, QString (ChartWindow::*save)(const QString&) const);

  std::array<Plot, 3> plots_;
  std::vector<ChartSample> samples_;
  std::string title_;
  std::string judgement_;
  QString ending_;
  QStringList constants_;                // the run's constants with their U (k)
  std::array<QString, 2> settleTaken_;   // per part, a replayed run's settle readings taken
  QStringList fileParts_;
  QDate date_;
  QString asking_;           // the suggested name of the file being asked for
  std::array<std::optional<double>, 2> settledAt_;   // per part: the one the mark shows
  // Per part, the first and last second of each phase so far.
  struct Span {
    double from = 0, to = 0;
    bool seen = false;
  };
  std::array<Span, 2> settleSpan_, measureSpan_;
  double lastSeconds_ = 0;
  bool placed_ = false;
};

}  // namespace adccal
