// The database connection: how it is opened, the lock and its poisoned flag, transactions,
// the meta markers and the db-changed announcement.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "db/connection.hpp"
#include "host/headless_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/tmpfs_mount.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

namespace fs = std::filesystem;

// Exercises the database layer against real SQLite files, either through a TestApp or by opening a
// file in a temporary directory. Access to a connection goes through with_db, which takes the
// lock, runs the callback and returns its Result, so the tests look at both the returned error and
// what the next call can still do. Small helpers read file modes and single values, and build a
// damaged file. The last tests follow the db-changed event to a recording sink and to one that
// throws.
unsigned file_mode(const fs::path& file) {
  struct stat st {};
  // A missing file gives 0, which cannot equal the expected 0600, so the comparison fails instead
  // of passing by accident.
  if (::stat(file.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// The text is taken inside the callback, while the statement and the lock are still held. A query
// without rows is turned into an error, so callers need not tell it from an empty string.
Result<std::string> first_text(DbState& db, std::string_view sql) {
  return with_db(db, [&](Connection& conn) -> Result<std::string> {
    auto stmt = conn.prepare(sql);
    if (!stmt) return fail(stmt.error());
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return fail("no row");
    return stmt->text(0);
  });
}

TEST(DbOpen, NewFileIsPrivateInWalModeWithForeignKeys) {
  test::TestApp app;
  DbState* db = app.app->state<DbState>();
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->path, app.data_home.home() / "com.orvel.tunegrove" / "tunegrove.db");
  // A write makes sure both companions exist while the connection is open.
  ASSERT_TRUE(with_db(*db, [](Connection& conn) { return meta_set(conn, "probe", "1"); }));
  EXPECT_EQ(file_mode(db->path), 0600u);
  // In WAL mode SQLite keeps recent writes in -wal and shared state in -shm. The first holds row
  // data too, so a private main file alone would not keep the content private.
  EXPECT_EQ(file_mode(db->path.string() + "-wal"), 0600u);
  EXPECT_EQ(file_mode(db->path.string() + "-shm"), 0600u);
  // A failed query falls back to "?", which matches none of the expected values. The foreign key
  // and busy timeout settings belong to a connection, not to the file, so they must be read
  // through this one; the timeout is in milliseconds.
  EXPECT_EQ(first_text(*db, "PRAGMA journal_mode").value_or("?"), "wal");
  EXPECT_EQ(first_text(*db, "PRAGMA foreign_keys").value_or("?"), "1");
  EXPECT_EQ(first_text(*db, "PRAGMA busy_timeout").value_or("?"), "5000");
}

TEST(DbOpen, ExistingLooseFilesAreTightened) {
  test::TempDir dir;
  const auto file = dir / "tunegrove.db";
  // SQLite takes an empty file for a new database, so opening succeeds and the test is only about
  // permissions.
  test::write_file(file, "");
  test::write_file(file.string() + "-wal", "");
  ::chmod(file.c_str(), 0644);
  ::chmod((file.string() + "-wal").c_str(), 0644);
  ASSERT_TRUE(open_database_file(file));
  EXPECT_EQ(file_mode(file), 0600u);
}

TEST(DbOpen, RefusedFilesCarryTheStepPrefix) {
  test::TempDir dir;
  fs::create_directories(dir / "folder.db");
  auto folder = open_database_file(dir / "folder.db");
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().starts_with("sqlite open: ")) << folder.error();
}

// A real database whose first page (the schema's) is overwritten past the file's header.
void write_damaged_database(const fs::path& file) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "CREATE TABLE t(a); INSERT INTO t VALUES (1), (2);", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
  std::string bytes = test::read_file(file);
  // The fill below writes up to byte 4096, so a shorter file would be overrun.
  ASSERT_GE(bytes.size(), 4096u);
  // The first 100 bytes are SQLite's file header. Keeping them lets the file still pass for a
  // database, so the library reports a malformed image; damage there could give the "not a
  // database" error of the other case.
  std::fill(bytes.begin() + 100, bytes.begin() + 4096, '\x55');
  test::write_file(file, bytes);
}

TEST(DbOpen, AFileThatIsNoDatabaseOrADamagedOneIsNamedAndLeftAsItWas) {
  struct Case {
    const char* why;
    std::function<void(const fs::path&)> make;
    std::string library_text;
  } cases[] = {
      {"not a database", [](const fs::path& file) { test::write_file(file, std::string(4096, 'x')); },
       "file is not a database"},
      {"damaged", write_damaged_database, "database disk image is malformed"},
  };
  for (const auto& c : cases) {
    // A fresh directory for each case keeps companion files of one from affecting the next.
    test::TempDir dir;
    const fs::path file = dir / "tunegrove.db";
    c.make(file);
    // The content is captured before the open and compared byte for byte afterwards, which proves
    // the promise made in the message that the file is left as it is.
    const std::string before = test::read_file(file);
    auto opened = open_database_file(file);
    ASSERT_FALSE(opened) << c.why;
    EXPECT_EQ(opened.error(), "sqlite pragma: La base de données « " + file.string() +
                                  " » est endommagée ou n’est pas une base SQLite : elle est laissée telle quelle ; "
                                  "mettez-la de côté (en la renommant) pour repartir d’une base vide, ou choisissez un "
                                  "autre dossier de données avec XDG_DATA_HOME (" + c.library_text + ").")
        << c.why;
    EXPECT_EQ(test::read_file(file), before) << c.why;
  }
}

