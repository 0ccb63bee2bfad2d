#include "startup/legacy_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "accounts/session_gate.hpp"
#include "app/app.hpp"
#include "app/data_dir.hpp"
#include "core/record.hpp"
#include "core/text.hpp"
#include "core/text_file.hpp"
#include "db/knowledge_store.hpp"
#include "db/strict_row.hpp"
#include "dictionary/knowledge_json.hpp"
#include "security/secret_box.hpp"
#include "spotify_profiles/active_profile.hpp"
#include "spotify_profiles/profiles.hpp"
#include "startup/heal_profiles.hpp"
#include "startup/legacy_auth_file.hpp"

namespace tg {

namespace {

/// The content of "genre-cache.json": artist key to genre, copied as it is.
struct DiskGenreCache {
  std::map<std::string, std::string> artists;
};

}  // namespace

template <>
struct RecordFields<DiskGenreCache> {
  static constexpr std::string_view name = "DiskGenreCache";
  static constexpr std::tuple fields{
      field("artists", &DiskGenreCache::artists),
  };
};

namespace {

namespace fs = std::filesystem;

/// "NAME.json" becomes "NAME.json.bak", replacing a file of that name; a failure is ignored.
void set_aside(const fs::path& file) {
  std::error_code ignored;
  fs::rename(file, file.string() + ".bak", ignored);
}

/// Writes `bytes` to `target` (mode 0600) through a temporary file and a rename, so that the target
/// is never half written. False when any step fails; the temporary file is then removed.
bool write_private_file(const fs::path& target, std::string_view bytes) {
  const fs::path temporary = target.string() + ".tmp";
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  bool written = ::fchmod(fd, 0600) == 0;
  for (std::size_t done = 0; written && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  written = ::fsync(fd) == 0 && written;
  written = ::close(fd) == 0 && written;
  written = written && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!written) ::unlink(temporary.c_str());
  return written;
}

/// The imported tokens now live sealed in the database only: the file gives way to a private
/// ".bak" copy of everything else it held.
void set_aside_without_tokens(const fs::path& file, std::string_view text) {
  if (const auto copy = legacy_auth_without_tokens(text); copy && write_private_file(file.string() + ".bak", *copy)) {
    ::unlink(file.c_str());
    return;
  }
  // The copy could not be written: the file keeps what it held, under its ".bak" name, private.
  const fs::path aside = file.string() + ".bak";
  std::error_code renamed;
  fs::rename(file, aside, renamed);
  if (!renamed) ::chmod(aside.c_str(), 0600);
}

// ---------------------------------------------------------------- the genre cache

constexpr std::string_view upsert_genre_sql =
    "INSERT INTO genre_cache (artist_key, genre) VALUES (?1, ?2) "
    "ON CONFLICT(artist_key) DO UPDATE SET genre = excluded.genre";

Result<void> import_legacy_genre_cache(Connection& conn, const fs::path& folder) {
  const fs::path file = folder / "genre-cache.json";
  const auto text = read_utf8_file(file);
  if (!text) return {};
  // A file that does not parse counts as empty and is set aside all the same.
  auto cache = read_record_text<DiskGenreCache>(*text);
  const std::map<std::string, std::string> entries = cache ? std::move(cache->artists) : std::map<std::string, std::string>{};
  auto stored = in_transaction(conn, [&]() -> Result<void> {
    auto stmt = conn.prepare(upsert_genre_sql);
    if (!stmt) return fail(std::move(stmt.error()));
    for (const auto& [artist_key, genre] : entries) {
      if (auto bound = stmt->bind_all(artist_key, genre); !bound) return bound;
      if (auto written = stmt->run(); !written) return written;
      stmt->reset();
    }
    return {};
  });
  if (!stored) return stored;
  set_aside(file);
  return {};
}

// ---------------------------------------------------------------- dictionaries and authorisations

using FileImport = Result<void> (*)(Connection&, const fs::path&, std::string_view);

/// Each "*.json" file of `folder` (extension in that letter case, stem valid UTF-8) imported under
/// its stem as profile id, then set aside whether or not it held anything to import.
Result<void> import_legacy_folder(Connection& conn, const fs::path& folder, FileImport import) {
  std::error_code ec;
  fs::directory_iterator listing(folder, ec);
  if (ec) return {};
  std::vector<fs::path> entries;
  for (; listing != fs::directory_iterator(); listing.increment(ec)) {
    if (ec) break;
    entries.push_back(listing->path());
  }
  for (const auto& entry : entries) {
    const std::string stem = entry.stem().string();
    if (entry.extension().string() != ".json" || stem.empty() || !is_valid_utf8(stem)) continue;
    if (auto imported = import(conn, entry, stem); !imported) return imported;
    set_aside(entry);  // an imported authorisation is already aside; the rename then finds nothing
  }
  return {};
}

Result<bool> profile_row_exists(Connection& conn, std::string_view profile_id) {
  auto stmt = conn.prepare("SELECT 1 FROM spotify_profiles WHERE id = ?1");
  if (!stmt) return fail(std::move(stmt.error()));
  if (auto bound = stmt->bind(1, profile_id); !bound) return fail(std::move(bound.error()));
  auto row = stmt->step();
  if (!row) return fail(std::move(row.error()));
  return *row;
}

constexpr std::string_view update_auth_sql =
    "UPDATE spotify_profiles SET client_id = ?2, access_token = ?3, refresh_token = ?4, expires_at = ?5, "
    "display_name = COALESCE(?6, display_name), avatar_url = COALESCE(?7, avatar_url) WHERE id = ?1";

constexpr std::string_view insert_auth_sql =
    "INSERT INTO spotify_profiles (id, user_id, name, client_id, created_at, last_used_at, display_name, "
    "avatar_url, access_token, refresh_token, expires_at, is_active) "
    "VALUES (?1, '', 'Spotify', ?2, ?3, ?3, ?4, ?5, ?6, ?7, ?8, 0)";

// ---------------------------------------------------------------- tokens at rest

// The prefix is compared byte for byte, as the secret box does: LIKE would ignore its letter case
// and leave a clear token that happens to begin with "TG1:" unsealed for good.
struct TokenTable {
  std::string_view select_clear_sql;  // key, access token, refresh token of rows holding a clear token
  std::string_view update_sql;        // ?1 access, ?2 refresh, ?3 key
  bool null_stays_null;
};

constexpr TokenTable token_tables[] = {
    {"SELECT id, access_token, refresh_token FROM spotify_profiles WHERE "
     "(access_token IS NOT NULL AND access_token <> '' AND substr(access_token, 1, 4) <> 'tg1:') OR "
     "(refresh_token IS NOT NULL AND refresh_token <> '' AND substr(refresh_token, 1, 4) <> 'tg1:')",
     "UPDATE spotify_profiles SET access_token = ?1, refresh_token = ?2 WHERE id = ?3", false},
    {"SELECT user_id, access_token, refresh_token FROM cloud_link WHERE "
     "(access_token IS NOT NULL AND access_token <> '' AND substr(access_token, 1, 4) <> 'tg1:') OR "
     "(refresh_token IS NOT NULL AND refresh_token <> '' AND substr(refresh_token, 1, 4) <> 'tg1:')",
     "UPDATE cloud_link SET access_token = ?1, refresh_token = ?2 WHERE user_id = ?3", true},
};

struct StoredTokens {
  std::string key;
  std::optional<std::string> access_token;
  std::optional<std::string> refresh_token;
};

Result<std::optional<std::string>> sealed_column(const std::optional<std::string>& stored, bool null_stays_null) {
  if (!stored) return null_stays_null ? std::nullopt : std::optional<std::string>("");
  auto sealed = encrypt_token(*stored);
  if (!sealed) return fail(std::move(sealed.error()));
  return std::optional<std::string>(std::move(*sealed));
}

Result<void> seal_table(Connection& conn, const TokenTable& table) {
  // Every selected row is read before the first update.
  std::vector<StoredTokens> rows;
  {
    auto stmt = conn.prepare(table.select_clear_sql);
    if (!stmt) return fail(std::move(stmt.error()));
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(std::move(row.error()));
      if (!*row) break;
      rows.push_back({stmt->text(0), stmt->optional_text(1), stmt->optional_text(2)});
    }
  }
  for (const auto& row : rows) {
    auto access = sealed_column(row.access_token, table.null_stays_null);
    if (!access) return fail(std::move(access.error()));
    auto refresh = sealed_column(row.refresh_token, table.null_stays_null);
    if (!refresh) return fail(std::move(refresh.error()));
    if (auto written = conn.execute(table.update_sql, *access, *refresh, row.key); !written) return written;
  }
  return {};
}

/// One dictionary file stored as the dictionary of `profile_id`; a file that cannot be read or
/// does not parse is skipped without error. "knowledge.json" takes its ".bak" name once stored.
Result<void> import_legacy_knowledge(Connection& conn, const fs::path& file, std::string_view profile_id) {
  const auto text = read_utf8_file(file);
  if (!text) return {};
  auto knowledge = decode_knowledge(*text);
  if (!knowledge) return {};
  if (auto saved = save_knowledge(conn, std::string(profile_id), *knowledge); !saved) return saved;
  if (file.filename() == "knowledge.json") set_aside(file);
  return {};
}

/// One Spotify authorisation file stored in the profile `profile_id` (made, unowned, when missing)
/// with its tokens sealed; a file that cannot be read or does not parse is skipped without error.
/// Once stored, the file gives way to its ".bak" copy (mode 0600) without the two tokens.
Result<void> import_legacy_spotify_auth(Connection& conn, const fs::path& file, std::string_view profile_id) {
  const auto text = read_utf8_file(file);
  if (!text) return {};
  const auto auth = read_legacy_spotify_auth(*text);
  if (!auth) return {};

  // A failing look-up counts as "no row": the insert then says what is wrong.
  const bool exists = profile_row_exists(conn, profile_id).value_or(false);
  auto access = encrypt_token(auth->access_token);
  if (!access) return fail(std::move(access.error()));
  auto refresh = encrypt_token(auth->refresh_token);
  if (!refresh) return fail(std::move(refresh.error()));
  auto stored = exists ? conn.execute(update_auth_sql, profile_id, auth->client_id, *access, *refresh,
                                      auth->expires_at, auth->display_name, auth->avatar_url)
                       : conn.execute(insert_auth_sql, profile_id, auth->client_id, collections::now_millis(),
                                      auth->display_name, auth->avatar_url, *access, *refresh, auth->expires_at);
  if (!stored) return stored;
  set_aside_without_tokens(file, *text);
  return {};
}

}  // namespace

