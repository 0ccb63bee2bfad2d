#pragma once
// The database connection shared by every command: one SQLite connection behind one lock,
// statements prepared per call and finalised on every path, the `meta` markers and the
// "db-changed" announcement.
//
// Every operation has the same shape:
//   auto users = with_db(db, [&](Connection& conn) -> Result<std::vector<X>> { ... });
// The lock is not re-entrant: never call with_db (or anything that does) from inside a work,
// and call emit_db_changed only after with_db has returned.

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tg {

class App;

/// The answer of every database operation once an earlier holder of the lock failed.
inline constexpr std::string_view db_locked_text = "Base de données verrouillée.";

/// The library's message of the last failure on `conn`, with no prefix; a full disk is said in
/// French first, the library's message after it in parentheses.
std::string sql_error_text(sqlite3* conn);
/// `library_text` of a failure with result `code`, as sql_error_text says it.
std::string storage_error_text(int code, std::string_view library_text);

/// One prepared statement; finalised when it goes out of scope. Parameters are positional, from 1.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Result<void> bind(int index, std::string_view text);
  Result<void> bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Result<void> bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Result<void> bind(int index, std::int64_t value);
  Result<void> bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Result<void> bind(int index, double value);
  Result<void> bind(int index, std::nullopt_t);
  template <class T>
  Result<void> bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, std::nullopt);
    return bind(index, *value);
  }

  /// Binds ?1, ?2, ... in order.
  template <class... A>
  Result<void> bind_all(const A&... values) {
    Result<void> bound;
    int index = 0;
    ((bound = bound ? bind(++index, values) : bound), ...);
    return bound;
  }

  /// bind_all of values that stay alive and unchanged until the statement has run and been reset
  /// (the rows of one write, bound and run one at a time): their texts are read in place, not copied.
  template <class... A>
  Result<void> bind_all_borrowed(const A&... values) {
    borrow_texts_ = true;
    Result<void> bound = bind_all(values...);
    borrow_texts_ = false;
    return bound;
  }

  /// One step: true when a row is ready to read, false when the statement is done.
  Result<bool> step();
  /// Steps until the statement is done (for writes).
  Result<void> run();
  /// Ready to run again with new bindings.
  void reset();

  bool is_null(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optional_text(int column) const;
  std::int64_t int64(int column) const;
  std::optional<std::int64_t> optional_int64(int column) const;
  double real(int column) const;
  std::optional<double> optional_real(int column) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Connection;
  Statement(sqlite3* conn, sqlite3_stmt* stmt) : conn_(conn), stmt_(stmt) {}
  Result<void> check_bind(int rc);
  sqlite3* conn_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  bool borrow_texts_ = false;
};

/// The one connection of the process; reached only through with_db (or during the schema steps).
class Connection {
 public:
  explicit Connection(sqlite3* raw) : raw_(raw) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* raw() const { return raw_; }
  std::string error_text() const { return sql_error_text(raw_); }

  Result<Statement> prepare(std::string_view sql);
  /// Runs statements without parameters, one after the other; stops at the first failure.
  Result<void> exec_batch(std::string_view sql);
  /// Prepares one statement, binds ?1..?n and runs it to its end.
  template <class... A>
  Result<void> execute(std::string_view sql, const A&... params) {
    auto stmt = prepare(sql);
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto bound = stmt->bind_all(params...); !bound) return bound;
    return stmt->run();
  }
  /// Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const { return sqlite3_changes64(raw_); }

 private:
  sqlite3* raw_;
};

/// Runs `work` between `begin` ("BEGIN DEFERRED" unless the write lock is wanted from the start)
/// and "COMMIT"; the first failure rolls back and is returned.
template <class F>
auto in_transaction(Connection& conn, F&& work, std::string_view begin = "BEGIN DEFERRED") -> std::invoke_result_t<F&> {
  if (auto begun = conn.exec_batch(begin); !begun) return fail(std::move(begun.error()));
  std::invoke_result_t<F&> result = [&]() -> std::invoke_result_t<F&> {
    try {
      return work();
    } catch (...) {
      (void)conn.exec_batch("ROLLBACK");
      throw;
    }
  }();
  if (!result) {
    (void)conn.exec_batch("ROLLBACK");
    return result;
  }
  if (auto committed = conn.exec_batch("COMMIT"); !committed) {
    std::string error = std::move(committed.error());
    (void)conn.exec_batch("ROLLBACK");
    return fail(std::move(error));
  }
  return result;
}

/// The database state of the process: the file's path and its one connection behind a lock whose
/// poisoned flag is set, for the rest of the process, when a holder ends abnormally (an exception).
class DbState {
 public:
  DbState(std::filesystem::path file, sqlite3* conn) : path(std::move(file)), conn_(conn) {}
  DbState(const DbState&) = delete;
  DbState& operator=(const DbState&) = delete;

  /// Full path of "tunegrove.db".
  const std::filesystem::path path;

  /// True once a holder of the lock failed while holding it.
  bool poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  template <class F>
  friend auto with_db(DbState& db, F&& work) -> std::invoke_result_t<F&, Connection&>;
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  Connection conn_;
};

/// The shape of every database operation: takes the lock (waiting for it), refuses with
/// "Base de données verrouillée." when it is poisoned, runs `work` on the connection and releases
/// the lock on every path. `work` returns a Result; an exception escaping it poisons the lock.
template <class F>
auto with_db(DbState& db, F&& work) -> std::invoke_result_t<F&, Connection&> {
  std::lock_guard lock(db.mutex_);
  if (db.poisoned_) return fail(std::string(db_locked_text));
  try {
    return work(db.conn_);
  } catch (...) {
    db.poisoned_ = true;
    throw;
  }
}

/// Opens (creating it 0600 when missing) the database file at `file` and brings its schema up to date.
/// A file that cannot be opened, or only read, gives "sqlite open: " and a French sentence naming
/// it and what to do, the library's text at its end in parentheses; so does a file that is no
/// database or a damaged one, left untouched.
Result<std::shared_ptr<DbState>> open_database_file(const std::filesystem::path& file);

/// Setup step 4: resolves and creates the application data folder, opens "tunegrove.db" there.
Result<std::shared_ptr<DbState>> open_database(App& app);

/// The value of a `meta` key, or none when the key has no row. The caller holds the lock.
Result<std::optional<std::string>> meta_get(Connection& conn, std::string_view key);
/// Inserts the key or replaces its value. The caller holds the lock.
Result<void> meta_set(Connection& conn, std::string_view key, std::string_view value);

/// The payload of "db-changed".
struct DbChangedPayload {
  std::string entity;
  std::string action;
  std::optional<std::string> id;
};
void write_json(JsonWriter& w, const DbChangedPayload& payload);

/// Sends "db-changed" {entity, action, id} to the page; never fails. Call it after the write
/// succeeded and after with_db returned, never while the lock is held.
void emit_db_changed(App& app, std::string_view entity, std::string_view action,
                     std::optional<std::string_view> id);

}  // namespace tg
