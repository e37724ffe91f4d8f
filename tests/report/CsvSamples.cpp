// Writes a journal CSV and a chart CSV with the values a spreadsheet could misread (negative,
// tiny and huge numbers, NaN and the infinities, texts that look like formulas, a date and
// time) to the folder given: scripts/check-csv-spreadsheet opens them in a real spreadsheet.
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>

#include "report/ChartCsv.h"
#include "report/JournalReport.h"

using namespace adccal;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: report_csv_samples FOLDER\n";
    return 2;
  }
  const std::string folder = argv[1];
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<JournalEntry> entries;
  const double values[] = {94.5, -0.12345, 1.12, 1.1234, 0.00004, -123456789.5, 12.0, std::nan(""), inf, -inf};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    JournalEntry e;
    e.time = "2026-12-16T10:00:00.000Z";
    e.write = {.address = 3, .channel = static_cast<int>(i % 12) + 1, .constant = i % 2 ? "KU" : "=1+1",
               .asFound = values[i], .asFoundStored = values[i], .asLeft = values[i], .code = 0};
    e.source = write_source::Run;
    e.run = "KU; \"a\"";
    e.runId = 1;
    e.outcome = run_outcome::Written;
    entries.push_back(e);
  }
  std::ofstream(folder + "/journal.csv", std::ios::binary)
      << JournalCsv(entries, [](const std::string&) { return std::string("16.12.2026 13:00:00"); });
  std::vector<ChartSample> samples;
  for (int i = 0; i < 6; ++i)
    samples.push_back({.phase = i < 3 ? ChartPhase::Settle : ChartPhase::Measure, .part = 0, .seconds = i * 1.001,
                       .values = {0.0021, -1.5 + i, 12.25}, .averages = {0.0021, -1.5, 12.25}});
  std::ofstream(folder + "/chart.csv", std::ios::binary) << ChartCsv(samples);
  return 0;
}
