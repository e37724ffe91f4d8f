#pragma once

// A journal file read and changed behind the journal's back, as another program or a damaged
// disk would: for comparing what a table holds before and after, and for making old forms.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace adccal::test {

// Every row of a query as text, fields ended by '|'.
inline std::vector<std::string> Rows(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* raw = nullptr;
  std::vector<std::string> rows;
  // Read-write, as any program opens it: a WAL left by a killed writer is taken up.
  if (sqlite3_open_v2(path.string().c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return {"cannot open"};
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) rows.push_back(sqlite3_errmsg(raw));
  while (s && sqlite3_step(s) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(s); ++c) {
      const unsigned char* t = sqlite3_column_text(s, c);
      row += (t ? reinterpret_cast<const char*>(t) : "NULL") + std::string("|");
    }
    rows.push_back(row);
  }
  sqlite3_finalize(s);
  sqlite3_close(raw);
  return rows;
}

inline void Sql(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.string().c_str(), &raw), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(raw);
}

}  // namespace adccal::test
