/*
 * Records calibration runs and constant writes into the Journal so that a locked or failing
 * journal never stops work on the instrument. Each event becomes a PendingRecord stamped with the
 * journal's time. With nothing waiting it goes in at once; otherwise it joins the queue, and Flush
 * applies the queue front first, stopping at the first failure. What still waits is kept in a
 * spool file, one tab-separated line per record, which the next recorder reads back and flushes.
 * Local run numbers keep a run's start, writes and end linked until the journal's id for the run
 * is known.
 */
#include "journal/JournalRecorder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "base/Platform.h"

namespace adccal {

namespace {

// The first line of every spool; ParseSpool refuses a file whose first line differs.
constexpr const char* SpoolHeader = "adccal journal spool 1";

// ---- the spool's text --------------------------------------------------------------------

class Fields {
public:
  // Escapes the separators and the escape sign itself as %XX, so a tab becomes %09 and a % becomes
  // %25, and no field can split a line.
  void Text(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
        out += hex;
      } else {
        out += c;
      }
    }
    fields_.push_back(out);
  }
  void Integer(std::int64_t n) { fields_.push_back(std::to_string(n)); }
  // Hexadecimal: read back bit for bit, NaN and the infinities included.
  void Real(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", v);
    fields_.push_back(text);
  }
  void OptionalReal(std::optional<double> v) {
    if (v)
      Real(*v);
    else
      fields_.emplace_back();
  }
  void OptionalInteger(std::optional<std::int64_t> v) {
    if (v)
      Integer(*v);
    else
      fields_.emplace_back();
  }
  std::string Line() const {
    std::string line;
    for (std::size_t i = 0; i < fields_.size(); ++i) line += (i ? "\t" : "") + fields_[i];
    return line + "\n";
  }

private:
  std::vector<std::string> fields_;
};

class Reader {
public:
  // Splits at each tab. An empty line gives one empty field, and two adjacent tabs give an empty
  // field between them, which the Optional readers take for none.
  explicit Reader(const std::string& line) {
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      fields_.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
  }
  // A line is good only if every read succeeded and every field was used, so extra fields refuse
  // it.
  bool ok() const { return ok_ && next_ == fields_.size(); }
  // Fields added after the spool's first form come last, and only where there is something.
  bool AtEnd() const { return next_ >= fields_.size(); }
  std::string Text() {
    const std::string& f = Next();
    std::string out;
    for (std::size_t i = 0; i < f.size(); ++i) {
      // Reverses Fields::Text, turning "%09" back into a tab; a % with fewer than two characters
      // after it is kept as it is.
      if (f[i] == '%' && i + 2 < f.size()) {
        out += static_cast<char>(std::strtol(f.substr(i + 1, 2).c_str(), nullptr, 16));
        i += 2;
      } else {
        out += f[i];
      }
    }
    return out;
  }
  std::int64_t Integer() {
    const std::string& f = Next();
    char* end = nullptr;
    const long long n = std::strtoll(f.c_str(), &end, 10);
    // An empty field, or anything after the digits such as "12x", marks the line bad.
    if (f.empty() || *end) ok_ = false;
    return n;
  }
  double Real() {
    const std::string& f = Next();
    char* end = nullptr;
    // strtod reads back the hexadecimal form, so "0x1.8p+1" is 3.
    const double v = std::strtod(f.c_str(), &end);
    if (f.empty() || *end) ok_ = false;
    return v;
  }
  std::optional<double> OptionalReal() {
    // An empty field is none; past the last field, Real marks the line bad.
    if (next_ < fields_.size() && fields_[next_].empty()) {
      ++next_;
      return std::nullopt;
    }
    return Real();
  }
  std::optional<std::int64_t> OptionalInteger() {
    if (next_ < fields_.size() && fields_[next_].empty()) {
      ++next_;
      return std::nullopt;
    }
    return Integer();
  }
  std::size_t Count() {
    const std::int64_t n = Integer();
    // A count outside 0..1000000 marks the line bad and comes back as 0, so the loop reading its
    // items does not run.
    if (n < 0 || n > 1000000) ok_ = false;
    return ok_ ? static_cast<std::size_t>(n) : 0;
  }

private:
  const std::string& Next() {
    // Past the end it marks the line bad and returns an empty string that outlives the call, since
    // callers keep a reference to it.
    static const std::string none;
    if (next_ >= fields_.size()) {
      ok_ = false;
      return none;
    }
    return fields_[next_++];
  }
  std::vector<std::string> fields_;
  std::size_t next_ = 0;
  bool ok_ = true;
};