Result<bool> import_legacy_files(App& app, Connection& conn) {
  auto marker = meta_get(conn, disk_imported_marker);
  if (!marker) return fail(std::move(marker.error()));
  if (*marker && **marker == "1") return false;

  if (auto folder = app_data_folder(app)) {
    if (auto cache = import_legacy_genre_cache(conn, *folder); !cache) return fail(std::move(cache.error()));
  }
  if (auto folder = app_data_folder(app)) {
    if (auto knowledge = import_legacy_knowledge(conn, *folder / "knowledge.json", legacy_profile_id); !knowledge)
      return fail(std::move(knowledge.error()));
    if (auto auth = import_legacy_spotify_auth(conn, *folder / "spotify-auth.json", legacy_profile_id); !auth)
      return fail(std::move(auth.error()));
    if (auto knowledge = import_legacy_folder(conn, *folder / "knowledge", import_legacy_knowledge); !knowledge)
      return fail(std::move(knowledge.error()));
    if (auto auth = import_legacy_folder(conn, *folder / "spotify-auth", import_legacy_spotify_auth); !auth)
      return fail(std::move(auth.error()));
    if (auto active = get_active_spotify_profile_id(app))
      best_effort(conn.execute("UPDATE spotify_profiles SET is_active = CASE WHEN id = ?1 THEN 1 ELSE 0 END", *active),
                  "legacy import: active Spotify profile flag");
  }
  if (auto written = meta_set(conn, disk_imported_marker, "1"); !written) return fail(std::move(written.error()));
  return true;
}

