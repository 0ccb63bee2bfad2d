// The two token operations that ask the accounts service.

#include "spotify_api/tokens.hpp"
#include "spotify_api/web_api.hpp"

namespace tg {

Result<SpotifyAuthJson> refresh_spotify_token(App& app, const SpotifyAuthJson& auth) {
  if (auth.refresh_token.empty()) return fail(std::string(spotify_session_expired_text));
  const Response answer = send_token_request(
      app, {{"client_id", auth.client_id}, {"grant_type", "refresh_token"}, {"refresh_token", auth.refresh_token}});
  // Redirects are not followed for token requests, so a 3xx answer also ends here and is reported
  // as the service being away.
  if (answer.error || answer.status < 200 || answer.status > 299) return fail(std::string(token_failure_text(answer)));
  auto token = decode_spotify_answer<TokenResponse>(answer.body);
  if (!token) return fail(std::string(decode_body_error_text));
  if (auto sane = check_token_sizes(*token); !sane) return fail(std::move(sane.error()));
  return refreshed_auth(auth, *token, unix_now_secs());
}

Result<SpotifyAuthJson> ensure_spotify_token(App& app) {
  const SpotifyAuthJson stored = load_active_spotify_profile(app);
  if (stored.access_token.empty() && stored.refresh_token.empty()) return fail(std::string(no_linked_account_text));
  // A record holding only a refresh token goes straight to the refresh. An expired access token
  // without a refresh token does too, and fails there as an expired session before anything is
  // sent.
  if (!stored.access_token.empty() && access_token_valid(stored, unix_now_secs())) return stored;
  auto refreshed = refresh_spotify_token(app, stored);
  if (!refreshed) return refreshed;
  // Stored before it is handed out, since the answer may carry a replacement refresh token; a
  // failed save fails the whole call.
  if (auto saved = save_auth_to_active_profile(app, *refreshed); !saved) return fail(std::move(saved.error()));
  return refreshed;
}

}  // namespace tg
