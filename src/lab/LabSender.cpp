#include "lab/LabSender.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cstdint>
#include <limits>
#include <exception>
#include <future>

#include "journal/JournalOutbox.h"
#include "journal/Sqlite.h"
#include "lab/PgConnection.h"

namespace adccal {

namespace {

constexpr const char* UniqueViolation = "23505";

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A column of values as one array parameter, in PostgreSQL's array text form: each element
// quoted, NULL bare.
std::string ArrayText(const OutboxTable& table, std::size_t column) {
  std::string text = "{";
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    if (r) text += ',';
    const std::optional<std::string>& value = table.rows[r][column];
    if (!value) {
      text += "NULL";
      continue;
    }
    text += '"';
    for (char c : *value) {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += '"';
  }
  return text + "}";
}

void PutBigEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// One value in the binary form of the server's type `oid`; false where it does not read as one.
bool PutBinary(std::string& out, std::uint32_t oid, const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  switch (oid) {
    case 20: case 23: {   // bigint, integer
      std::int64_t v = 0;
      const auto [at, error] = std::from_chars(begin, end, v);
      if (error != std::errc() || at != end) return false;
      if (oid == 23 && (v < INT32_MIN || v > INT32_MAX)) return false;
      PutBigEndian(out, static_cast<std::uint64_t>(v), oid == 20 ? 8 : 4);
      return true;
    }
    case 701: {   // double precision, to the bit
      double v = 0;
      if (text == "NaN") v = std::numeric_limits<double>::quiet_NaN();
      else if (text == "Infinity") v = std::numeric_limits<double>::infinity();
      else if (text == "-Infinity") v = -std::numeric_limits<double>::infinity();
      else {
        const auto [at, error] = std::from_chars(begin, end, v);
        if (error != std::errc() || at != end) return false;
      }
      PutBigEndian(out, std::bit_cast<std::uint64_t>(v), 8);
      return true;
    }
    case 2950: {   // uuid, as the bench writes it: 8-4-4-4-12 hex digits
      if (text.size() != 36) return false;
      std::string bytes;
      for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
          if (text[i++] != '-') return false;
          continue;
        }
        unsigned v = 0;
        const auto [at, error] = std::from_chars(begin + i, begin + i + 2, v, 16);
        if (error != std::errc() || at != begin + i + 2) return false;
        bytes += static_cast<char>(v);
        i += 2;
      }
      out += bytes;
      return true;
    }
    case 25:   // text: its bytes
      out += text;
      return true;
  }
  return false;
}

// The server's type of a column by its name in the schema, for the types sent in binary.
std::uint32_t TypeOid(const std::string& type) {
  if (type == "bigint") return 20;
  if (type == "integer") return 23;
  if (type == "double precision") return 701;
  if (type == "uuid") return 2950;
  if (type == "text") return 25;
  return 0;
}

// A column of values as one array parameter in PostgreSQL's binary array form, which the
// server takes without parsing each value's text; nullopt for a type not sent so or a value
// that does not read as its type (sent as text then, for the server's own words on it).
std::optional<std::string> ArrayBinary(const OutboxTable& table, std::size_t column, const std::string& type) {
  const std::uint32_t oid = TypeOid(type);
  if (oid == 0) return std::nullopt;
  bool nulls = false;
  for (const auto& row : table.rows) nulls = nulls || !row[column];
  std::string out;
  PutBigEndian(out, 1, 4);   // dimensions
  PutBigEndian(out, nulls ? 1 : 0, 4);
  PutBigEndian(out, oid, 4);
  PutBigEndian(out, table.rows.size(), 4);
  PutBigEndian(out, 1, 4);   // lower bound
  for (const auto& row : table.rows) {
    const std::optional<std::string>& value = row[column];
    if (!value) {
      PutBigEndian(out, 0xffffffffu, 4);
      continue;
    }
    const std::size_t length = out.size();
    out.append(4, '\0');
    if (!PutBinary(out, oid, *value)) return std::nullopt;
    const std::uint64_t size = out.size() - length - 4;
    if (size > INT32_MAX) return std::nullopt;
    for (int i = 0; i < 4; ++i) out[length + i] = static_cast<char>((size >> (8 * (3 - i))) & 0xff);
  }
  return out;
}

}  // namespace

