#include "db/connection.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/app.hpp"
#include "app/data_dir.hpp"
#include "core/diag.hpp"
#include "core/text.hpp"
#include "db/schema.hpp"

namespace tg {

namespace fs = std::filesystem;

std::string storage_error_text(int code, std::string_view library_text) {
  // The person can act on a full disk; the library's words say only that a write failed.
  if ((code & 0xFF) == SQLITE_FULL)
    return "Le disque qui porte la base de données est plein : libérez de la place puis réessayez (" +
           std::string(library_text) + ").";
  return std::string(library_text);
}

std::string sql_error_text(sqlite3* conn) {
  if (conn == nullptr) return sqlite3_errstr(SQLITE_NOMEM);
  return storage_error_text(sqlite3_extended_errcode(conn), sqlite3_errmsg(conn));
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Statement&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    conn_ = std::exchange(other.conn_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Result<void> Statement::check_bind(int rc) {
  if (rc != SQLITE_OK) return fail(sql_error_text(conn_));
  return {};
}

Result<void> Statement::bind(int index, std::string_view text) {
  return check_bind(sqlite3_bind_text64(stmt_, index, text.data(), text.size(),
                                        borrow_texts_ ? SQLITE_STATIC : SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Result<void> Statement::bind(int index, double value) { return check_bind(sqlite3_bind_double(stmt_, index, value)); }

Result<void> Statement::bind(int index, std::nullopt_t) { return check_bind(sqlite3_bind_null(stmt_, index)); }

Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(sql_error_text(conn_));
}

Result<void> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return {};
  }
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string Statement::text(int column) const {
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (bytes == nullptr) return {};
  return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::optional<std::string> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  return text(column);
}

std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

std::optional<std::int64_t> Statement::optional_int64(int column) const {
  if (is_null(column)) return std::nullopt;
  return int64(column);
}

double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::optional<double> Statement::optional_real(int column) const {
  if (is_null(column)) return std::nullopt;
  return real(column);
}

// ---------------------------------------------------------------- Connection

Connection::~Connection() { sqlite3_close_v2(raw_); }

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const int rc = sqlite3_prepare_v2(raw_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(error_text());
  }
  return Statement(raw_, stmt);
}

Result<void> Connection::exec_batch(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(raw_, text.c_str(), nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  std::string error = message != nullptr ? storage_error_text(sqlite3_extended_errcode(raw_), message) : error_text();
  sqlite3_free(message);
  return fail(std::move(error));
}

// ---------------------------------------------------------------- opening

namespace {

// The folder is private already; the file and its -wal/-shm companions are too. SQLite gives the
// companions the mode of the main file, so making the main file 0600 before the first open
// covers them; companions left by an earlier run are tightened as well.
void make_database_files_private(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    (void)::fchmod(fd, 0600);
    ::close(fd);
  }
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    const fs::path companion = file.string() + suffix;
    (void)::chmod(companion.c_str(), 0600);
  }
}

constexpr int open_flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
static_assert(open_flags == 0x8046);

/// Why the database file cannot be opened, in words the person can act on; the library's own
/// text ends the sentence.
std::string open_problem(const fs::path& file, int rc, const std::string& library_text) {
  const std::string name = "« " + to_valid_utf8(file.native()) + " »";
  const std::string cause = " (" + library_text + ").";
  const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  // The file layer refuses longer paths, the journal's own name ("-journal") included.
  const std::size_t longest = vfs != nullptr ? static_cast<std::size_t>(vfs->mxPathname) : 512;
  if ((rc & 0xFF) == SQLITE_CANTOPEN && file.native().size() + 8 >= longest)
    return "Le chemin de la base de données " + name + " dépasse les " + std::to_string(longest) +
           " octets que SQLite accepte : choisissez un dossier de données plus court avec XDG_DATA_HOME" + cause;
  std::error_code ec;
  if (fs::is_directory(file, ec))
    return "La base de données " + name + " est un dossier : déplacez-le ou choisissez un autre dossier de données "
           "avec XDG_DATA_HOME" + cause;
  return "La base de données " + name + " ne peut pas être ouverte : vérifiez ce fichier et les droits de son "
         "dossier" + cause;
}

/// The French sentence for a file SQLite cannot read as a database, naming it and what to do,
/// the library's text at its end; none for any other failure. Nothing is written to the file:
/// it stays as it was for whoever wants to look at it or save what it holds.
std::optional<std::string> damaged_problem(const fs::path& file, int code, const std::string& library_text) {
  // A failed step may have rolled back since, which clears the code: its text still tells.
  const bool damaged = (code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_NOTADB ||
                       library_text.find(sqlite3_errstr(SQLITE_CORRUPT)) != std::string::npos ||
                       library_text.find(sqlite3_errstr(SQLITE_NOTADB)) != std::string::npos ||
                       library_text.find("malformed database schema") != std::string::npos;
  if (!damaged) return std::nullopt;
  return "La base de données « " + to_valid_utf8(file.native()) +
         " » est endommagée ou n’est pas une base SQLite : elle est laissée telle quelle ; mettez-la de côté (en la "
         "renommant) pour repartir d’une base vide, ou choisissez un autre dossier de données avec XDG_DATA_HOME (" +
         library_text + ").";
}

/// Sets the connection's modes. Turning a file to WAL needs it alone for a moment, and SQLite
/// answers "locked" at once, without waiting, when another start holds it meanwhile: that answer
/// is taken again for as long as the busy timeout would have waited.
Result<void> set_connection_modes(Connection& conn) {
  constexpr std::string_view modes =
      "PRAGMA journal_mode=WAL;PRAGMA foreign_keys=ON;PRAGMA busy_timeout=5000;PRAGMA secure_delete=ON;";
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    auto set = conn.exec_batch(modes);
    if (set || (sqlite3_errcode(conn.raw()) & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() > give_up)
      return set;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

Result<std::shared_ptr<DbState>> open_database_file(const fs::path& file) {
  make_database_files_private(file);
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, open_flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string error = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    const int code = raw != nullptr ? sqlite3_extended_errcode(raw) : rc;
    sqlite3_close_v2(raw);
    return fail("sqlite open: " + open_problem(file, code, error));
  }
  // SQLite opens a file it may not write read-only without a word; every later write would fail.
  if (sqlite3_db_readonly(raw, "main") == 1) {
    sqlite3_close_v2(raw);
    return fail("sqlite open: La base de données « " + to_valid_utf8(file.native()) +
                " » est en lecture seule : rendez-la modifiable ou choisissez un autre dossier de données avec "
                "XDG_DATA_HOME (" + sqlite3_errstr(SQLITE_READONLY) + ").");
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, 5000);
  auto db = std::make_shared<DbState>(file, raw);
  // From here the connection belongs to `db`: a failure closes it when `db` goes.
  auto outcome = with_db(*db, [&file](Connection& conn) -> Result<void> {
    if (auto pragmas = set_connection_modes(conn); !pragmas) {
      const int code = sqlite3_extended_errcode(conn.raw());
      return fail("sqlite pragma: " + damaged_problem(file, code, pragmas.error()).value_or(pragmas.error()));
    }
    auto migrated = migrate_schema(conn);
    if (!migrated)
      if (auto damaged = damaged_problem(file, sqlite3_extended_errcode(conn.raw()), migrated.error()))
        return fail(std::move(*damaged));
    return migrated;
  });
  if (!outcome) return fail(std::move(outcome.error()));
  return db;
}

Result<std::shared_ptr<DbState>> open_database(App&) {
  auto dir = resolve_app_data_dir();
  if (!dir) return fail(std::move(dir.error()));
  if (auto created = create_app_data_dir(*dir); !created) return fail(std::move(created.error()));
  return open_database_file(*dir / "tunegrove.db");
}

// ---------------------------------------------------------------- meta

Result<std::optional<std::string>> meta_get(Connection& conn, std::string_view key) {
  auto stmt = conn.prepare("SELECT value FROM meta WHERE key = ?1");
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto bound = stmt->bind(1, key); !bound) return fail(std::move(bound.error()));
  auto row = stmt->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return std::optional<std::string>{};
  return std::optional<std::string>(stmt->text(0));
}

Result<void> meta_set(Connection& conn, std::string_view key, std::string_view value) {
  return conn.execute(
      "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value", key,
      value);
}

// ---------------------------------------------------------------- db-changed

void write_json(JsonWriter& w, const DbChangedPayload& payload) {
  w.begin_object();
  w.key("entity").value(std::string_view(payload.entity));
  w.key("action").value(std::string_view(payload.action));
  w.key("id");
  write_json(w, payload.id);
  w.end_object();
}

namespace {

/// One kind of write that the page is told about.
struct DbChange {
  std::string_view entity;
  std::string_view action;
};

/// Every (entity, action) that "db-changed" carries; nothing else is announced.
constexpr DbChange announced[] = {
    // Database core.
    {"users", "upsert"},
    {"users", "delete"},
    {"users", "password"},
    {"session", "set"},
    {"prefs", "set"},
    {"meta", "migrate"},
    // Stored collections.
    {"library_scans", "save"},
    {"library_scans", "delete"},
    {"library_scans", "activate"},
    {"spotify_profiles", "upsert"},
    {"spotify_profiles", "delete"},
    {"spotify_profiles", "activate"},
    {"spotify_profiles", "auth"},
    {"spotify_imports", "upsert"},
    {"spotify_imports", "activate"},
    {"favorites", "upsert"},
    {"favorites", "delete"},
    {"account_presets", "upsert"},
    {"account_presets", "delete"},
    {"cloud_link", "set"},
    {"cloud_link", "clear"},
    {"cloud_link", "sync"},
    // Artist dictionary, genre lookup.
    {"knowledge", "save"},
    {"genre_cache", "save"},
};

}  // namespace

void emit_db_changed(App& app, std::string_view entity, std::string_view action,
                     std::optional<std::string_view> id) {
  bool listed = false;
  for (const auto& change : announced) listed = listed || (change.entity == entity && change.action == action);
  if (!listed) diag("db-changed: unlisted change " + std::string(entity) + "/" + std::string(action));
  DbChangedPayload payload{std::string(entity), std::string(action),
                           id ? std::optional<std::string>(std::string(*id)) : std::nullopt};
  // The write has succeeded whatever happens to its announcement.
  try {
    app.emit("db-changed", to_json_text(payload));
  } catch (...) {
  }
}

}  // namespace tg
