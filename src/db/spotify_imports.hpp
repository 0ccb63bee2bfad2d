#pragma once
// A local user's history of Spotify likes imports: one `spotify_imports` row per snapshot that the
// page built from the status at the end of an import. The caller holds the database lock.

#include "db/connection.hpp"

#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/records/spotify.hpp"

namespace tg {

/// The user's snapshots, newest first.
Result<std::vector<DbSpotifyImport>> list_spotify_imports(Connection& conn, const std::string& user_id);

/// Stores the snapshot in one transaction; an active one clears the user's other active flags.
Result<void> upsert_spotify_import(Connection& conn, const DbSpotifyImport& snapshot);

Result<void> set_active_spotify_import(Connection& conn, const std::string& user_id, const std::string& import_id);

}  // namespace tg
