#pragma once
// What the stored-collection tests share: the database of a test application, raw SQL to look
// at or tamper with what was stored, the db-changed payloads seen, and a poisoned lock.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "db/mod.hpp"
#include "support/test_app.hpp"

namespace tg::test {

inline DbState& db_of(TestApp& app) {
  DbState* db = app.app->state<DbState>();
  if (db == nullptr) throw std::runtime_error("DbState not registered");
  return *db;
}

/// Runs SQL without rows (a batch) on the test database.
inline void sql_exec(TestApp& app, std::string_view sql) {
  auto ran = with_db(db_of(app), [&](Connection& conn) { return conn.exec_batch(sql); });
  ASSERT_TRUE(ran) << ran.error();
}

/// The first column of every row of a query, as text ("NULL" for NULL).
inline std::vector<std::string> sql_column(TestApp& app, std::string_view sql) {
  std::vector<std::string> out;
  auto read = with_db(db_of(app), [&](Connection& conn) -> Result<void> {
    auto stmt = conn.prepare(sql);
    if (!stmt) return fail(stmt.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) return {};
      out.push_back(stmt->is_null(0) ? "NULL" : stmt->text(0));
    }
  });
  EXPECT_TRUE(read) << read.error();
  return out;
}

/// The payloads of the db-changed events recorded so far, as JSON text.
inline std::vector<std::string> db_changes(TestApp& app) {
  std::vector<std::string> out;
  for (const auto& event : app.events.named("db-changed")) out.push_back(event.payload);
  return out;
}

inline std::string change(std::string_view entity, std::string_view action, std::string_view id) {
  return R"({"entity":")" + std::string(entity) + R"(","action":")" + std::string(action) + R"(","id":")" +
         std::string(id) + R"("})";
}

/// Marks the database lock as broken, as an earlier holder that failed would.
inline void poison_database(TestApp& app) {
  try {
    (void)with_db(db_of(app), [](Connection&) -> Result<void> { throw std::runtime_error("holder failed"); });
  } catch (const std::runtime_error&) {
  }
}

}  // namespace tg::test
