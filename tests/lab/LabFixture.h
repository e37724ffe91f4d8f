#pragma once
// One PostgreSQL server for a whole test program (starting one costs seconds), and fresh
// databases on it, so that no test sees another's rows or schema.

#include <stdexcept>
#include <string>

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

}  // namespace adccal::test
