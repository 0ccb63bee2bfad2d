// The layout of "tunegrove.db": a new file gets every table, column and index of version 3;
// older files are brought up without losing rows; a newer file is left alone.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "db/connection.hpp"
#include "db/schema.hpp"
#include "support/temp_dir.hpp"

namespace tg {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// Runs `sql` and returns one column of its rows as text, in row order. A failed prepare or step
// leaves the callback as an error, which becomes a failed expectation naming the query. The
// streamed `rows.error()` is evaluated only when that expectation fails, so a successful result is
// never asked for an error.
Texts column_texts(DbState& db, const std::string& sql, int column = 0) {
  auto rows = with_db(db, [&](Connection& conn) -> Result<Texts> {
    auto stmt = conn.prepare(sql);
    if (!stmt) return fail(stmt.error());
    Texts out;
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(row.error());
      // An empty step result means the rows are used up, which is the only way out with a list; a
      // query without rows gives an empty one.
      if (!*row) return out;
      out.push_back(stmt->text(column));
    }
  });
  EXPECT_TRUE(rows) << sql << ": " << rows.error();
  // The empty list lets the test run on after an error. Even a caller that expects no rows still
  // fails, through the expectation above.
  return rows.value_or(Texts{});
}

// Turns a failed read into -100, a number that no test here expects, so the comparison in the
// caller fails instead of passing by accident.
std::int64_t user_version(DbState& db) {
  auto v = with_db(db, [](Connection& conn) { return read_user_version(conn); });
  return v.value_or(-100);
}

/// Writes an older (or newer) file with the raw library, as an earlier program left it.
void write_fixture(const fs::path& file, const std::string& sql) {
  sqlite3* raw = nullptr;
  // In a helper, ASSERT returns from the helper only; the calling test carries on and meets the
  // problem when it opens the file.
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  char* message = nullptr;
  // `sqlite3_exec` runs all statements of the string in turn and stops at the first error, so one
  // fixture can create tables, insert rows and set `user_version`.
  const int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
  // The message stays null on success, and `sqlite3_free` accepts null, so no branch is needed.
  sqlite3_free(message);
  // The raw connection is closed before the code under test opens the same file, so the upgrade
  // does not compete with it for locks.
  sqlite3_close(raw);
}

// Reports a failed open without ending the test and returns null. Callers must therefore check the
// pointer with ASSERT_TRUE before they dereference it.
std::shared_ptr<DbState> open_or_fail(const fs::path& file) {
  auto db = open_database_file(file);
  EXPECT_TRUE(db) << db.error();
  return db ? *db : nullptr;
}

// `columns` is compared as an ordered list, so a column that moves within its table fails the test
// just like a missing one.
struct TableCase {
  const char* table;
  Texts columns;
};

// The order of the tables is free because the test sorts their names. Their number, 14, is
// repeated as text in the upgrade case for a negative version, so a new table means changing both
// places.
const TableCase tables[] = {
    {"meta", {"key", "value"}},
    {"users", {"id", "name", "color", "avatar_url", "created_at", "last_used_at", "password_hash"}},
    {"session", {"id", "user_id"}},
    {"prefs", {"user_id", "key", "value"}},
    {"spotify_profiles",
     {"id", "user_id", "name", "client_id", "created_at", "last_used_at", "display_name", "avatar_url",
      "last_synced_at", "liked_count", "artist_count", "group_count", "access_token", "refresh_token", "expires_at",
      "is_active"}},
    {"knowledge_meta", {"profile_id", "version", "synced_at", "display_name", "liked_count"}},
    {"knowledge_artists", {"profile_id", "artist_key", "name", "spotify_id", "likes", "raw_genres", "parent", "sub"}},
    {"library_scans",
     {"id", "user_id", "root", "saved_at", "selected_folder", "mode", "file_count", "unread_count", "unknown_count",
      "looked_up_count", "sorted_percent", "group_count", "folder_count", "duration_secs", "top_genres",
      "detection_log", "is_active"}},
    {"tracks",
     {"id", "scan_id", "path", "file_name", "title", "artist", "album", "year", "genre", "folder", "duration_secs",
      "bpm", "musical_key", "bitrate_kbps"}},
    {"spotify_imports",
     {"id", "user_id", "profile_id", "profile_name", "display_name", "avatar_url", "saved_at", "synced_at",
      "liked_count", "artist_count", "classified_artists", "group_count", "top_genres", "is_active"}},
    {"genre_cache", {"artist_key", "genre"}},
    {"favorites", {"id", "user_id", "kind", "ref_key", "title", "meta_json", "created_at", "updated_at"}},
    {"account_presets", {"id", "user_id", "name", "prefs_json", "created_at", "updated_at"}},
    {"cloud_link",
     {"user_id", "account_id", "email", "access_token", "refresh_token", "expires_at", "api_base_url", "last_sync_at",
      "linked_at"}},
};

