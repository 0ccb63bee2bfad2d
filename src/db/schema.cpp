#include "db/schema.hpp"

#include <string>

namespace tg {

namespace {

// Version 1: eleven tables, then five indexes. `users` already has `avatar_url`; `password_hash`
// comes with version 3. Every statement may run again.
constexpr std::string_view version_1_batch = R"sql(
CREATE TABLE IF NOT EXISTS meta (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  color TEXT NOT NULL,
  avatar_url TEXT,
  created_at INTEGER NOT NULL,
  last_used_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS session (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  user_id TEXT
);
CREATE TABLE IF NOT EXISTS prefs (
  user_id TEXT NOT NULL,
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (user_id, key)
);
CREATE TABLE IF NOT EXISTS spotify_profiles (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL,
  name TEXT NOT NULL,
  client_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  last_used_at INTEGER NOT NULL,
  display_name TEXT,
  avatar_url TEXT,
  last_synced_at INTEGER,
  liked_count INTEGER NOT NULL DEFAULT 0,
  artist_count INTEGER NOT NULL DEFAULT 0,
  group_count INTEGER NOT NULL DEFAULT 0,
  access_token TEXT,
  refresh_token TEXT,
  expires_at INTEGER,
  is_active INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS knowledge_meta (
  profile_id TEXT PRIMARY KEY NOT NULL,
  version INTEGER NOT NULL DEFAULT 1,
  synced_at TEXT,
  display_name TEXT,
  liked_count INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS knowledge_artists (
  profile_id TEXT NOT NULL,
  artist_key TEXT NOT NULL,
  name TEXT NOT NULL,
  spotify_id TEXT NOT NULL DEFAULT '',
  likes INTEGER NOT NULL DEFAULT 0,
  raw_genres TEXT NOT NULL DEFAULT '[]',
  parent TEXT NOT NULL DEFAULT '',
  sub TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (profile_id, artist_key)
);
CREATE TABLE IF NOT EXISTS library_scans (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL,
  root TEXT NOT NULL,
  saved_at INTEGER NOT NULL,
  selected_folder TEXT,
  mode TEXT NOT NULL DEFAULT 'copy',
  file_count INTEGER NOT NULL DEFAULT 0,
  unread_count INTEGER NOT NULL DEFAULT 0,
  unknown_count INTEGER NOT NULL DEFAULT 0,
  looked_up_count INTEGER NOT NULL DEFAULT 0,
  sorted_percent REAL NOT NULL DEFAULT 0,
  group_count INTEGER NOT NULL DEFAULT 0,
  folder_count INTEGER NOT NULL DEFAULT 0,
  duration_secs REAL NOT NULL DEFAULT 0,
  top_genres TEXT NOT NULL DEFAULT '[]',
  detection_log TEXT NOT NULL DEFAULT '[]',
  is_active INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS tracks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  scan_id TEXT NOT NULL,
  path TEXT NOT NULL,
  file_name TEXT NOT NULL,
  title TEXT,
  artist TEXT,
  album TEXT,
  year TEXT,
  genre TEXT NOT NULL,
  folder TEXT NOT NULL,
  duration_secs REAL,
  bpm REAL,
  musical_key TEXT,
  bitrate_kbps INTEGER,
  FOREIGN KEY (scan_id) REFERENCES library_scans(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS spotify_imports (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL,
  profile_id TEXT NOT NULL,
  profile_name TEXT NOT NULL,
  display_name TEXT,
  avatar_url TEXT,
  saved_at INTEGER NOT NULL,
  synced_at TEXT,
  liked_count INTEGER NOT NULL DEFAULT 0,
  artist_count INTEGER NOT NULL DEFAULT 0,
  classified_artists INTEGER NOT NULL DEFAULT 0,
  group_count INTEGER NOT NULL DEFAULT 0,
  top_genres TEXT NOT NULL DEFAULT '[]',
  is_active INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS genre_cache (
  artist_key TEXT PRIMARY KEY NOT NULL,
  genre TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_tracks_scan_genre ON tracks (scan_id, genre);
CREATE INDEX IF NOT EXISTS idx_knowledge_artists_parent ON knowledge_artists (profile_id, parent);
CREATE INDEX IF NOT EXISTS idx_library_scans_user ON library_scans (user_id, saved_at);
CREATE INDEX IF NOT EXISTS idx_spotify_profiles_user ON spotify_profiles (user_id);
CREATE INDEX IF NOT EXISTS idx_spotify_imports_user ON spotify_imports (user_id, saved_at);
)sql";

// Version 3: favourites (with their index), settings presets, the cloud link.
constexpr std::string_view version_3_batch = R"sql(
CREATE TABLE IF NOT EXISTS favorites (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  ref_key TEXT NOT NULL,
  title TEXT NOT NULL,
  meta_json TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  UNIQUE (user_id, kind, ref_key)
);
CREATE INDEX IF NOT EXISTS idx_favorites_user ON favorites (user_id, updated_at);
CREATE TABLE IF NOT EXISTS account_presets (
  id TEXT PRIMARY KEY NOT NULL,
  user_id TEXT NOT NULL,
  name TEXT NOT NULL,
  prefs_json TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS cloud_link (
  user_id TEXT PRIMARY KEY NOT NULL,
  account_id TEXT,
  email TEXT,
  access_token TEXT,
  refresh_token TEXT,
  expires_at INTEGER,
  api_base_url TEXT,
  last_sync_at INTEGER,
  linked_at INTEGER
);
)sql";

Result<void> with_prefix(Result<void> step, std::string_view prefix) {
  if (!step) return fail(std::string(prefix) + step.error());
  return step;
}

}  // namespace

Result<int> read_user_version(Connection& conn) {
  auto stmt = conn.prepare("PRAGMA user_version");
  if (!stmt) return fail(std::move(stmt.error()));
  auto row = stmt->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return 0;
  return static_cast<int>(stmt->int64(0));
}

namespace {

Result<void> set_user_version(Connection& conn, int version) {
  return conn.exec_batch("PRAGMA user_version = " + std::to_string(version));
}

/// Whether `table` has a column named exactly `column` ("PRAGMA table_info").
Result<bool> table_has_column(Connection& conn, std::string_view table, std::string_view column) {
  // The table name is one of ours, never outside input; PRAGMA takes no parameters.
  auto stmt = conn.prepare("PRAGMA table_info(" + std::string(table) + ")");
  if (!stmt) return fail(std::move(stmt.error()));
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return false;
    if (stmt->text(1) == column) return true;
  }
}

}  // namespace

namespace {

/// Brings the file to `target` with `build`, inside one write transaction that reads the version
/// afresh: starts running at once on one new data folder wait for each other here instead of each
/// seeing the old version and altering the same table twice. A failure rolls the step back whole,
/// so the version stays at the last completed step and the next start resumes there.
template <class F>
Result<void> migrate_step(Connection& conn, int target, F&& build) {
  return in_transaction(
      conn,
      [&]() -> Result<void> {
        auto version = read_user_version(conn);
        if (!version) return fail(std::move(version.error()));
        if (*version >= target) return {};
        if (auto built = build(); !built) return built;
        return set_user_version(conn, target);
      },
      "BEGIN IMMEDIATE");
}

}  // namespace

Result<void> migrate_schema(Connection& conn) {
  // A file already at the last version is only read: no write lock is taken on an ordinary start.
  auto version = read_user_version(conn);
  if (!version) return fail(std::move(version.error()));
  if (*version >= current_schema_version) return {};

  if (auto step = migrate_step(conn, 1, [&] { return with_prefix(conn.exec_batch(version_1_batch), "schema v1: "); });
      !step)
    return step;

  if (auto step = migrate_step(conn, 2, [&]() -> Result<void> {
        // A failed look-up counts as "absent": the ALTER then says what is wrong.
        auto has_avatar = table_has_column(conn, "users", "avatar_url");
        if (has_avatar && *has_avatar) return {};
        return with_prefix(conn.exec_batch("ALTER TABLE users ADD COLUMN avatar_url TEXT"), "schema v2 avatar_url: ");
      });
      !step)
    return step;

  return migrate_step(conn, 3, [&]() -> Result<void> {
    auto has_hash = table_has_column(conn, "users", "password_hash");
    if (!has_hash) return fail(std::move(has_hash.error()));
    if (!*has_hash) {
      if (auto added = with_prefix(conn.exec_batch("ALTER TABLE users ADD COLUMN password_hash TEXT"),
                                   "schema v3 password_hash: ");
          !added)
        return added;
    }
    return with_prefix(conn.exec_batch(version_3_batch), "schema v3 tables: ");
  });
}

}  // namespace tg
