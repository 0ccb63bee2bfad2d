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

}  // namespace tg