TEST(Schema, NewFileHasEveryTableWithItsColumnsInOrder) {
  test::TempDir dir;
  auto db = open_or_fail(dir / "tunegrove.db");
  ASSERT_TRUE(db);
  EXPECT_EQ(user_version(*db), 3);
  Texts expected_tables;
  for (const auto& t : tables) expected_tables.push_back(t.table);
  // SQLite's default text order compares bytes, as `std::string` does, so both sides end up in the
  // same order.
  std::sort(expected_tables.begin(), expected_tables.end());
  // `sqlite_sequence` is left out because SQLite creates it by itself for AUTOINCREMENT keys.
  EXPECT_EQ(column_texts(*db,
                         "SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence' "
                         "ORDER BY name"),
            expected_tables);
  for (const auto& t : tables)
    EXPECT_EQ(column_texts(*db, std::string("PRAGMA table_info(") + t.table + ")", 1), t.columns) << t.table;
  // Indexes that SQLite makes itself for PRIMARY KEY and UNIQUE have a null `sql`, so this filter
  // keeps just those made by CREATE INDEX.
  EXPECT_EQ(column_texts(*db, "SELECT name || ' ' || tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS "
                              "NOT NULL ORDER BY name"),
            (Texts{"idx_favorites_user favorites", "idx_knowledge_artists_parent knowledge_artists",
                   "idx_library_scans_user library_scans", "idx_spotify_imports_user spotify_imports",
                   "idx_spotify_profiles_user spotify_profiles", "idx_tracks_scan_genre tracks"}));
  // `index_info` gives the indexed columns in key order, with the name in column 2. This pins
  // `user_id` as the leading column, but says nothing about sort direction.
  EXPECT_EQ(column_texts(*db, "PRAGMA index_info(idx_library_scans_user)", 2), (Texts{"user_id", "saved_at"}));
  EXPECT_EQ(column_texts(*db, "PRAGMA index_info(idx_favorites_user)", 2), (Texts{"user_id", "updated_at"}));
}

// `declared` is three values joined by spaces. "INTEGER 1 0" reads as type INTEGER, NOT NULL set,
// default 0, while a final "-" means that no default is declared. Text defaults keep their SQL
// quotes, as in `'copy'`.
struct DefaultCase {
  const char* table;
  const char* column;
  const char* declared;  // type, NOT NULL flag, default
};

TEST(Schema, TypesConstraintsAndDefaultsAreAsDeclared) {
  test::TempDir dir;
  auto db = open_or_fail(dir / "tunegrove.db");
  ASSERT_TRUE(db);
  const DefaultCase cases[] = {
      {"users", "avatar_url", "TEXT 0 -"},
      {"users", "created_at", "INTEGER 1 -"},
      {"users", "password_hash", "TEXT 0 -"},
      {"session", "id", "INTEGER 0 -"},
      {"spotify_profiles", "is_active", "INTEGER 1 0"},
      {"knowledge_meta", "version", "INTEGER 1 1"},
      {"knowledge_artists", "raw_genres", "TEXT 1 '[]'"},
      {"knowledge_artists", "spotify_id", "TEXT 1 ''"},
      {"library_scans", "mode", "TEXT 1 'copy'"},
      {"library_scans", "sorted_percent", "REAL 1 0"},
      {"tracks", "bitrate_kbps", "INTEGER 0 -"},
      {"favorites", "meta_json", "TEXT 1 '{}'"},
      {"account_presets", "prefs_json", "TEXT 1 -"},
  };
  for (const auto& c : cases) {
    // `notnull` is quoted because it is also an SQLite operator. COALESCE is needed since joining
    // a null default would turn the whole string into null.
    const auto rows = column_texts(*db, std::string("SELECT type || ' ' || \"notnull\" || ' ' || "
                                                    "COALESCE(dflt_value, '-') FROM pragma_table_info('") +
                                            c.table + "') WHERE name = '" + c.column + "'");
    // Comparing with a one-element list also catches a missing column, which would give no row at
    // all.
    EXPECT_EQ(rows, Texts{c.declared}) << c.table << "." << c.column;
  }
}

