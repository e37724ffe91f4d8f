// What the calibration journal costs: the time a constant write spends in the journal (the
// as-found read on the line not counted: it is a read like any other), and the time the
// journal window takes to open on 100 000 entries. Goals: 5 ms a write, 300 ms the window.
// Run in a folder on the disk the bench PC keeps its working folder on: the write's cost is
// the disk's flush.
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <sqlite3.h>

#include "app/AppResources.h"
#include "app/JournalWindow.h"
#include "journal/Journal.h"

using namespace adccal;

namespace {

ConstantWrite Write(int i) {
  ConstantWrite w;
  w.address = 1;
  w.channel = 1 + i % 12;
  w.constant = "KU";
  w.asFound = 94.5 + i * 1e-4;
  w.asFoundStored = w.asFound;
  w.asLeft = 98.7;
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  PrepareApplication(app);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "adccal-journalbench";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string path = (folder / JournalFileName).string();

  {
    Journal::Opening o = Journal::Open(path);
    if (!o.journal) {
      std::fprintf(stderr, "journal: %s\n", o.error.c_str());
      return 1;
    }
    std::vector<double> ms;
    for (int i = 0; i < 200; ++i) {
      QElapsedTimer t;
      t.start();
      o.journal->AddWrite(Write(i), write_source::Page, std::nullopt);
      ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("a constant write journaled (%zu, %s): median %.2f ms, 95th %.2f ms, longest %.2f ms (goal: 5 ms)\n",
                ms.size(), folder.c_str(), ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back());
  }

  // 100 000 entries, put in at once behind the journal's back.
  {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO entries (time, address, channel, constant, as_found, as_found_stored, "
                       "as_found_code, as_left, code, source) VALUES (?1, 1, ?2, 'KU', 94.5, 94.5, 0, 98.7, 0, 'page')",
                       -1, &s, nullptr);
    for (int i = 0; i < 100000 - 200; ++i) {
      char time[40];
      std::snprintf(time, sizeof time, "2026-%02d-%02dT%02d:%02d:%02d.000Z", 1 + i / 9000 % 12, 1 + i / 300 % 28,
                    i / 60 % 24, i % 60, i % 59);
      sqlite3_bind_text(s, 1, time, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(s, 2, 1 + i % 12);
      sqlite3_step(s);
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    // As a journal of version 1: the first open chains every entry in place.
    // A version-1 journal knew no instruments: its rows have none.
    sqlite3_exec(db,
                 "DROP TABLE chain; UPDATE runs SET instrument_id = NULL; UPDATE entries SET instrument_id = NULL; "
                 "UPDATE schema_version SET version = 1",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  {
    QElapsedTimer migrate;
    migrate.start();
    Journal::Opening o = Journal::Open(path);
    std::printf("a version-1 journal of 100 000 entries copied and chained in %.0f ms%s\n",
                static_cast<double>(migrate.nsecsElapsed()) / 1e6, o.journal ? "" : " (failed)");
  }
  QElapsedTimer open;
  open.start();
  Journal::Opening o = Journal::Open(path);
  const double opened = static_cast<double>(open.nsecsElapsed()) / 1e6;
  if (!o.journal || !o.journal->ChainProblem().empty())
    std::fprintf(stderr, "journal: %s%s\n", o.error.c_str(), o.journal ? o.journal->ChainProblem().c_str() : "");
  JournalWindow window(nullptr, o.journal.get());
  window.show();
  QApplication::processEvents();
  const double shown = static_cast<double>(open.nsecsElapsed()) / 1e6;
  std::printf("the journal window on %zu entries (%d read for the first screen): journal opened"
              " (integrity_check and the chain of checksums) in %.0f ms, window shown in %.0f ms (goal: 300 ms)\n",
              o.journal->Count({}), window.JournalTable->model()->rowCount(), opened, shown);
  // "Приборы" and the status bar's overdue line read every instrument's last calibration: over
  // rows from before instruments were kept, each row's instrument is found by its address and time.
  QElapsedTimer instruments;
  instruments.start();
  const std::size_t listed = o.journal->Instruments().size();
  std::printf("the instruments with their last calibration over %zu entries (%zu instrument): %.0f ms\n",
              o.journal->Count({}), listed, static_cast<double>(instruments.nsecsElapsed()) / 1e6);
  std::filesystem::remove_all(folder);
  return 0;
}
