#pragma once
// What the stored-collection tests share: the database of a test application, raw SQL to look
// at or tamper with what was stored, the db-changed payloads seen, and a poisoned lock.

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/connection.hpp"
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

/// Each row of a query as its first `columns` columns joined by "|" (NULL as "NULL");
/// all columns when `columns` is negative.
inline std::vector<std::string> sql_lines(TestApp& app, std::string_view sql, int columns) {
  std::vector<std::string> out;
  auto read = with_db(db_of(app), [&](Connection& conn) -> Result<void> {
    auto stmt = conn.prepare(sql);
    if (!stmt) return fail(stmt.error());
    const int count = sqlite3_column_count(stmt->handle());
    const int taken = columns < 0 ? count : std::min(columns, count);
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) return {};
      std::string line;
      for (int c = 0; c < taken; ++c) {
        if (c > 0) line += "|";
        line += stmt->is_null(c) ? "NULL" : stmt->text(c);
      }
      out.push_back(line);
    }
  });
  EXPECT_TRUE(read) << read.error();
  return out;
}

/// The first column of every row of a query, as text ("NULL" for NULL).
inline std::vector<std::string> sql_column(TestApp& app, std::string_view sql) { return sql_lines(app, sql, 1); }

/// Each row of a query as its columns joined by "|" (NULL as "NULL").
inline std::vector<std::string> sql_rows(TestApp& app, std::string_view sql) { return sql_lines(app, sql, -1); }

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
