#pragma once
// "График измерений": the readings of a calibration run (or of a live-values read) as they
// come, one chart each for U1, U2 and U3 against the seconds since the run began. Settle
// readings are grey, measurement readings coloured, the running average dashed and the
// phase's average a line over the phase; the moment the signal settled is marked. A view
// only: what a phase is and when it settled is decided by the run.

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "session/OperatorConsole.h"

class QChart;
class QLabel;
class QLineSeries;
class QPushButton;
class QValueAxis;

namespace adccal {

class ChartWindow : public QWidget {
  Q_OBJECT
public:
  explicit ChartWindow(QWidget* parent = nullptr);
  ~ChartWindow() override;

  void Begin(const std::string& title, bool calibration);
  void Add(const ChartSample& sample);
  void Settled(int part, double seconds);
  void Averages(int part, const std::array<double, 3>& averages);

  // The data shown, as text; and the files the buttons write.
  QString CsvText() const;
  bool SaveCsv(const QString& path) const;
  bool SavePng(const QString& path);

  // Asks where to save (caption, filter); empty: cancelled. Tests put their own in place.
  std::function<QString(const QString&, const QString&)> AskSavePath;

  QLabel* TitleLabel;        // the run, and when the signal settled
  QPushButton* SaveCsvButton;
  QPushButton* SavePngButton;

  // No saving while an operation runs: a file dialog would hold up its cycles.
  void SetSavingAllowed(bool allowed);

  // One chart of one reading: its series per part and its axes.
  struct Plot {
    QChart* chart = nullptr;
    QValueAxis* x = nullptr;
    QValueAxis* y = nullptr;
    std::array<QLineSeries*, 2> settle{};
    std::array<QLineSeries*, 2> measure{};
    std::array<QLineSeries*, 2> running{};
    std::array<QLineSeries*, 2> average{};
    std::array<QLineSeries*, 2> settled{};   // a vertical mark per part
    std::map<int, QLineSeries*> channels;    // a group run's: one per channel, made as it comes
    double low = 0, high = 0;
    bool empty = true;
  };
  const Plot& PlotOf(int reading) const { return plots_[static_cast<std::size_t>(reading)]; }

protected:
  // Where the operator put the window is kept in the program's own settings.
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  void PlaceBesideMainWindow();
  void Clear();
  void Rescale(Plot& plot);
  void ShowTitle();
  void SaveCsvAsked();
  void SavePngAsked();

  std::array<Plot, 3> plots_;
  std::vector<ChartSample> samples_;
  std::string title_;
  std::vector<double> settledSeconds_;
  double lastSeconds_ = 0;
  bool placed_ = false;
};

}  // namespace adccal
