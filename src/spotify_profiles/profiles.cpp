/*
 * Stores Spotify profiles as rows of `spotify_profiles` and keeps the active id in memory in step
 * with them. Two paths write a row: db_upsert_spotify_profile sets the descriptive columns and
 * leaves the tokens, while save_profile_tokens sets the tokens, client id and expiry and leaves
 * owner, name and counts of an existing row. Tokens are sealed before they enter the table and
 * opened in load_profile_tokens, so SQL sees sealed text. The writing commands finish their
 * database work first, then update the slot where needed, then emit the change; a failed write
 * returns before either.
 */
#include "spotify_profiles/profiles.hpp"

#include "accounts/session_gate.hpp"
#include "app/app.hpp"
#include "core/diag.hpp"
#include "core/text.hpp"
#include "db/strict_row.hpp"
#include "genre/knowledge.hpp"
#include "security/secret_box.hpp"
#include "spotify_profiles/active_profile.hpp"

namespace tg {

using collections::StrictRow;

namespace {

constexpr std::string_view no_rows_text = "Query returned no rows";

// The column order is the index order of map_spotify_profile_row, 0 for id up to 12 for is_active,
// so the two change together. Rows with an empty user_id, such as those made by
// insert_token_profile_sql, are listed for whichever user asks.
constexpr std::string_view list_profiles_sql =
    "SELECT id, user_id, name, client_id, created_at, last_used_at, display_name, avatar_url, last_synced_at, "
    "liked_count, artist_count, group_count, is_active FROM spotify_profiles "
    "WHERE user_id = ?1 OR user_id = '' ORDER BY last_used_at DESC";

// The token columns are never named here: a page save keeps the stored tokens.
constexpr std::string_view upsert_profile_sql =
    "INSERT INTO spotify_profiles (id, user_id, name, client_id, created_at, last_used_at, display_name, "
    "avatar_url, last_synced_at, liked_count, artist_count, group_count, is_active) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
    "ON CONFLICT(id) DO UPDATE SET user_id = excluded.user_id, name = excluded.name, "
    "client_id = excluded.client_id, last_used_at = excluded.last_used_at, display_name = excluded.display_name, "
    "avatar_url = excluded.avatar_url, last_synced_at = excluded.last_synced_at, "
    "liked_count = excluded.liked_count, artist_count = excluded.artist_count, "
    "group_count = excluded.group_count, is_active = excluded.is_active";

// The profile row, its stored dictionary and its import snapshots of every user.
constexpr std::string_view delete_profile_sql[] = {
    "DELETE FROM spotify_profiles WHERE id = ?1",
    "DELETE FROM knowledge_meta WHERE profile_id = ?1",
    "DELETE FROM knowledge_artists WHERE profile_id = ?1",
    "DELETE FROM spotify_imports WHERE profile_id = ?1",
};

// One statement both sets and clears the flag. With ?1 = "p2" and ?2 = "u1", the rows of u1 and
// those without a user get 0, and p2 gets 1 even when it belongs to another user.
constexpr std::string_view set_active_profile_sql =
    "UPDATE spotify_profiles SET is_active = CASE WHEN id = ?1 THEN 1 ELSE 0 END "
    "WHERE user_id = ?2 OR user_id = '' OR id = ?1";

// Active first, then a refresh token, then the most likes, then the most recently used.
constexpr std::string_view pick_profile_sql =
    "SELECT id FROM spotify_profiles "
    "WHERE id != 'legacy' AND ((refresh_token IS NOT NULL AND length(refresh_token) > 0) "
    "OR (access_token IS NOT NULL AND length(access_token) > 0) OR liked_count > 0) "
    "ORDER BY CASE WHEN is_active = 1 THEN 0 ELSE 1 END, "
    "CASE WHEN refresh_token IS NOT NULL AND length(refresh_token) > 0 THEN 0 ELSE 1 END, "
    "liked_count DESC, last_used_at DESC LIMIT 1";

// The lengths are those of the stored, sealed text: 8 characters count as no token, 9 as one. A
// NULL column fails its half of the test, so two NULLs give 0.
constexpr std::string_view has_tokens_sql =
    "SELECT CASE WHEN (refresh_token IS NOT NULL AND length(refresh_token) > 8) "
    "OR (access_token IS NOT NULL AND length(access_token) > 8) THEN 1 ELSE 0 END "
    "FROM spotify_profiles WHERE id = ?1";

// read_stored_auth reads these columns by position, 0 to 5; a column added in the middle shifts
// the indexes there.
constexpr std::string_view read_tokens_sql =
    "SELECT client_id, access_token, refresh_token, expires_at, display_name, avatar_url "
    "FROM spotify_profiles WHERE id = ?1";

// A null display name or avatar keeps the stored one through COALESCE, so a token refresh without
// profile details does not erase them. Client id, both tokens and expiry are overwritten whatever
// they hold.
constexpr std::string_view update_tokens_sql =
    "UPDATE spotify_profiles SET client_id = ?2, access_token = ?3, refresh_token = ?4, expires_at = ?5, "
    "display_name = COALESCE(?6, display_name), avatar_url = COALESCE(?7, avatar_url) WHERE id = ?1";

// ?3 fills both created_at and last_used_at. The row starts without an owner and marked active;
// the counts are not named and take the table's defaults.
constexpr std::string_view insert_token_profile_sql =
    "INSERT INTO spotify_profiles (id, user_id, name, client_id, created_at, last_used_at, display_name, "
    "avatar_url, access_token, refresh_token, expires_at, is_active) "
    "VALUES (?1, '', 'Spotify', ?2, ?3, ?3, ?4, ?5, ?6, ?7, ?8, 1)";

// Reads one row of list_profiles_sql. The first column that cannot be read as its expected type
// fails the row, and that column's error is passed on.
Result<DbSpotifyProfile> map_spotify_profile_row(const StrictRow& row) {
  DbSpotifyProfile profile;
  // The position in this array is the column index, so its order must follow the SELECT list.
  std::string* texts[] = {&profile.id, &profile.user_id, &profile.name, &profile.client_id};
  for (int i = 0; i < 4; ++i) {
    auto text = row.text(i);
    if (!text) return fail(text.error());
    *texts[i] = std::move(*text);
  }
  auto created = row.integer(4);
  if (!created) return fail(created.error());
  auto last_used = row.integer(5);
  if (!last_used) return fail(last_used.error());
  auto display_name = row.optional_text(6);
  if (!display_name) return fail(display_name.error());
  auto avatar_url = row.optional_text(7);
  if (!avatar_url) return fail(avatar_url.error());
  auto last_synced = row.optional_integer(8);
  if (!last_synced) return fail(last_synced.error());
  std::int64_t* counts[] = {&profile.liked_count, &profile.artist_count, &profile.group_count};
  for (int i = 0; i < 3; ++i) {
    // The counts sit in columns 9, 10 and 11, after the optional last_synced_at in column 8.
    auto count = row.integer(9 + i);
    if (!count) return fail(count.error());
    *counts[i] = *count;
  }
  auto active = row.flag(12);
  if (!active) return fail(active.error());
  profile.created_at = *created;
  profile.last_used_at = *last_used;
  profile.display_name = std::move(*display_name);
  profile.avatar_url = std::move(*avatar_url);
  profile.last_synced_at = *last_synced;
  profile.is_active = *active;
  return profile;
}

/// Holds the id in memory and mirrors it to `meta`; a failed mirror changes nothing for the caller.
void hold_active_profile(App& app, std::optional<std::string_view> id) {
  // Must come before the mirror, which takes no id and writes what the slot holds. `meta`
  // therefore receives the cleaned id, or the empty text for none.
  set_active_spotify_profile_id(app, id);
  best_effort(persist_active_spotify_profile_id(app), "active Spotify profile marker");
}

// Maps a row of read_tokens_sql. The two tokens are still sealed in the result;
// load_profile_tokens replaces them with the opened text.
Result<SpotifyAuthJson> read_stored_auth(const StrictRow& row) {
  SpotifyAuthJson auth;
  auto client_id = row.text(0);
  auto access = row.optional_text(1);
  auto refresh = row.optional_text(2);
  auto expires = row.optional_integer(3);
  auto display_name = row.optional_text(4);
  auto avatar_url = row.optional_text(5);
  if (!client_id) return fail(client_id.error());
  if (!access) return fail(access.error());
  if (!refresh) return fail(refresh.error());
  if (!expires) return fail(expires.error());
  if (!display_name) return fail(display_name.error());
  if (!avatar_url) return fail(avatar_url.error());
  auth.client_id = std::move(*client_id);
  // NULL tokens become empty text and a NULL expiry becomes 0, so a profile saved without tokens
  // still reads as a valid record.
  auth.access_token = access->value_or("");
  auth.refresh_token = refresh->value_or("");
  auth.expires_at = expires->value_or(0);
  auth.display_name = std::move(*display_name);
  auth.avatar_url = std::move(*avatar_url);
  return auth;
}

/// Opens one stored token; the failure line names the column and the profile, never the token.
std::optional<std::string> open_token(const std::string& stored, std::string_view column,
                                      const std::string& profile_id) {
  auto opened = decrypt_token(stored);
  if (opened) return std::move(*opened);
  // A token that cannot be opened gives none, which the caller tells apart from one that opened as
  // empty text.
  diag("decrypt " + std::string(column) + " (" + profile_id + "): " + opened.error());
  return std::nullopt;
}

// Expects tokens that are already sealed, since it writes them as given. The lookup and the write
// share one with_db call and thus one connection.
Result<void> store_spotify_tokens(DbState& db, const std::string& profile_id, const std::string& client_id,
                                  const std::string& sealed_access, const std::string& sealed_refresh,
                                  std::int64_t expires_at, const std::optional<std::string>& display_name,
                                  const std::optional<std::string>& avatar_url) {
  return with_db(db, [&](Connection& conn) -> Result<void> {
    // A failed lookup counts as a missing row: the insert then reports what is wrong.
    const bool exists = collections::query_one(
                            conn, "SELECT 1 FROM spotify_profiles WHERE id = ?1",
                            [](const StrictRow&) -> Result<bool> { return true; }, profile_id)
                            .value_or(false);
    // An existing row keeps its owner, name, counts and active flag; only the insert below sets
    // owner, name and flag.
    if (exists)
      return conn.execute(update_tokens_sql, profile_id, client_id, sealed_access, sealed_refresh,
                                  expires_at, display_name, avatar_url);
    return conn.execute(insert_token_profile_sql, profile_id, client_id, collections::now_millis(),
                                display_name, avatar_url, sealed_access, sealed_refresh, expires_at);
  });
}

}  // namespace

Result<std::vector<DbSpotifyProfile>> db_list_spotify_profiles(DbState& db, const std::string& user_id) {
  return with_db(db, [&](Connection& conn) {
    return collections::list_rows<DbSpotifyProfile>(conn, list_profiles_sql, user_id, map_spotify_profile_row);
  });
}

// Inserts the row or, when the id exists, updates it. An update leaves created_at as stored,
// because the conflict clause does not name it: a row created at 100 and saved again with 200
// keeps 100.
Result<void> upsert_spotify_profile_row(Connection& conn, const DbSpotifyProfile& profile) {
  return conn.execute(upsert_profile_sql, profile.id, profile.user_id, profile.name, profile.client_id,
                      profile.created_at, profile.last_used_at, profile.display_name, profile.avatar_url,
                      profile.last_synced_at, profile.liked_count, profile.artist_count, profile.group_count,
                      collections::flag_value(profile.is_active));
}

Result<DbSpotifyProfile> db_upsert_spotify_profile(App& app, DbState& db, const DbSpotifyProfile& profile) {
  auto saved = with_db(db, [&](Connection& conn) {
    return in_transaction(conn, [&]() -> Result<void> {
    // Clearing the other flags and saving this row form one transaction. If the save fails, the
    // previously active profile keeps its flag instead of the user being left with none.
    if (profile.is_active) {
      auto cleared =
          conn.execute("UPDATE spotify_profiles SET is_active = 0 WHERE user_id = ?1 OR user_id = ''", profile.user_id);
      if (!cleared) return cleared;
    }
    return upsert_spotify_profile_row(conn, profile);
    });
  });
  if (!saved) return fail(std::move(saved.error()));
  // Runs after the transaction has succeeded, so the slot does not point to a profile whose save
  // failed.
  if (profile.is_active) hold_active_profile(app, profile.id);
  emit_db_changed(app, "spotify_profiles", "upsert", profile.id);
  return profile;
}

Result<void> db_delete_spotify_profile(App& app, DbState& db, const std::string& profile_id) {
  // One transaction: a failure part-way never leaves a dictionary or snapshots without their profile.
  auto deleted = with_db(db, [&](Connection& conn) {
    return in_transaction(conn, [&]() -> Result<void> {
      for (std::string_view sql : delete_profile_sql) {
        if (auto ran = conn.execute(sql, profile_id); !ran) return ran;
      }
      return {};
    });
  });
  if (!deleted) return deleted;
  // Empties the slot just when it held the deleted profile; deleting another one leaves the active
  // id alone. The mirror then stores the empty text in `meta`.
  if (auto held = get_active_spotify_profile_id(app); held && *held == profile_id) hold_active_profile(app, std::nullopt);
  emit_db_changed(app, "spotify_profiles", "delete", profile_id);
  return {};
}

Result<void> db_set_active_spotify_profile(App& app, DbState& db, const std::string& user_id,
                                           const std::string& profile_id) {
  auto updated = with_db(db, [&](Connection& conn) {
    return conn.execute(set_active_profile_sql, profile_id, user_id);
  });
  if (!updated) return updated;
  // The slot has to hold the new id before the dictionary is loaded, as load_active_knowledge is
  // given no id.
  hold_active_profile(app, profile_id);
  // The dictionary in memory follows the profile, so no later save writes the previous one here.
  load_active_knowledge(app);
  emit_db_changed(app, "spotify_profiles", "activate", profile_id);
  return {};
}

// The active flag orders the candidates but does not make a profile one. An active profile with no
// tokens and 0 likes is passed over, while an active one with 5 likes and no tokens comes before
// an inactive one with a refresh token.
Result<std::string> pick_active_spotify_profile(DbState& db) {
  return with_db(db, [&](Connection& conn) {
    return collections::query_one(conn, pick_profile_sql, [](const StrictRow& row) { return row.text(0); });
  });
}

// Judges by stored length without opening anything, so true does not promise that
// load_profile_tokens can return the tokens.
Result<bool> profile_has_tokens(DbState& db, const std::string& profile_id) {
  return with_db(db, [&](Connection& conn) {
    return collections::query_one(
        conn, has_tokens_sql,
        [](const StrictRow& row) -> Result<bool> {
          auto value = row.integer(0);
          if (!value) return fail(value.error());
          return *value > 0;
        },
        profile_id);
  });
}

// A missing DbState, a failed lookup and a blank client id all give none; the caller cannot tell
// them apart.
std::optional<std::string> read_profile_client_id(App& app, const std::string& profile_id) {
  DbState* db = app.state<DbState>();
  if (db == nullptr) return std::nullopt;
  auto client_id = with_db(*db, [&](Connection& conn) {
    return collections::query_one(conn, "SELECT client_id FROM spotify_profiles WHERE id = ?1",
                                  [](const StrictRow& row) { return row.text(0); }, profile_id);
  });
  if (!client_id) return std::nullopt;
  const std::string_view trimmed = trim_white_space(*client_id);
  if (trimmed.empty()) return std::nullopt;
  // `trimmed` points into the local client_id, so the text is copied before that goes out of
  // scope.
  return std::string(trimmed);
}

// Both tokens must open: one that fails gives none for the whole profile, even if the other is
// readable.
std::optional<SpotifyAuthJson> load_profile_tokens(App& app, const std::string& profile_id) {
  DbState* db = app.state<DbState>();
  if (db == nullptr) return std::nullopt;
  auto stored = with_db(*db, [&](Connection& conn) {
    return collections::query_one(conn, read_tokens_sql, read_stored_auth, profile_id);
  });
  if (!stored) return std::nullopt;
  auto access = open_token(stored->access_token, "access_token", profile_id);
  if (!access) return std::nullopt;
  auto refresh = open_token(stored->refresh_token, "refresh_token", profile_id);
  if (!refresh) return std::nullopt;
  // One empty token is accepted, for instance an access token without a refresh token. With both
  // empty there is nothing to sign in with, and the profile counts as having no tokens.
  if (access->empty() && refresh->empty()) return std::nullopt;
  stored->access_token = std::move(*access);
  stored->refresh_token = std::move(*refresh);
  return std::move(*stored);
}

// Seals both tokens before touching the database, so a failure to seal either one leaves the
// stored pair as it was. Both are then written by one statement, which keeps a new access token
// from being paired with an old refresh token.
Result<void> save_profile_tokens(App& app, const std::string& profile_id, const std::string& client_id,
                                 const std::string& access_token, const std::string& refresh_token,
                                 std::int64_t expires_at, const std::optional<std::string>& display_name,
                                 const std::optional<std::string>& avatar_url) {
  auto sealed_access = encrypt_token(access_token);
  if (!sealed_access) return fail(std::move(sealed_access.error()));
  auto sealed_refresh = encrypt_token(refresh_token);
  if (!sealed_refresh) return fail(std::move(sealed_refresh.error()));
  DbState* db = app.state<DbState>();
  if (db == nullptr) return fail("Base de données indisponible.");
  auto stored = store_spotify_tokens(*db, profile_id, client_id, *sealed_access, *sealed_refresh, expires_at,
                                     display_name, avatar_url);
  if (!stored) return stored;
  emit_db_changed(app, "spotify_profiles", "auth", profile_id);
  return {};
}

}  // namespace tg
