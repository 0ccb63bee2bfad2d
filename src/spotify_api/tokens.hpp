#pragma once
// The Spotify authorisation of the active profile: read from and written to its row (the
// tokens sealed there), checked for use, refreshed at the accounts service when it may not be
// used. Every call works on the profile active when it starts and keeps no copy between calls;
// no lock is held across the token request (two refreshes of one expired token both store,
// the last store wins).
//
// Token requests go through a client of their own, never the Web API's: connect limit 10 s,
// total 30 s, no redirect followed (a redirect would carry the refresh token elsewhere). Only
// a refusal of the refresh token is an expired session; a service that does not answer is told
// as such, and a failed refresh never changes what is stored.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "core/result.hpp"
#include "spotify_profiles/profiles.hpp"
#include "spotify_api/web_api_records.hpp"

namespace tg {

class App;
struct Response;

inline constexpr std::string_view no_active_profile_to_link_text =
    "Aucun profil Spotify actif — enregistre un profil avant de connecter.";
inline constexpr std::string_view no_linked_account_text = "Aucun compte Spotify lié.";
inline constexpr std::string_view spotify_session_expired_text = "Session Spotify expirée. Reconnecte-toi.";

/// The answer to a refresh the accounts service did not give (no answer, a redirect, 429, a
/// server error): the stored tokens are kept, since nothing says they stopped being good.
inline constexpr std::string_view spotify_accounts_unreachable_text =
    "Service Spotify injoignable pour le moment : ta connexion reste enregistrée, réessaie dans quelques minutes.";

/// What a token endpoint's answer outside 2xx means: a refusal of the grant (400, 401, 403,
/// with invalid_grant or not) is an expired session; every other status, and no answer at all,
/// is the service being away.
std::string_view token_failure_text(const Response& answer);

/// The answer to a token answer whose tokens are too long to be real: the stored ones stay.
inline constexpr std::string_view spotify_token_refused_text =
    "Spotify a renvoyé un jeton de connexion anormal : ta connexion reste telle quelle, réessaie plus tard.";

/// The token answer itself, or spotify_token_refused_text when a token is longer than any real one.
Result<void> check_token_sizes(const TokenResponse& answer);

/// The longest token lifetime believed (ten years): a larger `expires_in` would overflow the clock.
inline constexpr std::uint64_t max_token_lifetime_secs = 10ull * 365 * 24 * 3600;

/// Now in whole seconds since the Unix epoch; 0 for a clock set before the epoch.
std::int64_t unix_now_secs();

/// The active profile's stored authorisation; the empty record when there is nothing usable.
/// With no usable active id it resumes the best stored profile, making it active (persisted).
SpotifyAuthJson load_active_spotify_profile(App& app);

/// Stores `auth` in the active profile's row (display name and avatar only when present). Never
/// picks a profile itself: without an active id other than "legacy" it stores nothing.
Result<void> save_auth_to_active_profile(App& app, const SpotifyAuthJson& auth);

/// Whether the access token may still be used at `now`: strictly before `expires_at`.
bool access_token_valid(const SpotifyAuthJson& auth, std::int64_t now);

/// now + (expires_in − 30), the subtraction stopping at 0 and expires_in first capped to ten years.
std::int64_t token_expiry(std::uint64_t expires_in, std::int64_t now);

/// The record a refresh answer gives: the new access token, the new refresh token only when
/// one came that is not empty (an empty one would unlink the account at the next expiry), the
/// rest kept from `auth`.
SpotifyAuthJson refreshed_auth(const SpotifyAuthJson& auth, const TokenResponse& answer, std::int64_t now);

/// A new record from the refresh token of `auth`; stores nothing. Asks the network. Fails with
/// the expired-session text only when the service refused the refresh token.
Result<SpotifyAuthJson> refresh_spotify_token(App& app, const SpotifyAuthJson& auth);

/// The active profile's record with an access token fit for a Web API call, refreshed (and
/// stored) when it is missing or expired. Asks the network only then.
Result<SpotifyAuthJson> ensure_spotify_token(App& app);

}  // namespace tg