namespace {

/// Seals every access and refresh token of `spotify_profiles` and `cloud_link` that does not carry
/// the sealed prefix yet. A NULL Spotify token is stored as the empty text; a NULL cloud token stays.
Result<void> seal_stored_tokens(Connection& conn) {
  for (const auto& table : token_tables) {
    if (auto sealed = seal_table(conn, table); !sealed) return sealed;
  }
  return {};
}

}  // namespace

Result<void> encrypt_tokens_at_rest(App& app, DbState& db) {
  return with_db(db, [&](Connection& conn) -> Result<void> {
    if (auto imported = import_legacy_files(app, conn); !imported) return fail(std::move(imported.error()));
    if (auto sealed = seal_stored_tokens(conn); !sealed) return sealed;
    auto healed = heal_spotify_profiles(conn);
    // Tokens just sealed may still sit in clear in the main file's old pages until the
    // write-ahead log is folded back; secure_delete zeroes them when that happens.
    best_effort(conn.exec_batch("PRAGMA wal_checkpoint(TRUNCATE);"), "token sealing: write-ahead log checkpoint");
    return healed;
  });
}

Result<void> encrypt_tokens_at_rest(App& app) {
  auto* db = app.state<DbState>();
  if (db == nullptr) return fail("start-up maintenance: no database");
  return encrypt_tokens_at_rest(app, *db);
}

}  // namespace tg
