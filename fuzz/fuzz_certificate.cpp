// A certificate ("Протокол калибровки") of entries and runs with any texts and numbers: its
// HTML is valid UTF-8, holds one row of ten cells per entry, and no text of the record adds
// markup: every '<' opens one of the certificate's own tags and every '>' closes one.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "FuzzChecks.h"
#include "report/Csv.h"
#include "report/JournalReport.h"

using adccal::fuzz::Check;

namespace {

// Counts occurrences by restarting the search one character past each hit, so overlapping matches
// count too ("aaa" holds "aa" twice); tags such as "<tr>" cannot overlap themselves, so for them
// this is the plain count.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

// Builds one run record and one certificate from the fuzz bytes, renders the HTML, then checks its
// encoding, its row and cell counts and that every bracket belongs to a known tag.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  adccal::JournalRun run;
  run.record.run = in.ConsumeRandomLengthString(20);
  for (std::size_t i = in.ConsumeIntegralInRange(0, 3); i > 0; --i)
    run.record.results.push_back({.constant = in.ConsumeRandomLengthString(20),
                                  .value = in.ConsumeFloatingPoint<double>(),
                                  .min = in.ConsumeFloatingPoint<double>(),
                                  .max = in.ConsumeFloatingPoint<double>(),
                                  .within = in.ConsumeBool()});
  for (std::size_t i = in.ConsumeIntegralInRange(0, 3); i > 0; --i)
    run.record.references.push_back(in.ConsumeFloatingPoint<double>());
  run.record.referenceUnit = in.ConsumeRandomLengthString(20);
  for (std::size_t i = in.ConsumeIntegralInRange(0, 2); i > 0; --i) {
    adccal::RecordedAverage a;
    for (std::size_t k = 0; k < 3; ++k) {
      a.averages[k] = in.ConsumeFloatingPoint<double>();
      a.deviations[k] = in.ConsumeFloatingPoint<double>();
    }
    a.count = in.ConsumeIntegral<int>();
    run.record.averages.push_back(a);
  }
  adccal::Certificate c;
  c.address = in.ConsumeIntegral<int>();
  c.period = in.ConsumeRandomLengthString(40);
  c.profile = in.ConsumeRandomLengthString(40);
  c.composed = in.ConsumeRandomLengthString(20);
  c.entries.resize(in.ConsumeIntegralInRange<std::size_t>(0, 6));
  for (adccal::JournalEntry& e : c.entries) {
    e.time = in.ConsumeRandomLengthString(30);
    e.write.channel = in.ConsumeIntegral<int>();
    // Sometimes the entry reuses the first result's constant, so the certificate also meets
    // entries whose constant the run recorded, not only unmatched random texts.
    e.write.constant = in.ConsumeBool() && !run.record.results.empty() ? run.record.results[0].constant
                                                                        : in.ConsumeRandomLengthString(20);
    if (in.ConsumeBool()) e.write.asFound = in.ConsumeFloatingPoint<double>();
    e.write.asLeft = in.ConsumeFloatingPoint<double>();
    e.write.code = in.ConsumeIntegralInRange(0, 20);
    e.source = in.PickValueInArray({"page", "run", "rollback"});
    e.run = in.ConsumeRandomLengthString(20);
    // Only some entries carry a run id; the others render without a run.
    if (in.ConsumeBool()) e.runId = 1;
  }
  // Every run id looks up the same record, so each entry with an id is rendered against it.
  c.run = [&](std::int64_t) { return std::optional<adccal::JournalRun>(run); };
  // The time is passed through unchanged, so whatever text the input holds reaches the HTML as it
  // is.
  c.localTime = [](const std::string& utc) { return utc; };

  const std::string html = adccal::CertificateHtml(c);
  Check(adccal::ValidUtf8(html) == html);
  // One row per entry plus one header row.
  Check(Count(html, "<tr>") == c.entries.size() + 1);
  // Ten data cells per entry; the header row's cells are "<th>", so it adds none here.
  Check(Count(html, "<td>") == 10 * c.entries.size());
  static const std::set<std::string> tags = {
      "h2 align=center", "/h2", "p", "/p", "br", "table border=1 cellspacing=0 cellpadding=3 width=100%",
      "/table", "tr", "/tr", "th", "/th", "td", "/td"};
  // Walks the brackets in turn: each must be a '<' followed, with no bracket between, by a '>',
  // and the text between must be exactly one tag of the set; "<td>" gives "td". Any record text
  // holding a bracket would break the alternation or the lookup.
  std::size_t at = 0;
  while (at < html.size()) {
    const std::size_t open = html.find_first_of("<>", at);
    if (open == std::string::npos) break;
    Check(html[open] == '<');
    const std::size_t close = html.find_first_of("<>", open + 1);
    Check(close != std::string::npos && html[close] == '>');
    Check(tags.count(html.substr(open + 1, close - open - 1)) == 1);
    at = close + 1;
  }
  return 0;
}
