#pragma once
// The Spotify profiles of the local users, with the profile's sealed tokens in the same row. Tokens
// are sealed before they are stored and opened only here; no reply to the page carries them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/records/spotify.hpp"

namespace tg {

class App;
class Connection;
class DbState;

/// A profile's stored authorisation with its tokens opened (in memory only).
struct SpotifyAuthJson {
  std::string client_id;
  std::string access_token;
  std::string refresh_token;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  std::int64_t expires_at = 0;  // seconds since the Unix epoch
};

/// Body of `db_list_spotify_profiles`: the user's and the unowned profiles, most recently used first.
Result<std::vector<DbSpotifyProfile>> db_list_spotify_profiles(DbState& db, const std::string& user_id);

/// Body of `db_upsert_spotify_profile`: answers the profile as sent; the stored tokens stay.
/// Inserts or updates one profile row (never its tokens); the caller holds the lock.
Result<void> upsert_spotify_profile_row(Connection& conn, const DbSpotifyProfile& profile);

Result<DbSpotifyProfile> db_upsert_spotify_profile(App& app, DbState& db, const DbSpotifyProfile& profile);

/// Body of `db_delete_spotify_profile`: the profile with its stored dictionary and import snapshots.
Result<void> db_delete_spotify_profile(App& app, DbState& db, const std::string& profile_id);

/// Body of `db_set_active_spotify_profile`.
Result<void> db_set_active_spotify_profile(App& app, DbState& db, const std::string& user_id,
                                           const std::string& profile_id);

/// The stored profile to resume when none is active ("legacy" never): an error when none qualifies.
Result<std::string> pick_active_spotify_profile(DbState& db);

/// Whether the profile's row holds a non-empty stored token; an error when the row is missing.
Result<bool> profile_has_tokens(DbState& db, const std::string& profile_id);

/// The profile's client id without surrounding white space; none when empty, missing or unreadable.
std::optional<std::string> read_profile_client_id(App& app, const std::string& profile_id);

/// The profile's tokens opened; none when there are none, or one cannot be opened.
std::optional<SpotifyAuthJson> load_profile_tokens(App& app, const std::string& profile_id);

/// Seals and stores the profile's tokens (creating an unowned active profile "Spotify" when the id has
/// no row) and announces it.
Result<void> save_profile_tokens(App& app, const std::string& profile_id, const std::string& client_id,
                                 const std::string& access_token, const std::string& refresh_token,
                                 std::int64_t expires_at, const std::optional<std::string>& display_name,
                                 const std::optional<std::string>& avatar_url);

}  // namespace tg