TEST(WithDb, AFullDiskIsSaidInFrench) {
  if (::geteuid() != 0) GTEST_SKIP() << "a full disk is made with a small tmpfs, which only root may mount";
  test::TempDir dir;
  test::TmpfsMount small(dir / "small", "2m");
  if (!small.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  // The database is created before the disk is filled, since creating it needs space too. The
  // insert of 1 MiB is then the operation that fails, and the failure arrives as a Result.
  auto db = open_database_file(dir / "small" / "tunegrove.db");
  ASSERT_TRUE(db) << db.error();
  ASSERT_TRUE(small.fill());
  auto wrote = with_db(**db, [](Connection& conn) {
    return conn.execute("INSERT INTO meta (key, value) VALUES ('big', ?1)", std::string(std::size_t{1} << 20, 'x'));
  });
  ASSERT_FALSE(wrote);
  EXPECT_EQ(wrote.error(), "Le disque qui porte la base de données est plein : libérez de la place puis réessayez "
                           "(database or disk is full).");
  db->reset();  // closed before the mount goes
}

TEST(WithDb, LibraryErrorsPassThroughUnchanged) {
  test::TestApp app;
  auto& db = *app.app->state<DbState>();
  // The error arises when SQLite compiles the statement, and its text reaches the caller without a
  // prefix or translation.
  auto result = with_db(db, [](Connection& conn) { return conn.execute("SELECT * FROM nope"); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no such table: nope");
  // An ordinary error does not poison the lock.
  EXPECT_FALSE(db.poisoned());
  EXPECT_TRUE(with_db(db, [](Connection& conn) { return meta_set(conn, "k", "v"); }));
}

TEST(WithDb, AHolderThatThrowsPoisonsTheLockForGood) {
  test::TestApp app;
  auto& db = *app.app->state<DbState>();
  // The exception still reaches the caller of with_db; the poisoned flag is a lasting side effect,
  // not a replacement for it.
  EXPECT_THROW((void)with_db(db, [](Connection&) -> Result<void> { throw std::runtime_error("fault"); }),
               std::runtime_error);
  EXPECT_TRUE(db.poisoned());
  bool ran = false;
  // The next call is refused before its callback runs, which the ran flag proves; the error alone
  // would not show whether the callback had touched the connection.
  auto after = with_db(db, [&](Connection&) -> Result<void> {
    ran = true;
    return {};
  });
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), "Base de données verrouillée.");
  EXPECT_FALSE(ran);
}

TEST(WithDb, TransactionRollsBackAtTheFirstFailure) {
  test::TestApp app;
  auto& db = *app.app->state<DbState>();
  auto result = with_db(db, [](Connection& conn) {
    return in_transaction(conn, [&]() -> Result<void> {
      // The transaction learns of a failure from the returned Result, so each step has to hand its
      // error back. Here the first write succeeds and the second breaks the rule that the session
      // row has id 1.
      if (auto first = meta_set(conn, "in_tx", "1"); !first) return first;
      return conn.execute("INSERT INTO session (id, user_id) VALUES (2, NULL)");
    });
  });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "CHECK constraint failed: id = 1");
  // Read in a separate with_db call after the rollback: the lookup itself succeeds, and the empty
  // optional inside shows that the first write was undone as well.
  auto kept = with_db(db, [](Connection& conn) { return meta_get(conn, "in_tx"); });
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->has_value());
}

TEST(Meta, AbsentKeyIsEmptyAndSetReplacesInPlace) {
  test::TestApp app;
  auto& db = *app.app->state<DbState>();
  auto result = with_db(db, [](Connection& conn) -> Result<std::string> {
    auto absent = meta_get(conn, "never_written");
    if (!absent) return fail(absent.error());
    // An absent key is a success holding an empty optional, distinct from a failed query, so both
    // levels are checked.
    if (absent->has_value()) return fail("absent key gave a value");
    if (auto set = meta_set(conn, "k", "one"); !set) return fail(set.error());
    if (auto set = meta_set(conn, "k", "two"); !set) return fail(set.error());
    // The aggregates fold the matching rows into one: a count of 1 shows that the second set
    // replaced the row, and MAX then returns that single value, giving "1:two".
    auto stmt = conn.prepare("SELECT COUNT(*), MAX(value) FROM meta WHERE key = 'k'");
    if (!stmt) return fail(stmt.error());
    (void)stmt->step();
    return std::to_string(stmt->int64(0)) + ":" + stmt->text(1);
  });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "1:two");
}

// The payload is compared as text, so key order is part of the contract. A change without an id
// still carries the key, with null as its value.
TEST(DbChanged, PayloadKeepsItsThreeKeysInOrder) {
  test::TestApp app;
  emit_db_changed(*app.app, "users", "upsert", "u_1");
  emit_db_changed(*app.app, "session", "set", std::nullopt);
  const auto events = app.events.named("db-changed");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, R"({"entity":"users","action":"upsert","id":"u_1"})");
  EXPECT_EQ(events[1].payload, R"({"entity":"session","action":"set","id":null})");
}

// Announcing a change must not make the caller fail: the sink throws on each emit, and
// emit_db_changed has to keep that exception to itself.
TEST(DbChanged, AnEventThatCannotBeSentIsDropped) {
  struct RefusingSink final : EventSink {
    void emit(std::string_view, std::string) override { throw std::runtime_error("no window"); }
  } sink;
  HeadlessShell shell;
  App app(sink, shell);
  EXPECT_NO_THROW(emit_db_changed(app, "prefs", "set", "u_1"));
}

}  // namespace
}  // namespace tg
