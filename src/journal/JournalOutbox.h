#pragma once
// The bench journal's outbox as the laboratory sender reads it: on a connection of its own,
// the records not yet confirmed on the server, oldest first, each with every row that goes
// with it, its values as exact text.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace adccal {

namespace sqlite {
class Database;
}

// The rows of one table in a batch, in the order they go.
struct OutboxTable {
  std::string name;
  std::vector<std::string> columns;                         // `uuid` among them
  std::vector<std::vector<std::optional<std::string>>> rows;   // NULL as nullopt
};

struct OutboxBatch {
  std::int64_t lastSeq = 0;   // the outbox's last record in it (0: it is empty)
  std::size_t records = 0;
  std::size_t rows = 0;
  std::vector<OutboxTable> tables;
};

class JournalOutbox {
public:
  // Opens the journal at `path`, which must be there already; throws sqlite::Error.
  explicit JournalOutbox(const std::string& path);
  ~JournalOutbox();
  JournalOutbox(const JournalOutbox&) = delete;
  JournalOutbox& operator=(const JournalOutbox&) = delete;

  // The oldest records after `afterSeq`, at most `maxRecords`, and past the first record at most
  // about `maxRows` rows in all; read in one snapshot.
  OutboxBatch Next(std::size_t maxRecords, std::size_t maxRows, std::int64_t afterSeq = 0);
  // The records up to `lastSeq` are on the server.
  void Remove(std::int64_t lastSeq);
  std::size_t Waiting() const;
  // Changes whenever any connection commits to the journal.
  std::int64_t DataVersion() const;

  // A value as the server takes it: integers in decimal, reals in the shortest form that reads
  // back to the same double, NaN and infinities by name.
  static std::string RealText(double value);

private:
  struct Prepared;
  std::unique_ptr<sqlite::Database> db_;
  std::unique_ptr<Prepared> prepared_;
};

}  // namespace adccal