void PutBudget(Fields& f, const RecordedBudget& b);
RecordedBudget GetBudget(Reader& in);

// Writes fields in the order GetRun reads them. A reading's values and an average's averages and
// deviations go without a count, so writer and reader rely on a default-constructed
// RecordedReading or RecordedAverage having as many as the recorded one.
void PutRun(Fields& f, const RunRecord& r) {
  f.Text(r.run);
  f.Integer(r.address);
  f.Integer(r.channel);
  f.Integer(static_cast<std::int64_t>(r.references.size()));
  for (double v : r.references) f.Real(v);
  f.Text(r.referenceUnit);
  f.Integer(r.settleCount);
  f.Integer(r.measurementCount);
  f.Text(r.profile);
  f.Integer(static_cast<std::int64_t>(r.readings.size()));
  for (const RecordedReading& x : r.readings) {
    f.Integer(x.part);
    f.Integer(x.measuring ? 1 : 0);
    f.Real(x.seconds);
    for (double v : x.values) f.Real(v);
  }
  f.Integer(static_cast<std::int64_t>(r.averages.size()));
  for (const RecordedAverage& a : r.averages) {
    f.Integer(a.part);
    for (double v : a.averages) f.Real(v);
    for (double v : a.deviations) f.Real(v);
    f.Integer(a.count);
  }
  f.Integer(static_cast<std::int64_t>(r.results.size()));
  for (const RecordedResult& x : r.results) {
    f.Text(x.constant);
    f.Real(x.value);
    f.Real(x.min);
    f.Real(x.max);
    f.Integer(x.within ? 1 : 0);
  }
  f.Text(r.outcome);
  f.Integer(r.code);
  // Added after the spool's first form, at the end: the standards, then the budgets.
  if (r.standards.empty() && r.budgets.empty()) return;
  // The standards' count is written, 0 if need be, whenever there are budgets, because GetRun
  // reads the budgets only after the standards.
  f.Integer(static_cast<std::int64_t>(r.standards.size()));
  for (const UsedStandard& u : r.standards) {
    f.Integer(u.part);
    f.Integer(u.id);
  }
  if (r.budgets.empty()) return;
  f.Integer(static_cast<std::int64_t>(r.budgets.size()));
  for (const RecordedBudget& b : r.budgets) PutBudget(f, b);
}

// A row's dof may be an empty field; a Monte Carlo flag of 1 is followed by its six fields, and 0
// by nothing.
void PutBudget(Fields& f, const RecordedBudget& b) {
  f.Text(b.constant);
  f.Real(b.expanded);
  f.Real(b.k);
  f.Integer(b.complete ? 1 : 0);
  f.Integer(static_cast<std::int64_t>(b.rows.size()));
  for (const RecordedBudgetRow& r : b.rows) {
    f.Text(r.source);
    f.Text(std::string(1, r.type));
    f.Real(r.value);
    f.Real(r.uncertainty);
    f.Real(r.sensitivity);
    f.Real(r.contribution);
    f.OptionalReal(r.dof);
  }
  f.Integer(b.monteCarlo ? 1 : 0);
  if (const auto& mc = b.monteCarlo) {
    f.Integer(mc->draws);
    f.Real(mc->mean);
    f.Real(mc->uncertainty);
    f.Real(mc->low);
    f.Real(mc->high);
    f.Integer(mc->used ? 1 : 0);
  }
}