std::string LabReason(const std::string& message) {
  if (Has(message, "password authentication failed") || Has(message, "no password supplied") ||
      Has(message, "authentication failed"))
    return "вход не принят: пользователь или пароль (~/.pgpass)";
  if (Has(message, "could not translate host name")) return "адрес сервера не найден";
  if (Has(message, "timeout expired")) return "сервер не отвечает";
  if (Has(message, "Connection refused") || Has(message, "No such file or directory") ||
      Has(message, "server closed the connection") || Has(message, "terminating connection") ||
      Has(message, "no connection to the server") || Has(message, "the database system is") ||
      Has(message, "could not connect") || Has(message, "could not send data") ||
      Has(message, "could not receive data") || Has(message, "Network is unreachable") ||
      Has(message, "No route to host"))
    return "сервер недоступен";
  if (Has(message, "does not exist") && Has(message, "database")) return "нет такой базы на сервере";
  if (Has(message, "schema \"adccal\" does not exist") || Has(message, "relation \"adccal."))
    return "на сервере нет схемы adccal (adccal --init-lab)";
  if (Has(message, "permission denied")) return "роли стенда не дано права записи";
  if (Has(message, "SSL") || Has(message, "certificate")) return "защищённое соединение не установлено";
  if (Has(message, "строка подключения не разобрана")) return "строка подключения не разобрана";
  // Whatever else: the server's own first words, short.
  std::string text = message;
  if (const auto colon = text.find(": "); colon != std::string::npos) text = text.substr(colon + 2);
  if (text.size() > 80) text = text.substr(0, 77) + "...";
  return text;
}

LabSender::LabSender(std::string journalPath, std::string conninfo, std::string bench,
                     std::function<void(const LabStatus&)> changed, LabSenderOptions options)
    : path_(std::move(journalPath)),
      conninfo_(std::move(conninfo)),
      bench_(std::move(bench)),
      changed_(std::move(changed)),
      options_(options) {
  worker_ = std::thread([this] { Work(); });
}

LabSender::~LabSender() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void LabSender::Wake() {
  {
    const std::lock_guard lock(mutex_);
    woken_ = true;
  }
  wake_.notify_all();
}

LabStatus LabSender::Status() const {
  const std::lock_guard lock(mutex_);
  return status_;
}

void LabSender::Publish(LabStatus status) {
  {
    const std::lock_guard lock(mutex_);
    if (status.state == status_.state && status.waiting == status_.waiting && status.reason == status_.reason) return;
    status_ = status;
  }
  if (changed_) changed_(status);
}

bool LabSender::Wait(std::chrono::milliseconds time, bool wakeable) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, time, [&] { return stop_ || (wakeable && woken_); });
  if (wakeable) woken_ = false;
  return !stop_;
}

void LabSender::LoadColumnTypes() {
  if (!columnTypes_.empty()) return;
  for (const PgConnection::Row& row : server_->Rows(
           "SELECT table_name, column_name, data_type FROM information_schema.columns WHERE table_schema = 'adccal'"))
    if (row.at(0) && row.at(1) && row.at(2)) columnTypes_[*row[0]][*row[1]] = *row[2];
}

const std::string& LabSender::ColumnType(const std::string& table, const std::string& column) const {
  const auto types = columnTypes_.find(table);
  if (types == columnTypes_.end())
    throw LabError("лабораторная база отказала: relation \"adccal." + table + "\" does not exist");
  const auto found = types->second.find(column);
  if (found == types->second.end())
    throw LabError("лабораторная база отказала: в таблице adccal." + table + " нет столбца " + column);
  return found->second;
}

struct LabSender::Insert {
  std::string sql;   // without what to do with a row the server has already
  std::vector<std::optional<std::string>> parameters;
  std::vector<bool> binary;   // which parameters are in their binary form
};

LabSender::Statements LabSender::Prepare(const OutboxBatch& batch) const {
  Statements statements{batch.lastSeq, batch.records, {}};
  for (const OutboxTable& table : batch.tables) {
    if (table.rows.empty()) continue;
    // One array a column: the statement stays the same size whatever the batch holds. The
    // arrays are unnested in the select list, in step, so that the rows stream into the table
    // rather than being gathered first.
    Insert insert{"INSERT INTO adccal." + table.name + " (bench", {bench_}, {false}};
    std::string select = " SELECT $1";
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      insert.sql += ", " + table.columns[c];
      const std::string& type = ColumnType(table.name, table.columns[c]);
      std::optional<std::string> binary = ArrayBinary(table, c, type);
      insert.binary.push_back(binary.has_value());
      insert.parameters.push_back(binary ? std::move(binary) : ArrayText(table, c));
      select += ", unnest($" + std::to_string(insert.parameters.size()) + "::" + type + "[])";
    }
    insert.sql += ")" + select;
    statements.inserts.push_back(std::move(insert));
  }
  return statements;
}

void LabSender::Send(const Statements& batch, bool careful) {
  server_->Execute("BEGIN", {});
  try {
    for (const Insert& insert : batch.inserts)
      // A plain insert checks each uuid once, as it enters the index; looking each up first
      // (and locking it meanwhile) is only worth it for a batch the server may have in part.
      server_->Execute(careful ? insert.sql + " ON CONFLICT (uuid) DO NOTHING" : insert.sql, insert.parameters,
                       insert.binary);
    server_->Execute("COMMIT", {});
  } catch (const LabError&) {
    if (!server_->Lost()) {
      try {
        server_->Execute("ROLLBACK", {});
      } catch (const LabError&) {
      }
    }
    throw;
  }
}