TEST(Schema, ConstraintsHold) {
  test::TempDir dir;
  auto db = open_or_fail(dir / "tunegrove.db");
  ASSERT_TRUE(db);
  auto run = [&](const char* sql) { return with_db(*db, [&](Connection& conn) { return conn.exec_batch(sql); }); };
  // A statement that wrongly succeeds yields "(no error)", so a lost constraint shows up as a
  // plain text mismatch.
  auto error_of = [&](const char* sql) {
    auto result = run(sql);
    return result ? std::string("(no error)") : result.error();
  };
  ASSERT_TRUE(run("INSERT INTO session (id, user_id) VALUES (1, 'u')"));
  // The second row uses id 2, which does not clash with the primary key, so the CHECK alone can
  // reject it.
  EXPECT_EQ(error_of("INSERT INTO session (id, user_id) VALUES (2, 'u')"), "CHECK constraint failed: id = 1");
  ASSERT_TRUE(run("INSERT INTO favorites (id, user_id, kind, ref_key, title, created_at, updated_at) "
                  "VALUES ('f1', 'u', 'artist', 'k', 't', 1, 1)"));
  // The id differs from the first row, so the error must come from the repeated user, kind and
  // key.
  EXPECT_EQ(error_of("INSERT INTO favorites (id, user_id, kind, ref_key, title, created_at, updated_at) "
                     "VALUES ('f2', 'u', 'artist', 'k', 't', 1, 1)"),
            "UNIQUE constraint failed: favorites.user_id, favorites.kind, favorites.ref_key");
  ASSERT_TRUE(run("INSERT INTO library_scans (id, user_id, root, saved_at) VALUES ('a', 'u', '/m', 1);"
                  "INSERT INTO tracks (scan_id, path, file_name, genre, folder) VALUES ('a', '/m/x', 'x', 'g', 'g')"));
  // Nothing here deletes from `tracks`, so the count of 0 below shows that removing a scan takes
  // its tracks along.
  ASSERT_TRUE(run("DELETE FROM library_scans WHERE id = 'a'"));
  EXPECT_EQ(column_texts(*db, "SELECT COUNT(*) FROM tracks"), Texts{"0"});
}

struct UpgradeCase {
  // Also used as the test's name, so it must be unique and hold just letters, digits and
  // underscores.
  const char* why;
  const char* fixture;   // SQL of the file as it was left
  std::int64_t version;  // after opening
  const char* check;     // a query whose rows, joined by '|', are `expected`
  const char* expected;
};

class SchemaUpgrade : public ::testing::TestWithParam<UpgradeCase> {};

TEST_P(SchemaUpgrade, BringsTheFileUpOrLeavesItAlone) {
  const auto& c = GetParam();
  test::TempDir dir;
  // The fixture has to be on disk before the open, because opening is what runs the upgrade.
  write_fixture(dir / "tunegrove.db", c.fixture);
  auto db = open_or_fail(dir / "tunegrove.db");
  ASSERT_TRUE(db);
  EXPECT_EQ(user_version(*db), c.version);
  std::string joined;
  // Rows "h" and "favorites" become "h|favorites"; a query without rows leaves the empty string,
  // which the untouched version 3 case expects.
  for (const auto& row : column_texts(*db, c.check)) joined += (joined.empty() ? "" : "|") + row;
  EXPECT_EQ(joined, c.expected);
}