RecordedBudget GetBudget(Reader& in) {
  RecordedBudget b;
  b.constant = in.Text();
  b.expanded = in.Real();
  b.k = in.Real();
  b.complete = in.Integer() != 0;
  for (std::size_t n = in.Count(); n > 0; --n) {
    RecordedBudgetRow r;
    r.source = in.Text();
    // Any type but "A" reads back as 'B'.
    r.type = in.Text() == "A" ? 'A' : 'B';
    r.value = in.Real();
    r.uncertainty = in.Real();
    r.sensitivity = in.Real();
    r.contribution = in.Real();
    r.dof = in.OptionalReal();
    b.rows.push_back(r);
  }
  if (in.Integer() != 0) {
    RecordedMonteCarlo mc;
    mc.draws = static_cast<int>(in.Integer());
    mc.mean = in.Real();
    mc.uncertainty = in.Real();
    mc.low = in.Real();
    mc.high = in.Real();
    mc.used = in.Integer() != 0;
    b.monteCarlo = mc;
  }
  return b;
}

// The standards and budgets are read only where fields remain, so a line of the spool's first
// form, ending at the code, still parses.
RunRecord GetRun(Reader& in) {
  RunRecord r;
  r.run = in.Text();
  r.address = static_cast<int>(in.Integer());
  r.channel = static_cast<int>(in.Integer());
  for (std::size_t n = in.Count(); n > 0; --n) r.references.push_back(in.Real());
  r.referenceUnit = in.Text();
  r.settleCount = static_cast<int>(in.Integer());
  r.measurementCount = static_cast<int>(in.Integer());
  r.profile = in.Text();
  for (std::size_t n = in.Count(); n > 0; --n) {
    RecordedReading x;
    x.part = static_cast<int>(in.Integer());
    x.measuring = in.Integer() != 0;
    x.seconds = in.Real();
    for (double& v : x.values) v = in.Real();
    r.readings.push_back(x);
  }
  for (std::size_t n = in.Count(); n > 0; --n) {
    RecordedAverage a;
    a.part = static_cast<int>(in.Integer());
    for (double& v : a.averages) v = in.Real();
    for (double& v : a.deviations) v = in.Real();
    a.count = static_cast<int>(in.Integer());
    r.averages.push_back(a);
  }
  for (std::size_t n = in.Count(); n > 0; --n) {
    RecordedResult x;
    x.constant = in.Text();
    x.value = in.Real();
    x.min = in.Real();
    x.max = in.Real();
    x.within = in.Integer() != 0;
    r.results.push_back(x);
  }
  r.outcome = in.Text();
  r.code = static_cast<int>(in.Integer());
  if (!in.AtEnd())
    for (std::size_t n = in.Count(); n > 0; --n) {
      UsedStandard u;
      u.part = static_cast<int>(in.Integer());
      u.id = in.Integer();
      r.standards.push_back(u);
    }
  if (!in.AtEnd())
    for (std::size_t n = in.Count(); n > 0; --n) r.budgets.push_back(GetBudget(in));
  return r;
}

}  // namespace

// Each line starts with the kind (S, W or F), the time, the local run number and the journal's run
// id, which is empty while unknown. A write adds its own fields and its budget where it has one; a
// start or finish adds the whole run record.
std::string SpoolText(const std::deque<PendingRecord>& records) {
  const CLocaleScope c;
  std::string text = std::string(SpoolHeader) + "\n";
  for (const PendingRecord& p : records) {
    Fields f;
    f.Text(p.kind == PendingRecord::Kind::Start ? "S" : p.kind == PendingRecord::Kind::Write ? "W" : "F");
    f.Text(p.time);
    f.Integer(static_cast<std::int64_t>(p.run));
    f.OptionalInteger(p.runId);
    if (p.kind == PendingRecord::Kind::Write) {
      const ConstantWrite& w = p.write;
      f.Integer(w.address);
      f.Integer(w.channel);
      f.Text(w.constant);
      f.OptionalReal(w.asFound);
      f.OptionalReal(w.asFoundStored);
      f.Integer(w.asFoundCode);
      f.Real(w.asLeft);
      f.Integer(w.code);
      f.Text(p.source);
      f.OptionalInteger(p.rollbackOf);
      if (w.budget) PutBudget(f, *w.budget);
    } else {
      PutRun(f, p.record);
    }
    text += f.Line();
  }
  return text;
}