void LabSender::ResetServer() {
  server_.reset();
  columnTypes_.clear();
}

bool LabSender::SendWaiting() {
  OutboxBatch first = outbox_->Next(options_.batchRecords, options_.batchRows);
  if (first.records > 0) LoadColumnTypes();
  Statements batch = Prepare(first);
  first = {};
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      if (stop_) return false;
    }
    if (batch.records == 0) {
      Publish({LabStatus::State::Connected, 0, {}});
      return true;
    }
    Publish({LabStatus::State::Connected, outbox_->Waiting(), {}});
    // The next batch is read from the journal and made ready while the server takes this one.
    // Until it is done, the journal's connection is the reader's alone.
    std::future<Statements> following = std::async(
        // Without a thread to spare, read when asked for.
        std::launch::async | std::launch::deferred, [this, after = batch.lastSeq] {
      return Prepare(outbox_->Next(options_.batchRecords, options_.batchRows, after));
    });
    try {
      try {
        Send(batch, false);
      } catch (const LabError& e) {
        // A row of it is on the server already (a batch committed before the bench took note
        // of it): sent again, each row's uuid looked up first. A clash left then is another
        // journal's row under this bench's own key, which goes up as before.
        if (e.sqlstate() != UniqueViolation || !server_ || server_->Lost()) throw;
        Send(batch, true);
      }
    } catch (...) {
      following.wait();
      throw;
    }
    Statements next;
    std::exception_ptr unread;
    try {
      next = following.get();
    } catch (...) {
      unread = std::current_exception();
    }
    // Committed on the server: a failure from here on only sends the batch again.
    outbox_->Remove(batch.lastSeq);
    if (unread) std::rethrow_exception(unread);
    // Read before this batch was on the server, the next may have missed records journaled
    // meanwhile: looked for now rather than at the next poll.
    if (next.records == 0) next = Prepare(outbox_->Next(options_.batchRecords, options_.batchRows));
    batch = std::move(next);
  }
}

std::size_t LabSender::WaitingOr(std::size_t otherwise) const {
  try {
    if (outbox_) return outbox_->Waiting();
  } catch (const sqlite::Error&) {
  }
  return otherwise;
}

void LabSender::Work() {
  auto retry = options_.firstRetry;
  auto lastHeard = std::chrono::steady_clock::now();
  std::int64_t seen = -1;
  for (;;) {
    try {
      if (!outbox_) outbox_ = std::make_unique<JournalOutbox>(path_);
      if (!server_ || server_->Lost()) {
        ResetServer();
        Publish({LabStatus::State::Connecting, outbox_->Waiting(), {}});
        server_ = std::make_unique<PgConnection>(conninfo_, options_.connectTimeout);
        seen = -1;
      }
      const std::int64_t version = outbox_->DataVersion();
      if (version != seen) {
        if (!SendWaiting()) return;
        seen = version;   // what another connection commits after the look changes it
        lastHeard = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - lastHeard >= options_.keepAlive) {
        server_->Execute("SELECT 1", {});
        lastHeard = std::chrono::steady_clock::now();
      }
      retry = options_.firstRetry;
      if (!Wait(options_.poll, true)) return;
      continue;
    } catch (const LabError& e) {
      if (e.sqlstate() == UniqueViolation) {
        // Another journal sends under this bench's name: its rows and ours would mix. Nothing
        // more goes until the program is started again with the names mended.
        ResetServer();
        Publish({LabStatus::State::Stopped, WaitingOr(Status().waiting),
                 "на сервере другие записи под именем стенда «" + bench_ +
                     "»: у каждого стенда должно быть своё имя"});
        while (Wait(options_.lastRetry, false)) {}
        return;
      }
      if (server_ && server_->Lost()) ResetServer();
      // A statement refused on a live connection: the transaction is gone, the next try starts
      // afresh.
      Publish({LabStatus::State::Offline, WaitingOr(Status().waiting), LabReason(e.what())});
    } catch (const sqlite::Error& e) {
      // The bench journal cannot be read now (locked too long, moved): opened afresh next time.
      outbox_.reset();
      Publish({LabStatus::State::Offline, Status().waiting, std::string("журнал стенда не читается: ") + e.what()});
    }
    // Back off; the count of records waiting stays current meanwhile.
    const auto until = std::chrono::steady_clock::now() + retry;
    while (std::chrono::steady_clock::now() < until) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (!Wait(std::min(left, options_.poll), false)) return;
      try {
        if (outbox_) {
          LabStatus s = Status();
          s.waiting = outbox_->Waiting();
          Publish(s);
        }
      } catch (const sqlite::Error&) {
      }
    }
    retry = std::min(retry * 2, options_.lastRetry);
  }
}

}  // namespace adccal
