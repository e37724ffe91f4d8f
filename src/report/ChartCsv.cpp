/*
 * Writes chart samples as CSV through CsvWriter; the header is built first, and each row must push
 * its cells in exactly that column order.
 */
#include "report/ChartCsv.h"

#include <algorithm>

#include "report/Csv.h"

namespace adccal {

std::string ChartCsv(const std::vector<ChartSample>& samples) {
  // If any sample has a channel, the column exists for every row, so a sample without one gets an
  // empty cell.
  const bool group = std::any_of(samples.begin(), samples.end(), [](const ChartSample& s) { return s.channel >= 0; });
  std::vector<std::string> header = {"время_с", "фаза", "резистор"};
  if (group) header.push_back("канал");
  for (const char* name : {"U1", "U2", "U3", "среднее_U1", "среднее_U2", "среднее_U3"}) header.push_back(name);
  CsvWriter csv(header);
  for (const ChartSample& s : samples) {
    csv.Number(s.seconds, 3);
    csv.Text(s.phase == ChartPhase::Settle ? "выдержка" : s.phase == ChartPhase::Measure ? "измерение" : "чтение");
    // Parts are counted from 0, so the first resistor prints as 1.
    csv.Integer(s.part + 1);
    if (group) {
      if (s.channel >= 0) csv.Integer(s.channel + 1);
      else csv.Empty();
    }
    for (double v : s.values) csv.Number(v, 7);
    for (double a : s.averages) {
      if (s.phase == ChartPhase::Measure) csv.Number(a, 7);
      else csv.Empty();
    }
    csv.EndRow();
  }
  return csv.Bytes();
}

}  // namespace adccal
