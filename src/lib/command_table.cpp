// The program's commands: one row each, grouped as the page sees them.
// A row gives the name, the body and the body's JSON argument keys in decoding order;
// sync rows run inside the call, async rows run as one task and answer when it ends.

#include "db/collections/cloud_link.hpp"
#include "db/collections/favorites.hpp"
#include "db/collections/scans.hpp"
#include "db/collections/spotify_imports.hpp"
#include "db/collections/spotify_profiles.hpp"
#include "genre_lookup/enrich_local.hpp"
#include "lib/dispatch.hpp"
#include "local/cover.hpp"
#include "local/library_access.hpp"
#include "local/scan.hpp"
#include "session_guard.hpp"

namespace tg {

namespace {

constexpr Command rows[] = {
    // Users, session, preferences and the database file.

    // Local accounts and the active Spotify profile.
    sync_command<"active_spotify_profile", get_active_spotify_profile_id>(),

    // Stored collections.
    sync_command<"db_save_scan", db_save_scan, "payload">(),
    sync_command<"db_get_scan", get_scan, "scanId">(),
    sync_command<"db_list_scans", db_list_scans, "userId">(),
    sync_command<"db_delete_scan", db_delete_scan, "scanId">(),
    sync_command<"db_set_active_scan", db_set_active_scan, "userId", "scanId">(),
    sync_command<"db_list_spotify_profiles", db_list_spotify_profiles, "userId">(),
    sync_command<"db_upsert_spotify_profile", db_upsert_spotify_profile, "profile">(),
    sync_command<"db_delete_spotify_profile", db_delete_spotify_profile, "profileId">(),
    sync_command<"db_set_active_spotify_profile", db_set_active_spotify_profile, "userId", "profileId">(),
    sync_command<"db_list_spotify_imports", db_list_spotify_imports, "userId">(),
    sync_command<"db_upsert_spotify_import", db_upsert_spotify_import, "import">(),
    sync_command<"db_set_active_spotify_import", db_set_active_spotify_import, "userId", "importId">(),
    sync_command<"db_list_favorites", db_list_favorites, "userId">(),
    sync_command<"db_upsert_favorite", db_upsert_favorite, "favorite">(),
    sync_command<"db_delete_favorite", db_delete_favorite, "favoriteId">(),
    sync_command<"db_list_account_presets", db_list_account_presets, "userId">(),
    sync_command<"db_upsert_account_preset", db_upsert_account_preset, "preset">(),
    sync_command<"db_delete_account_preset", db_delete_account_preset, "presetId">(),
    sync_command<"db_get_cloud_link", db_get_cloud_link, "userId">(),
    sync_command<"db_set_cloud_link", db_set_cloud_link, "userId", "accountId", "email", "apiBaseUrl", "accessToken",
                 "refreshToken", "expiresAt">(),
    sync_command<"db_clear_cloud_link", db_clear_cloud_link, "userId">(),

    // Local library.
    sync_command<"ensure_library_access", ensure_library_access, "root">(),
    sync_command<"load_track_cover", load_track_cover, "path">(),
    async_command<"scan_local_library", scan_local_library, "root">(),
    async_command<"enrich_local_genres", enrich_local_genres, "root", "tracks">(),

    // Spotify and the artist dictionary.
};

}  // namespace

std::span<const Command> command_table() { return rows; }

}  // namespace tg