// The version 2 fixture already has `password_hash`, so adding that column blindly would fail as a
// duplicate. The version 3 fixture lacks both later columns and must still lack them afterwards:
// the stored number decides, not the actual columns. Checks that list several tables have no ORDER
// BY, so their expected text follows the order in which `sqlite_master` returns them.
INSTANTIATE_TEST_SUITE_P(
    Versions, SchemaUpgrade,
    ::testing::Values(
        UpgradeCase{"version_1_gains_avatar_and_password_keeping_rows",
                    "CREATE TABLE users (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, color TEXT NOT NULL, "
                    "created_at INTEGER NOT NULL, last_used_at INTEGER NOT NULL);"
                    "INSERT INTO users VALUES ('u_1', 'Ana', '#fff', 1, 2);"
                    "PRAGMA user_version = 1;",
                    3,
                    "SELECT id || ',' || name || ',' || COALESCE(avatar_url, 'null') || ',' || "
                    "COALESCE(password_hash, 'null') FROM users UNION ALL SELECT name FROM sqlite_master WHERE "
                    "name = 'cloud_link'",
                    "u_1,Ana,null,null|cloud_link"},
        UpgradeCase{"version_2_with_password_hash_still_gets_version_3_tables",
                    "CREATE TABLE users (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, color TEXT NOT NULL, "
                    "avatar_url TEXT, created_at INTEGER NOT NULL, last_used_at INTEGER NOT NULL, "
                    "password_hash TEXT);"
                    "INSERT INTO users VALUES ('u_1', 'Ana', '#fff', NULL, 1, 2, 'h');"
                    "PRAGMA user_version = 2;",
                    3,
                    "SELECT password_hash FROM users UNION ALL SELECT name FROM sqlite_master WHERE type = "
                    "'table' AND name IN ('favorites', 'account_presets', 'cloud_link')",
                    "h|favorites|account_presets|cloud_link"},
        UpgradeCase{"negative_version_is_built_like_a_new_file", "PRAGMA user_version = -4;", 3,
                    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'", "14"},
        UpgradeCase{"version_3_is_not_touched",
                    "CREATE TABLE users (id TEXT PRIMARY KEY, name TEXT, color TEXT, created_at INTEGER, "
                    "last_used_at INTEGER); PRAGMA user_version = 3;",
                    3, "SELECT name FROM pragma_table_info('users') WHERE name IN ('avatar_url', 'password_hash')",
                    ""},
        UpgradeCase{"newer_version_opens_unchanged", "CREATE TABLE later (x); PRAGMA user_version = 7;", 7,
                    "SELECT name FROM sqlite_master WHERE type = 'table'", "later"}),
    [](const auto& info) { return std::string(info.param.why); });

TEST(Schema, AFailedStepNamesItselfAndKeepsTheLastVersionReached) {
  test::TempDir dir;
  // A view named like the version-3 table cannot be altered into one.
  write_fixture(dir / "tunegrove.db",
                "CREATE TABLE users (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, color TEXT NOT NULL, "
                "avatar_url TEXT, created_at INTEGER NOT NULL, last_used_at INTEGER NOT NULL);"
                "CREATE VIEW favorites AS SELECT 1; PRAGMA user_version = 2;");
  // Opened directly, since `open_or_fail` would report the expected failure as a test failure.
  auto db = open_database_file(dir / "tunegrove.db");
  ASSERT_FALSE(db);
  // Only the prefix that names the step is compared; the rest of the message is left open.
  EXPECT_TRUE(db.error().starts_with("schema v3 tables: ")) << db.error();
}

// Several starts on one new data folder at once, each with its own connection: each step of the
// upgrade is taken by one of them, the others find it done (an older build altered `users` twice
// and the loser failed to start).
TEST(Schema, StartsAtOnceOnOneFileAllOpenIt) {
  constexpr int starts = 8;
  // Which thread wins differs from run to run, so the race is repeated, each round on a fresh
  // folder and file.
  for (int round = 0; round < 10; ++round) {
    test::TempDir dir;
    // Starting at version 1 gives every thread the whole upgrade to attempt, both the new `users`
    // columns and the later tables.
    write_fixture(dir / "tunegrove.db",
                  "CREATE TABLE users (id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, color TEXT NOT NULL, "
                  "created_at INTEGER NOT NULL, last_used_at INTEGER NOT NULL); PRAGMA user_version = 1;");
    // The count must equal the number of threads; with fewer arrivals they would wait forever.
    std::barrier ready(starts);
    // Each thread writes only its own element and the vector never grows, so no lock is needed.
    std::vector<std::string> errors(starts);
    std::vector<std::thread> threads;
    for (int i = 0; i < starts; ++i)
      threads.emplace_back([&, i] {
        ready.arrive_and_wait();
        auto db = open_database_file(dir / "tunegrove.db");
        if (!db) errors[static_cast<std::size_t>(i)] = db.error();
      });
    // Joining comes before `errors` is read and before `dir` goes out of scope at the end of the
    // round.
    for (auto& t : threads) t.join();
    // The expected value is eight empty strings, so a mismatch shows which starts failed and with
    // what message.
    EXPECT_EQ(errors, Texts(starts)) << "round " << round;
    auto db = open_or_fail(dir / "tunegrove.db");
    ASSERT_TRUE(db);
    EXPECT_EQ(user_version(*db), 3);
    EXPECT_EQ(column_texts(*db, "SELECT name FROM pragma_table_info('users') WHERE name IN ('avatar_url', "
                                "'password_hash') ORDER BY name"),
              (Texts{"avatar_url", "password_hash"}));
  }
}

}  // namespace
}  // namespace tg
