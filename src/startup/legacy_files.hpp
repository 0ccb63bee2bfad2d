#pragma once
// Start-up maintenance of the database: the one-time import of the files an earlier, file-based
// version kept in the data folder, the sealing of every stored token still in clear, and the
// healing of Spotify profiles.

#include <filesystem>
#include <string_view>

#include "core/result.hpp"
#include "db/connection.hpp"

namespace tg {

class App;

/// "1" once the legacy files have been imported; any other value lets the import run.
inline constexpr std::string_view disk_imported_marker = "disk_imported_v1";

/// Setup step 6, under one hold of the database lock: import_legacy_files, then the sealing of
/// Spotify and cloud tokens, then heal_spotify_profiles. What fails is tried again at the next start.
Result<void> encrypt_tokens_at_rest(App& app, DbState& db);
/// The same with the registered DbState.
Result<void> encrypt_tokens_at_rest(App& app);

/// Imports "genre-cache.json", "knowledge.json", "spotify-auth.json" and the folders "knowledge"
/// and "spotify-auth" once per database. True when it ran in this call, false when the marker
/// said it was done. The caller holds the database lock.
Result<bool> import_legacy_files(App& app, Connection& conn);

/// One dictionary file stored as the dictionary of `profile_id`; a file that cannot be read or
/// does not parse is skipped without error. "knowledge.json" takes its ".bak" name once stored.
Result<void> import_legacy_knowledge(Connection& conn, const std::filesystem::path& file,
                                     std::string_view profile_id);

/// One Spotify authorisation file stored in the profile `profile_id` (made, unowned, when missing)
/// with its tokens sealed; a file that cannot be read or does not parse is skipped without error.
/// Once stored, the file gives way to its ".bak" copy (mode 0600) without the two tokens.
Result<void> import_legacy_spotify_auth(Connection& conn, const std::filesystem::path& file,
                                        std::string_view profile_id);

/// Seals every access and refresh token of `spotify_profiles` and `cloud_link` that does not carry
/// the sealed prefix yet. A NULL Spotify token is stored as the empty text; a NULL cloud token stays.
Result<void> seal_stored_tokens(Connection& conn);

}  // namespace tg
