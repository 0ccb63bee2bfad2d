/*
 * Runs one cloud sync of a user's artist dictionary. After the session and lock checks it gets a
 * usable token, uploads the dictionary as the mirror, asks the pool for genres of artists without
 * a parent, and merges the answers into the active dictionary. A merge that filled something
 * triggers a second upload, and the sync time is stamped last. The first failing step ends the
 * run, but tokens and genres already stored stay stored.
 */
#include "cloud/knowledge_sync.hpp"

#include <algorithm>
#include <utility>

#include "accounts/session_gate.hpp"
#include "app/app.hpp"
#include "cloud/cloud_link.hpp"
#include "core/text.hpp"
#include "db/connection.hpp"
#include "dictionary/active_knowledge.hpp"
#include "dictionary/dictionary_turn.hpp"
#include "genre/genre_tree.hpp"
#include "spotify_profiles/active_profile.hpp"
#include "spotify_profiles/profiles.hpp"

namespace tg {

namespace {

Result<DbState*> database(App& app) {
  DbState* db = app.state<DbState>();
  if (db == nullptr) return fail(std::string(db_locked_text));
  return db;
}

/// The profile the dictionary belongs to: the usable active one, else the best stored one.
Result<std::string> sync_profile(App& app, DbState& db) {
  // A failed pick and an empty one end alike, in no_spotify_profile_text; the database's own error
  // is not passed on.
  if (auto active = usable_active_spotify_profile_id(app)) return *active;
  if (auto picked = pick_active_spotify_profile(db); picked && !picked->empty()) return *picked;
  return fail(std::string(no_spotify_profile_text));
}

/// A usable access token: the stored one, or a refreshed one stored for the user.
Result<std::string> usable_access_token(App& app, DbState& db, const std::string& user_id,
                                        const CloudCredentials& credentials) {
  if (!cloud_token_needs_refresh(credentials, cloud_service(app).now_millis())) return credentials.access_token;
  if (credentials.refresh_token.empty()) return fail(std::string(cloud_session_expired_text));
  auto tokens = refresh_cloud_tokens(app, credentials.api_base, credentials.refresh_token);
  if (!tokens) return fail(std::move(tokens.error()));
  // Stored before use: update_cloud_tokens checks the session and the lock again, so a user who
  // signed out during the request ends the sync here.
  if (auto stored = update_cloud_tokens(app, db, user_id, tokens->accessToken, tokens->refreshToken, tokens->expiresAt);
      !stored)
    return fail(std::move(stored.error()));
  return std::move(tokens->accessToken);
}

/// Every pool entry of the artists the snapshot leaves without a parent, chunk after chunk.
Result<std::vector<PoolEntry>> query_pool(App& app, const CloudCredentials& credentials, const std::string& token,
                                          const Knowledge& snapshot) {
  std::vector<PoolEntry> entries;
  // 3200 keys take at least three queries, as a chunk holds at most 1500. One failed query
  // discards the entries gathered so far.
  for (const std::vector<std::string>& keys : pool_key_chunks(snapshot)) {
    auto answered = query_knowledge_pool(app, credentials.api_base, token, keys);
    if (!answered) return fail(std::move(answered.error()));
    std::move(answered->begin(), answered->end(), std::back_inserter(entries));
  }
  return entries;
}

}  // namespace

bool cloud_token_needs_refresh(const CloudCredentials& credentials, std::int64_t now_ms) {
  if (credentials.access_token.empty()) return true;
  // The margin is inclusive: an expiry of exactly now plus the margin already asks for a refresh.
  // Without a stored expiry, a non-empty token counts as usable.
  return credentials.expires_at && *credentials.expires_at <= now_ms + cloud_refresh_margin_ms;
}

bool acceptable_pool_genre(std::string_view parent, std::string_view sub) {
  if (parent.size() > max_pool_genre_bytes || sub.size() > max_pool_genre_bytes) return false;
  for (const GenreParent& known : genre_parents()) {
    if (known.name != parent) continue;
    // The parent must match the tree exactly, while a sub repeating it may differ in ASCII case:
    // "Rock" with "rock" passes. Any other sub must equal a listed one to the letter.
    if (sub.empty() || ascii_iequals(sub, parent)) return true;
    return std::ranges::find(known.sub_genres, sub) != known.sub_genres.end();
  }
  return false;
}

Result<std::uint32_t> merge_pool_entries(App& app, const std::vector<PoolEntry>& entries) {
  if (entries.empty()) return 0u;
  if (auto loaded = load_active_knowledge_checked(app); !loaded) return fail(std::move(loaded.error()));
  // Merges into the dictionary as it is now, not into the snapshot uploaded before the queries.
  Knowledge knowledge = knowledge_snapshot(app);
  std::uint32_t filled = 0;
  for (const PoolEntry& entry : entries) {
    const std::string_view parent = trim_white_space(entry.parent);
    const std::string_view sub = trim_white_space(entry.sub);
    if (parent.empty() || !acceptable_pool_genre(parent, sub)) continue;
    // The pool never adds artists, and never replaces a genre (a parent of spaces counts as one).
    auto it = knowledge.artists.find(entry.artistKey);
    // With several entries for one artist the first accepted one wins, since it sets the parent
    // that stops the later ones here.
    if (it == knowledge.artists.end() || !it->second.parent.empty()) continue;
    it->second.parent = std::string(parent);
    // A parent alone serves as its own sub: "Jazz" with an empty sub is stored as "Jazz" / "Jazz".
    it->second.sub = std::string(sub.empty() ? parent : sub);
    ++filled;
  }
  if (filled > 0) {
    if (auto saved = save_active_knowledge(app, knowledge); !saved) return fail(std::move(saved.error()));
  }
  return filled;
}

Result<CloudSyncResult> sync_cloud_knowledge(App& app, const std::string& user_id) {
  auto db_state = database(app);
  if (!db_state) return fail(std::move(db_state.error()));
  DbState& db = **db_state;
  if (auto guard = require_session_user(db, user_id); !guard) return fail(std::move(guard.error()));
  if (auto guard = require_unlocked_profile(app, user_id); !guard) return fail(std::move(guard.error()));

  auto read = cloud_sync_credentials(db, user_id);
  if (!read) return fail(std::move(read.error()));
  if (!*read) return fail(std::string(cloud_not_linked_text));
  // Refers into `read`, which must therefore outlive the last upload.
  const CloudCredentials& credentials = **read;
  auto token = usable_access_token(app, db, user_id, credentials);
  if (!token) return fail(std::move(token.error()));

  if (auto loaded = load_active_knowledge_checked(app); !loaded) return fail(std::move(loaded.error()));
  // The first upload and the pool query share this snapshot, so the keys asked for come from the
  // dictionary just mirrored.
  const Knowledge snapshot = knowledge_snapshot(app);
  auto profile = sync_profile(app, db);
  if (!profile) return fail(std::move(profile.error()));

  CloudSyncResult result;
  result.profileId = std::move(*profile);
  auto pushed = push_knowledge_mirror(app, credentials.api_base, *token, result.profileId, snapshot);
  if (!pushed) return fail(std::move(pushed.error()));
  result.pushed = *pushed;

  auto entries = query_pool(app, credentials, *token, snapshot);
  if (!entries) return fail(std::move(entries.error()));
  auto filled = merge_pool_entries(app, *entries);
  if (!filled) return fail(std::move(filled.error()));
  result.filled = *filled;
  // The first mirror lacks the genres just filled, hence a new snapshot. `pushed` keeps the first
  // upload's count.
  if (result.filled > 0) {
    auto again = push_knowledge_mirror(app, credentials.api_base, *token, result.profileId, knowledge_snapshot(app));
    if (!again) return fail(std::move(again.error()));
  }

  // Fails when the link was removed during the sync, as no row is left to stamp.
  auto stamped = mark_cloud_synced(app, db, user_id);
  if (!stamped) return fail(std::move(stamped.error()));
  result.lastSyncAt = *stamped;
  return result;
}

Result<CloudSyncResult> knowledge_cloud_sync(App& app, const std::string& user_id) {
  // Named so that it lives until the sync has returned; an unnamed result would be destroyed at
  // once.
  const auto turn = take_dictionary_turn(app);
  return sync_cloud_knowledge(app, user_id);
}

void auto_cloud_sync(App& app) {
  DbState* db = app.state<DbState>();
  if (db == nullptr) return;
  auto user = current_session_user(*db);
  if (!user || !*user) return;
  // Must precede the credentials read, which runs no guard of its own.
  if (!require_session_user(*db, **user)) return;
  auto credentials = cloud_sync_credentials(*db, **user);
  // Having no link is normal here, so it ends quietly instead of reaching best_effort as an error.
  // The sync reads the credentials again itself.
  if (!credentials || !*credentials) return;
  best_effort(sync_cloud_knowledge(app, **user), "automatic cloud sync");
}

}  // namespace tg
