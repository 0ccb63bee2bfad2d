/*
 * Loads, saves and judges the active profile's tokens. Loading may first choose a profile and make
 * it active, whereas saving works only on one that is already active. The remaining functions are
 * small rules on sizes, expiry and merging that the refresh applies to the service's answer before
 * storing the result.
 */
#include "spotify_api/tokens.hpp"

#include <algorithm>

#include "spotify_profiles/active_profile.hpp"
#include "db/connection.hpp"
#include "app/app.hpp"
#include "net/http_client.hpp"
#include "spotify_profiles/active_profile.hpp"

namespace tg {

Result<void> check_token_sizes(const TokenResponse& answer) {
  // A missing refresh token counts as length zero, so it passes.
  if (answer.access_token.size() > max_service_token_bytes ||
      answer.refresh_token.value_or(std::string()).size() > max_service_token_bytes)
    return fail(std::string(spotify_token_refused_text));
  return {};
}

std::string_view token_failure_text(const Response& answer) {
  // A transport error rules out a refusal whatever the status holds, so a lost connection never
  // reads as an expired session.
  const bool refused = !answer.error && (answer.status == 400 || answer.status == 401 || answer.status == 403);
  return refused ? spotify_session_expired_text : spotify_accounts_unreachable_text;
}

std::int64_t unix_now_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

SpotifyAuthJson load_active_spotify_profile(App& app) {
  std::optional<std::string> id = usable_active_spotify_profile_id(app);
  if (!id) {
    DbState* db = app.state<DbState>();
    if (db == nullptr) return {};
    auto picked = pick_active_spotify_profile(*db);
    if (!picked || picked->empty()) return {};
    set_active_spotify_profile_id(app, *picked);
    // The id is already active in memory, so failing to persist it does not stop the load.
    best_effort(persist_active_spotify_profile_id(app), "active Spotify profile marker");
    id = std::move(*picked);
  }
  // A load that yields nothing becomes the empty record, which ensure_spotify_token reports as no
  // linked account.
  return load_profile_tokens(app, *id).value_or(SpotifyAuthJson{});
}

Result<void> save_auth_to_active_profile(App& app, const SpotifyAuthJson& auth) {
  const auto id = usable_active_spotify_profile_id(app);
  if (!id) return fail(std::string(no_active_profile_to_link_text));
  return save_profile_tokens(app, *id, auth.client_id, auth.access_token, auth.refresh_token, auth.expires_at,
                             auth.display_name, auth.avatar_url);
}

bool access_token_valid(const SpotifyAuthJson& auth, std::int64_t now) { return now < auth.expires_at; }

std::int64_t token_expiry(std::uint64_t expires_in, std::int64_t now) {
  // The cap comes before the signed cast and the addition, keeping both in range. A lifetime of
  // 3600 expires at now + 3570; one of 20 expires at now, which access_token_valid already
  // rejects.
  const std::uint64_t lifetime = std::min(expires_in, max_token_lifetime_secs);
  return now + static_cast<std::int64_t>(lifetime > 30 ? lifetime - 30 : 0);
}

SpotifyAuthJson refreshed_auth(const SpotifyAuthJson& auth, const TokenResponse& answer, std::int64_t now) {
  SpotifyAuthJson next = auth;
  next.access_token = answer.access_token;
  // Copying an absent or empty value would erase the stored refresh token, so the old one stays.
  if (answer.refresh_token && !answer.refresh_token->empty()) next.refresh_token = *answer.refresh_token;
  next.expires_at = token_expiry(answer.expires_in, now);
  return next;
}

}  // namespace tg
