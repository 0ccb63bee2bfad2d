// The program's commands: one row each, grouped as the page sees them.
// A row gives the name, the body and the body's JSON argument keys in decoding order;
// sync rows run inside the call, async rows run as one task and answer when it ends.

#include "db/collections/cloud_link.hpp"
#include "db/collections/scans.hpp"
#include "lib/dispatch.hpp"
#include "local/library_access.hpp"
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
    sync_command<"db_get_cloud_link", db_get_cloud_link, "userId">(),
    sync_command<"db_set_cloud_link", db_set_cloud_link, "userId", "accountId", "email", "apiBaseUrl", "accessToken",
                 "refreshToken", "expiresAt">(),
    sync_command<"db_clear_cloud_link", db_clear_cloud_link, "userId">(),

    // Local library.
    sync_command<"ensure_library_access", ensure_library_access, "root">(),

    // Spotify and the artist dictionary.
};

}  // namespace

std::span<const Command> command_table() { return rows; }

}  // namespace tg