// All or nothing: a wrong header, an unknown kind or any bad line refuses the whole spool, and the
// constructor then leaves the file alone.
std::optional<std::deque<PendingRecord>> ParseSpool(const std::string& text) {
  const CLocaleScope c;
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != SpoolHeader) return std::nullopt;
  std::deque<PendingRecord> records;
  while (std::getline(lines, line)) {
    Reader in(line);
    PendingRecord p;
    const std::string kind = in.Text();
    if (kind == "S")
      p.kind = PendingRecord::Kind::Start;
    else if (kind == "W")
      p.kind = PendingRecord::Kind::Write;
    else if (kind == "F")
      p.kind = PendingRecord::Kind::Finish;
    else
      return std::nullopt;
    p.time = in.Text();
    p.run = static_cast<std::uint64_t>(in.Integer());
    p.runId = in.OptionalInteger();
    if (p.kind == PendingRecord::Kind::Write) {
      ConstantWrite& w = p.write;
      w.address = static_cast<int>(in.Integer());
      w.channel = static_cast<int>(in.Integer());
      w.constant = in.Text();
      w.asFound = in.OptionalReal();
      w.asFoundStored = in.OptionalReal();
      w.asFoundCode = static_cast<int>(in.Integer());
      w.asLeft = in.Real();
      w.code = static_cast<int>(in.Integer());
      p.source = in.Text();
      p.rollbackOf = in.OptionalInteger();
      // The budget is there only where fields remain after rollbackOf.
      if (!in.AtEnd()) w.budget = GetBudget(in);
    } else {
      p.record = GetRun(in);
    }
    if (!in.ok()) return std::nullopt;
    records.push_back(std::move(p));
  }
  return records;
}

// ---- the recorder ------------------------------------------------------------------------

