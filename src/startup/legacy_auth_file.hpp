#pragma once
// The sign-in file of the single-profile era ("spotify-auth.json", and each file of the folder
// "spotify-auth"), read once at start: the authorisation it holds, and the copy of it that is
// kept once its tokens live sealed in the database.

#include <optional>
#include <string>
#include <string_view>

#include "spotify_profiles/profiles.hpp"

namespace tg {

/// The authorisation a file's text holds; only the object form is read (its copy must be able
/// to leave the tokens out), none when it does not parse as one.
std::optional<SpotifyAuthJson> read_legacy_spotify_auth(std::string_view text);

/// The file's text without "accessToken" and "refreshToken", for its ".bak" copy; none when
/// the text is no JSON object.
std::optional<std::string> legacy_auth_without_tokens(std::string_view text);

}  // namespace tg
