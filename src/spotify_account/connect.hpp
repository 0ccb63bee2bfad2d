#pragma once
// Linking the active Spotify profile to an account and keeping the link alive: `spotify_connect`
// reuses the stored refresh token when it was issued to the same application, else signs in
// through the browser; `spotify_resume_session` makes the stored tokens usable again without
// a browser. Both answer the status; neither holds a lock across the network.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "spotify_account/status.hpp"
#include "spotify_api/web_api_records.hpp"

namespace tg {

class App;
class DbState;

inline constexpr std::string_view invalid_client_id_text =
    "Client ID Spotify invalide. Colle l’ID de ton app (32 caractères hexadécimaux) depuis le dashboard "
    "développeur.";
inline constexpr std::string_view no_stored_session_text = "Aucune session Spotify enregistrée pour ce profil.";

/// The client id trimmed, when it is 16 to 64 hexadecimal digits; else the refusal text.
Result<std::string> checked_client_id(std::string_view client_id);

/// The avatar to keep: the first image with a non-empty address once sorted by height, largest
/// first (an absent height counts 0; equal heights keep their order).
std::optional<std::string> pick_avatar_url(const MeResponse& me);

/// Body of `spotify_connect`.
Result<SpotifyStatus> spotify_connect(App& app, DbState& db, const std::string& client_id);

/// Body of `spotify_resume_session`.
Result<SpotifyStatus> spotify_resume_session(App& app, DbState& db);

}  // namespace tg
