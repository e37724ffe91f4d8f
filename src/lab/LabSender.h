#pragma once
// Sends the bench journal's outbox to the laboratory's server: a worker thread with its own
// SQLite connection and its own server connection. Records go in their journal order, in
// batches, each batch one server transaction of `INSERT … ON CONFLICT (uuid) DO NOTHING`; a
// batch leaves the outbox only once the server committed it, so a batch cut off is sent again
// and stored once. Nothing here waits on the caller's thread: the caller reads Status() or is
// told of a change (on the worker's thread).

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "journal/LabStatus.h"

namespace adccal {

class JournalOutbox;
class PgConnection;
struct OutboxBatch;

struct LabSenderOptions {
  std::chrono::milliseconds firstRetry{1000};   // after a failure; doubled up to lastRetry
  std::chrono::milliseconds lastRetry{60000};
  std::chrono::milliseconds poll{100};           // looks for new records this often unwoken
  std::chrono::milliseconds keepAlive{10000};    // asks an idle server whether it is still there
  std::size_t batchRecords = 1000;
  std::size_t batchRows = 20000;
  int connectTimeout = 5;                        // seconds, where the string gives none
};

// A short reason for the status bar from a failure's text (libpq's or the server's).
std::string LabReason(const std::string& message);

class LabSender {
public:
  // `changed` is called on the worker's thread after each change of the status.
  LabSender(std::string journalPath, std::string conninfo, std::string bench,
            std::function<void(const LabStatus&)> changed = {}, LabSenderOptions options = {});
  // Stops the worker: a batch under way is abandoned uncommitted and waits in the outbox.
  ~LabSender();
  LabSender(const LabSender&) = delete;
  LabSender& operator=(const LabSender&) = delete;

  // A record was journaled: look now rather than at the next poll.
  void Wake();
  LabStatus Status() const;

private:
  struct Insert;
  // A batch as the server is sent it: one insert a table.
  struct Statements {
    std::int64_t lastSeq = 0;
    std::size_t records = 0;
    std::vector<Insert> inserts;
  };

  void Work();
  bool SendWaiting();   // false when stopped meanwhile
  // Uses only the column types already loaded: it runs beside the server's work.
  Statements Prepare(const OutboxBatch& batch) const;
  // The batch in one server transaction. `careful`: rows the server has already are passed over.
  void Send(const Statements& batch, bool careful);
  void ResetServer();
  // The records the outbox holds, or `otherwise` where the journal cannot be read now.
  std::size_t WaitingOr(std::size_t otherwise) const;
  // The server's types of the schema's columns ("bigint", "double precision"), asked once a
  // connection; a table or column it lacks throws.
  void LoadColumnTypes();
  const std::string& ColumnType(const std::string& table, const std::string& column) const;
  void Publish(LabStatus status);
  // Waits `time` or until stopped (or woken, where `wakeable`); false once stopped.
  bool Wait(std::chrono::milliseconds time, bool wakeable);

  const std::string path_, conninfo_, bench_;
  const std::function<void(const LabStatus&)> changed_;
  const LabSenderOptions options_;
  std::unique_ptr<JournalOutbox> outbox_;
  std::unique_ptr<PgConnection> server_;
  std::map<std::string, std::map<std::string, std::string>> columnTypes_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool woken_ = false;
  LabStatus status_;
  std::thread worker_;
};

}  // namespace adccal
