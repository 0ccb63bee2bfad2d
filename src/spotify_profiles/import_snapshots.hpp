#pragma once
// The commands of a user's Spotify import snapshots.

#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/records/spotify.hpp"

namespace tg {

class App;
class DbState;

/// Body of `db_list_spotify_imports`: the user's snapshots, newest first.
Result<std::vector<DbSpotifyImport>> db_list_spotify_imports(DbState& db, const std::string& user_id);

/// Body of `db_upsert_spotify_import`: answers the snapshot as sent; a re-save keeps owner and profile.
Result<DbSpotifyImport> db_upsert_spotify_import(App& app, DbState& db, const DbSpotifyImport& snapshot);

/// Body of `db_set_active_spotify_import`.
Result<void> db_set_active_spotify_import(App& app, DbState& db, const std::string& user_id,
                                          const std::string& import_id);

}  // namespace tg
