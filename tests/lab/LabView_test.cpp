// The journal window's "Все стенды" against a real server: every bench's entries, newest
// first, with their bench, through the window's filters and page after page as the table
// scrolls; a server that is away is said so while the window goes on answering.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <cstdlib>
#include <string>

#include "LabFixture.h"
#include "app/JournalWindow.h"

namespace adccal {
namespace {

using test::Server;

// Three benches, 700 entries each, one every minute, the benches' minutes interleaved; every
// entry a run's, at address 1 or 2 by turns of a hundred.
std::string FilledLab() {
  const std::string db = test::FreshLabDatabase();
  Server().Sql(db,
               "INSERT INTO adccal.runs (uuid, bench, id, started, ended, address, channel, run, reference_unit, "
               "settle_count, measurement_count, profile, outcome, code) SELECT gen_random_uuid(), 'стенд-' || b, n, "
               "'s', 'e', 1, 1, 'KU', 'mV', 5, 8, 'p', 'written', 0 FROM generate_series(1, 3) b, "
               "generate_series(1, 700) n;"
               "INSERT INTO adccal.entries (uuid, bench, id, time, address, channel, constant, as_found, "
               "as_found_stored, as_found_code, as_left, code, source, run_id) SELECT gen_random_uuid(), "
               "'стенд-' || b, n, to_char(timestamp '2026-12-01 08:00' + (n * 3 + b) * interval '20 seconds', "
               "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), 1 + (n / 100) % 2, 1 + n % 12, 'KU', 98.25, 98.25, 0, "
               "98.7 + n * 0.001, 0, 'run', n FROM generate_series(1, 3) b, generate_series(1, 700) n");
  return Server().ConnInfo(db);
}

QString Cell(QTableView& table, int row, int column) {
  return table.model()->index(row, column).data().toString();
}

bool Linger(JournalWindow& window) {
  // For a look under a real display: ADCCAL_LAB_VIEW_SHOW=milliseconds keeps the window up.
  if (const char* ms = std::getenv("ADCCAL_LAB_VIEW_SHOW")) {
    QTest::qWait(std::atoi(ms));
    return true;
  }
  (void)window;
  return false;
}

TEST(LabView, AllBenchesAreListedNewestFirstFilteredAndPaged) {
  const std::string lab = FilledLab();
  JournalWindow window(nullptr, nullptr);
  EXPECT_FALSE(window.JournalSource->isVisibleTo(&window));
  window.SetLaboratory(lab);
  EXPECT_TRUE(window.JournalSource->isVisibleTo(&window));
  window.resize(1024, 700);
  window.show();
  QTableView& table = *window.JournalTable;

  window.JournalSource->setCurrentIndex(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return table.model()->rowCount() > 0; }, 10000));
  EXPECT_EQ(table.model()->headerData(0, Qt::Horizontal).toString(), "Стенд");
  EXPECT_EQ(table.model()->rowCount(), 500);
  // The newest: bench 3's 700th entry, then bench 2's, then bench 1's.
  EXPECT_EQ(Cell(table, 0, 0), "стенд-3");
  EXPECT_EQ(Cell(table, 1, 0), "стенд-2");
  EXPECT_EQ(Cell(table, 2, 0), "стенд-1");
  EXPECT_EQ(Cell(table, 0, 7), "99.4000");        // its as-left, as the bench's own view shows it
  EXPECT_FALSE(window.ExportCsvButton->isEnabled());   // the exports are of this bench's journal
  EXPECT_FALSE(window.RollbackButton->isEnabled());

  // Scrolled to the end, the table asks for the next pages, each entry once.
  while (table.model()->rowCount() < 2100) {
    const int before = table.model()->rowCount();
    table.scrollToBottom();
    if (!QTest::qWaitFor([&] { return table.model()->rowCount() > before; }, 10000)) break;
  }
  ASSERT_EQ(table.model()->rowCount(), 2100);
  EXPECT_EQ(Cell(table, 2099, 0), "стенд-1");
  for (int row = 1; row < 2100; ++row)
    ASSERT_GT(table.model()->index(row - 1, 1).data(Qt::DisplayRole).toString() +
                  Cell(table, row - 1, 0),
              table.model()->index(row, 1).data(Qt::DisplayRole).toString() + Cell(table, row, 0))
        << row;

  // The bench's own filters: address 2 and channel 5 are 1 in 24 of the entries.
  window.FilterAddress->setText("2");
  emit window.FilterAddress->editingFinished();
  window.FilterChannel->setCurrentIndex(5);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return table.model()->rowCount() > 0 && Cell(table, 0, 2) == "2" && Cell(table, 0, 3) == "5"; }, 10000));
  QTest::qWait(200);
  const int rows = table.model()->rowCount();
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, 100);
  for (int row = 0; row < rows; ++row) {
    EXPECT_EQ(Cell(table, row, 2), "2");
    EXPECT_EQ(Cell(table, row, 3), "5");
  }
  if (Linger(window)) return;

  // Back to this bench's journal: its own columns.
  window.JournalSource->setCurrentIndex(0);
  EXPECT_EQ(table.model()->headerData(0, Qt::Horizontal).toString(), "Время");
}

TEST(LabView, AServerThatIsAwayIsSaidSoWithoutHoldingTheWindow) {
  JournalWindow window(nullptr, nullptr);
  // A socket folder with no server: refused at once; a host that does not answer: the
  // connection's own timeout, on the worker.
  window.SetLaboratory("host=" + Server().Host() + "/gone port=5432 dbname=x user=y connect_timeout=3");
  window.show();
  QElapsedTimer timer;
  timer.start();
  window.JournalSource->setCurrentIndex(1);
  EXPECT_LT(timer.elapsed(), 500);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.StatusLabel->text().contains("нет связи"); }, 10000))
      << window.StatusLabel->text().toStdString();
  EXPECT_TRUE(window.StatusLabel->text().startsWith("Все стенды: нет связи с лабораторной базой"))
      << window.StatusLabel->text().toStdString();
  EXPECT_EQ(window.JournalTable->model()->rowCount(), 0);
  Linger(window);
}

}  // namespace
}  // namespace adccal

int main(int argc, char** argv) {
  if (!std::getenv("ADCCAL_LAB_VIEW_SHOW")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
