#pragma once
// One PostgreSQL server for a whole test program (starting one costs seconds), and fresh
// databases on it, so that no test sees another's rows or schema.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "PgServer.h"
#include "lab/LabSchema.h"

namespace adccal::test {

inline PgServer& Server() {
  static PgServer server;
  return server;
}

// A fresh, empty database; its name.
inline std::string FreshDatabase() {
  static int count = 0;
  const std::string name = "db" + std::to_string(++count);
  Server().CreateDatabase(name);
  return name;
}

// A fresh database with the laboratory's schema; its name.
inline std::string FreshLabDatabase() {
  const std::string name = FreshDatabase();
  const InitLabOutcome made = InitLab(Server().ConnInfo(name));
  if (made.exitStatus != 0) throw std::runtime_error(made.err);
  return name;
}

// The first column of each row of `sql` on `conn`, NULL as "<null>".
inline std::vector<std::string> FirstColumn(PGconn* conn, const std::string& sql) {
  EXPECT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
  PGresult* result = PQexec(conn, sql.c_str());
  EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << sql << ": " << PQresultErrorMessage(result);
  std::vector<std::string> column;
  for (int row = 0; row < PQntuples(result); ++row)
    column.push_back(PQgetisnull(result, row, 0) ? "<null>" : PQgetvalue(result, row, 0));
  PQclear(result);
  return column;
}

}  // namespace adccal::test
