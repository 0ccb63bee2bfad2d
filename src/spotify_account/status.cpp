/*
 * Joins what is stored for the active Spotify profile with a summary of the artist dictionary into
 * one status. Both builders run the same loading sequence and differ only in the summary they add
 * at the end. Disconnecting passes the session check, overwrites the stored record, then builds
 * the status afresh, so the answer is read back after the write.
 */
#include "spotify_account/status.hpp"

#include "dictionary/active_knowledge.hpp"
#include "spotify_profiles/profiles.hpp"
#include "db/connection.hpp"
#include "app/app.hpp"
#include "accounts/session_gate.hpp"
#include "spotify_profiles/active_profile.hpp"
#include "spotify_api/tokens.hpp"

namespace tg {

namespace {

// Steps 1 to 4 of both builders; the caller adds the summary.
SpotifyStatus status_without_summary(App& app) {
  load_active_knowledge(app);
  const SpotifyAuthJson auth = load_active_spotify_profile(app);
  SpotifyStatus status;
  // Asked only after the load above, which may itself make a profile active; an id taken earlier
  // could be absent or out of date.
  const auto id = get_active_spotify_profile_id(app);
  if (id) {
    DbState* db = app.state<DbState>();
    status.hasStoredAuth = db != nullptr && profile_has_tokens(*db, *id).value_or(false);
  }
  // The loaded record wins; the profile's own client id is read only when the record has none.
  if (!auth.client_id.empty()) status.clientId = auth.client_id;
  else if (id) status.clientId = read_profile_client_id(app, *id);
  status.connected = !auth.access_token.empty() || !auth.refresh_token.empty();
  status.avatarUrl = auth.avatar_url;
  return status;
}

}  // namespace

SpotifyStatus build_spotify_status(App& app) {
  SpotifyStatus status = status_without_summary(app);
  status.knowledge = build_knowledge_summary(app, false);
  return status;
}

SpotifyStatus build_spotify_status_summary(App& app) {
  SpotifyStatus status = status_without_summary(app);
  status.knowledge = knowledge_counts(knowledge_snapshot(app));
  return status;
}

SpotifyStatus spotify_status(App& app) { return build_spotify_status(app); }

SpotifyStatus spotify_status_summary(App& app) { return build_spotify_status_summary(app); }

// The lookup can fail, find a user or find none: a failure is passed on, and only a found user has
// to pass the unlock check.
Result<void> require_spotify_session(App& app, DbState& db) {
  auto user = current_session_user(db);
  if (!user) return fail(std::move(user.error()));
  if (*user) return require_unlocked_profile(app, **user);
  return {};
}

Result<SpotifyStatus> spotify_disconnect(App& app, DbState& db) {
  if (auto guard = require_spotify_session(app, db); !guard) return fail(std::move(guard.error()));
  // Without an active profile there is nothing to clear; a clear that fails must not read as
  // a disconnection, or the tokens would stay usable behind a "disconnected" status.
  if (usable_active_spotify_profile_id(app)) {
    if (auto cleared = save_auth_to_active_profile(app, SpotifyAuthJson{}); !cleared)
      return fail(std::move(cleared.error()));
  }
  return build_spotify_status(app);
}

}  // namespace tg