JournalRecorder::JournalRecorder(Journal* journal, std::string offReason,
                                 std::function<void(const std::string&)> warn, std::string spool)
    : journal_(journal), offReason_(std::move(offReason)), warn_(std::move(warn)), spool_(std::move(spool)) {
  // Nothing is read without a journal to put it in, and a spool file that cannot be opened is
  // taken as nothing waiting.
  if (spool_.empty() || !journal_) return;
  std::ifstream in(PathFromUtf8(spool_), std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  std::optional<std::deque<PendingRecord>> left = ParseSpool(text.str());
  if (!left) {
    Warn("Файл ожидающих записей журнала " + spool_ + " не читается; он оставлен как есть.");
    spool_.clear();   // never overwritten: it may still hold what someone needs
    return;
  }
  pending_ = std::move(*left);
  // New local run numbers start above every one in the spool, so a run begun now cannot share a
  // number with a spooled one.
  for (const PendingRecord& p : pending_) nextRun_ = std::max(nextRun_, p.run + 1);
  // Spooled records go in before anything this program records.
  Flush();
}

JournalRecorder::~JournalRecorder() {
  // A last attempt; whatever fails stays in the spool file, which Flush saves, for the next
  // program.
  if (!pending_.empty()) Flush();
}

// Writes made while the scope lives are journaled as rollbacks of `entry`; the previous value
// comes back on exit, so scopes nest.
JournalRecorder::RollbackScope::RollbackScope(JournalRecorder& recorder, std::int64_t entry)
    : recorder_(recorder), before_(std::exchange(recorder.rollbackOf_, entry)) {}

JournalRecorder::RollbackScope::~RollbackScope() { recorder_.rollbackOf_ = before_; }

// While held, warnings queue up; releasing delivers them in the order they came.
void JournalRecorder::HoldWarnings(bool hold) {
  holdWarnings_ = hold;
  if (hold) return;
  while (!heldWarnings_.empty()) {
    const std::string text = std::move(heldWarnings_.front());
    heldWarnings_.pop_front();
    if (warn_) warn_(text);
  }
}

void JournalRecorder::Warn(const std::string& text) {
  if (holdWarnings_)
    heldWarnings_.push_back(text);
  else if (warn_)
    warn_(text);
}

std::string JournalRecorder::Now() { return journal_ ? journal_->Now() : std::string(); }

// Returns up to `limit` runs, newest first: finished runs still waiting, then the journal's. A run
// whose start is in the journal but whose finish waits would appear twice, so its journal row is
// skipped and the journal is asked for that many more. With limit 3 and one such run (id 17), it
// asks for 4, drops 17 and takes at most 2.
std::vector<RunRecord> JournalRecorder::EarlierRuns(const std::string& run, int address, int channel,
                                                    std::size_t limit) {
  std::vector<RunRecord> records;
  if (!journal_) return records;
  // What waits to go in is newer than anything the journal holds, and as much this bench's.
  std::set<std::int64_t> waiting;   // the journal's ids of those whose start is in already
  for (auto p = pending_.rbegin(); p != pending_.rend() && records.size() < limit; ++p) {
    if (p->kind != PendingRecord::Kind::Finish || p->record.run != run || p->record.address != address ||
        p->record.channel != channel)
      continue;
    RunRecord r = p->record;
    // A waiting finish may carry no start time. Its own time stands in, replaced by the time of
    // the same run's start if that is still waiting too.
    if (r.started.empty()) {
      r.started = p->time;
      for (const PendingRecord& q : pending_)
        if (q.kind == PendingRecord::Kind::Start && q.run == p->run) r.started = q.time;
    }
    std::optional<std::int64_t> id = p->runId;
    // The id comes from the record, or else from runIds_ where the start went in during this
    // program.
    if (const auto known = runIds_.find(p->run); !id && known != runIds_.end()) id = known->second;
    if (id) waiting.insert(*id);
    records.push_back(std::move(r));
  }
  try {
    std::vector<RunRecord> stored;
    for (JournalRun& r : journal_->RecentRuns(run, address, channel, limit + waiting.size())) {
      if (waiting.count(r.id)) continue;
      r.record.started = r.started;
      stored.push_back(std::move(r.record));
    }
    for (RunRecord& r : stored)
      if (records.size() < limit) records.push_back(std::move(r));
  } catch (const std::exception&) {
    // A locked or damaged journal: what waits is all there is (none: the readings alone judge).
  }
  return records;
}

// The local number is taken even without a journal, and the start record gets the recorder's
// current profile.
void JournalRecorder::RunStarted(const RunRecord& run) {
  currentRun_ = nextRun_++;
  if (!journal_) return;   // told at the first write, as the operator cares about those
  PendingRecord p;
  p.kind = PendingRecord::Kind::Start;
  p.run = currentRun_;
  p.record = run;
  p.record.profile = profile_;
  Add(std::move(p));
}

void JournalRecorder::ConstantWritten(const ConstantWrite& write) {
  // Without a journal, a write is warned about only once.
  if (!journal_) {
    if (!std::exchange(toldOff_, true))
      Warn("Журнал градуировок не ведётся: " + offReason_ + ". Запись в прибор выполняется как обычно.");
    return;
  }
  PendingRecord p;
  p.kind = PendingRecord::Kind::Write;
  p.write = write;
  // Inside a run the write is the run's, whether or not the run's row is in yet.
  p.source = rollbackOf_ ? write_source::Rollback : currentRun_ ? write_source::Run : write_source::Page;
  // A rollback belongs to no run: with run 0, Apply gives it no run id.
  p.run = rollbackOf_ ? 0 : currentRun_;
  p.rollbackOf = rollbackOf_;
  Add(std::move(p));
}

void JournalRecorder::RunEnded(const RunRecord& run) {
  // The run is cleared even without a journal, and with no run begun nothing is recorded.
  const std::uint64_t local = std::exchange(currentRun_, 0);
  if (!journal_ || !local) return;
  PendingRecord p;
  p.kind = PendingRecord::Kind::Finish;
  p.run = local;
  p.record = run;
  Add(std::move(p));
}

void JournalRecorder::Add(PendingRecord record) {
  // The time is taken when the event happens, not when the record goes in, so a record that waits
  // keeps its moment. journal_ must be set; every caller returns earlier without one.
  record.time = journal_->Now();
  const bool queued = !pending_.empty();
  pending_.push_back(std::move(record));
  // Behind what already waits it waits too, in order; the retry is Flush's, outside the
  // operation, so that a locked journal does not hold up each write of a run by its busy wait.
  if (queued) {
    // The spool is rewritten whole, so it always holds every waiting record.
    SaveSpool();
    if (WaitingChanged) WaitingChanged(pending_.size());
    return;
  }
  Flush();
}

// Throws what the journal throws, and the record then stays at the front. Since each Journal call
// leaves the journal as it was, the record is tried again whole.
void JournalRecorder::Apply(PendingRecord& p) {
  if (p.run && !p.runId) {
    const auto known = runIds_.find(p.run);
    if (known != runIds_.end()) p.runId = known->second;
  }
  switch (p.kind) {
    case PendingRecord::Kind::Start:
      // The mapping lets the run's later writes and its finish, applied after this, carry the
      // journal's id.
      runIds_[p.run] = journal_->StartRun(p.record, p.time);
      break;
    case PendingRecord::Kind::Write:
      lastEntry_ = journal_->AddWrite(p.write, p.source.c_str(), p.runId, p.rollbackOf, p.time);
      break;
    case PendingRecord::Kind::Finish:
      // Without an id the finish writes nothing; the mapping is dropped either way, as the run is
      // over.
      if (p.runId) journal_->FinishRun(*p.runId, p.record, p.time);
      runIds_.erase(p.run);
      break;
  }
}

// Returns true when nothing waits. Stopping at the first failure keeps the order, so a write never
// goes in before its run's start.
bool JournalRecorder::Flush() {
  if (!journal_) return pending_.empty();
  const std::size_t before = pending_.size();
  std::string failure;
  while (!pending_.empty()) {
    try {
      Apply(pending_.front());
    } catch (const std::exception& e) {
      failure = e.what();
      break;
    }
    pending_.pop_front();
  }
  // Saved when something went in, and also on a failure with nothing taken. Add with an empty
  // queue calls Flush without saving first, so this is where that record first reaches the file.
  if (pending_.size() != before || !failure.empty()) SaveSpool();
  if (pending_.size() != before && WaitingChanged) WaitingChanged(pending_.size());
  if (pending_.empty()) {
    toldWaiting_ = false;
    return true;
  }
  // Warns once per stretch of waiting; toldWaiting_ clears only when the queue empties.
  if (!std::exchange(toldWaiting_, true))
    Warn("Запись в журнал градуировок отложена: " + failure + ". Ожидающие записи (" +
         std::to_string(pending_.size()) + ")" + (spool_.empty() ? std::string() : " сохранены в файле " + spool_ + " и") +
         " будут внесены в журнал, как только он освободится. Запись в прибор выполняется как обычно.");
  return false;
}

void JournalRecorder::SaveSpool() {
  if (spool_.empty()) return;
  const std::filesystem::path path = PathFromUtf8(spool_);
  // Nothing waits, so the file is removed, and an error such as the file being absent is ignored.
  if (pending_.empty()) {
    std::error_code error;
    std::filesystem::remove(path, error);
    return;
  }
  // The runs whose rows are in keep their ids there: a later program knows no local numbers.
  std::deque<PendingRecord> records = pending_;
  for (PendingRecord& p : records)
    if (p.run && !p.runId)
      if (const auto known = runIds_.find(p.run); known != runIds_.end()) p.runId = known->second;
  // Warns once for the recorder's life; the records then wait only in memory.
  if (!ReplaceFileContents(path, SpoolText(records)) && !std::exchange(toldSpool_, true))
    Warn("Файл ожидающих записей журнала " + spool_ + " не записывается: записи ждут только в памяти программы.");
}

}  // namespace adccal
