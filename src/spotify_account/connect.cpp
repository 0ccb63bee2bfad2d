/*
 * Turns a client id and the active profile's stored tokens into a saved session. Connecting tries
 * a token refresh first and falls through to the browser when that is impossible or refused;
 * resuming can only refresh. Both start with the session guard and build the status last, once the
 * tokens are saved.
 */
#include "spotify_account/connect.hpp"

#include <algorithm>
#include <vector>

#include "core/text.hpp"
#include "dictionary/active_knowledge.hpp"
#include "genre/knowledge.hpp"
#include "spotify_api/browser_sign_in.hpp"
#include "spotify_api/tokens.hpp"
#include "spotify_api/web_api.hpp"

namespace tg {

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

Result<MeResponse> read_me(App& app, const std::string& access_token) {
  return spotify_api_get<MeResponse>(app, access_token, spotify_api_url(app, "/v1/me"));
}

// The dictionary of the profile active now (not whichever was loaded last), named.
Result<void> store_dictionary_name(App& app, const std::optional<std::string>& display_name) {
  // The load must precede the snapshot: the whole dictionary is written back with only its name
  // changed, so a stale one would overwrite the active profile's.
  load_active_knowledge(app);
  Knowledge knowledge = knowledge_snapshot(app);
  knowledge.displayName = display_name;
  return save_active_knowledge(app, knowledge);
}

}  // namespace

Result<std::string> checked_client_id(std::string_view client_id) {
  const std::string_view trimmed = trim_white_space(client_id);
  // Length is measured after trimming, so pasted spaces around a valid id do no harm.
  if (trimmed.size() < 16 || trimmed.size() > 64 || !std::ranges::all_of(trimmed, is_hex_digit))
    return fail(std::string(invalid_client_id_text));
  return std::string(trimmed);
}

std::optional<std::string> pick_avatar_url(const MeResponse& me) {
  if (!me.images) return std::nullopt;
  std::vector<SpotifyImage> images = *me.images;
  // Heights 64, absent and 300 sort as 300, 64, absent; if the 300 image has no address, the 64
  // one is taken.
  std::ranges::stable_sort(images, std::greater<>{}, [](const SpotifyImage& i) { return i.height.value_or(0); });
  for (const SpotifyImage& image : images)
    if (image.url && !image.url->empty()) return image.url;
  return std::nullopt;
}

Result<SpotifyStatus> spotify_connect(App& app, DbState& db, const std::string& client_id) {
  if (auto guard = require_spotify_session(app, db); !guard) return fail(std::move(guard.error()));
  auto id = checked_client_id(client_id);
  if (!id) return fail(std::move(id.error()));
  const SpotifyAuthJson stored = load_active_spotify_profile(app);

  // OAuth ties a refresh token to the client it was issued to, so one stored under another id is
  // not tried. A stored token without a client id is tried with the given one.
  if (!stored.refresh_token.empty() && (stored.client_id.empty() || stored.client_id == *id)) {
    SpotifyAuthJson copy = stored;
    copy.client_id = *id;
    auto refreshed = refresh_spotify_token(app, copy);
    // The accounts service being away is no reason to sign in again: the stored session stays.
    if (!refreshed && refreshed.error() == spotify_accounts_unreachable_text) return fail(std::move(refreshed.error()));
    // Any refresh error other than the unreachable one falls through to the browser sign-in below.
    if (refreshed) {
      SpotifyAuthJson auth = std::move(*refreshed);
      // The account is read only when the name is missing, and a failed read is tolerated because
      // the refreshed tokens already work.
      if (!auth.display_name) {
        if (auto me = read_me(app, auth.access_token)) {
          auth.display_name = me->display_name;
          auth.avatar_url = pick_avatar_url(*me);
        }
      }
      if (auto saved = save_auth_to_active_profile(app, auth); !saved) return fail(std::move(saved.error()));
      if (auth.display_name) best_effort(store_dictionary_name(app, auth.display_name), "dictionary name");
      return build_spotify_status(app);
    }
  }

  auto token = authorize_with_browser(app, *id, !stored.refresh_token.empty());
  if (!token) return fail(std::move(token.error()));
  // Checked before the token is sent in a request or stored in the profile.
  if (auto sane = check_token_sizes(*token); !sane) return fail(std::move(sane.error()));
  auto me = read_me(app, token->access_token);
  if (!me) return fail(std::move(me.error()));
  SpotifyAuthJson auth;
  auth.client_id = *id;
  auth.access_token = token->access_token;
  // Without a refresh token the field stays empty; a later connect then goes to the browser, and a
  // resume fails with the no-session text.
  auth.refresh_token = token->refresh_token.value_or("");
  auth.expires_at = token_expiry(token->expires_in, unix_now_secs());
  auth.display_name = me->display_name;
  auth.avatar_url = pick_avatar_url(*me);
  if (auto saved = save_auth_to_active_profile(app, auth); !saved) return fail(std::move(saved.error()));
  // Unlike on the refresh path, a failure here ends the call with an error, although the tokens
  // saved just above stay stored.
  if (auto named = store_dictionary_name(app, auth.display_name); !named) return fail(std::move(named.error()));
  return build_spotify_status(app);
}

Result<SpotifyStatus> spotify_resume_session(App& app, DbState& db) {
  if (auto guard = require_spotify_session(app, db); !guard) return fail(std::move(guard.error()));
  load_active_knowledge(app);
  SpotifyAuthJson auth = load_active_spotify_profile(app);
  if (auth.refresh_token.empty()) return fail(std::string(no_stored_session_text));
  // A stored access token that is still valid is kept as it is, without a refresh.
  if (auth.access_token.empty() || !access_token_valid(auth, unix_now_secs())) {
    auto refreshed = refresh_spotify_token(app, auth);
    if (!refreshed) return fail(std::move(refreshed.error()));
    auth = std::move(*refreshed);
  }
  if (auto saved = save_auth_to_active_profile(app, auth); !saved) return fail(std::move(saved.error()));
  return build_spotify_status(app);
}

}  // namespace tg
