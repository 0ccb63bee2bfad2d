// The program's commands: one row each, grouped as the page sees them.
// A row gives the name, the body and the body's JSON argument keys in decoding order;
// sync rows run inside the call, async rows run as one task and answer when it ends.

#include "accounts/favorites.hpp"
#include "accounts/local_auth.hpp"
#include "accounts/session_gate.hpp"
#include "accounts/users.hpp"
#include "cloud/cloud_link.hpp"
#include "cloud/knowledge_sync.hpp"
#include "db/connection.hpp"
#include "dictionary/dictionary_commands.hpp"
#include "likes_sync/sync_likes.hpp"
#include "dictionary_enrichment/knowledge_enrichment.hpp"
#include "genre_lookup/local_genre_lookup.hpp"
#include "host/dispatch.hpp"
#include "local/cover.hpp"
#include "local/library_access.hpp"
#include "local/organize.hpp"
#include "local/scan.hpp"
#include "local/scan_history.hpp"
#include "spotify_profiles/active_profile.hpp"
#include "spotify_profiles/import_snapshots.hpp"
#include "spotify_profiles/profiles.hpp"
#include "spotify_account/connect.hpp"
#include "spotify_account/likes_import.hpp"
#include "spotify_account/status.hpp"
#include "startup/frontend_import.hpp"

namespace tg {

namespace {

// Keys bind to parameters by position: run_body takes the next key for each parameter that is
// neither App nor shared state. A row therefore needs as many keys as its body has JSON
// parameters, in the same order. In db_set_active_scan, for instance, "userId" feeds the first
// such parameter and "scanId" the second; swapping two keys whose parameters share a type would
// still compile and hand over the wrong values. The public name is independent of the function's
// name, as "db_get_scan" running get_scan shows. Names should stay unique, since a lookup returns
// the first row that matches.
constexpr Command rows[] = {
    // Users, session, preferences and the database file.
    sync_command<"db_list_users", db_list_users>(),
    sync_command<"db_upsert_user", db_upsert_user, "user">(),
    sync_command<"db_delete_user", db_delete_user, "userId">(),
    sync_command<"db_get_session", db_get_session>(),
    sync_command<"db_set_session", db_set_session, "userId">(),
    sync_command<"db_get_prefs", db_get_prefs, "userId">(),
    sync_command<"db_set_prefs", db_set_prefs, "userId", "prefs">(),
    sync_command<"db_get_path", db_get_path>(),
    sync_command<"db_reveal_path", db_reveal_path>(),
    sync_command<"db_migrate_legacy", db_migrate_legacy, "payload">(),

    // Local accounts and the active Spotify profile.
    sync_command<"local_auth_status", local_auth_status, "userId">(),
    sync_command<"local_auth_verify", local_auth_verify, "userId", "password">(),
    sync_command<"local_auth_set_password", local_auth_set_password, "userId", "password", "currentPassword">(),
    sync_command<"local_auth_clear_password", local_auth_clear_password, "userId", "currentPassword">(),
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
    async_command<"organize_local_library", organize_local_library, "root", "destination", "mode", "renameMode",
                  "tracks">(),

    // Spotify and the artist dictionary.
    sync_command<"spotify_status", spotify_status>(),
    sync_command<"spotify_status_summary", spotify_status_summary>(),
    sync_command<"spotify_disconnect", spotify_disconnect>(),
    async_command<"spotify_connect", spotify_connect, "clientId">(),
    async_command<"spotify_resume_session", spotify_resume_session>(),
    async_command<"spotify_sync_likes", spotify_sync_likes>(),
    async_command<"spotify_enrich_knowledge", spotify_enrich_knowledge>(),
    sync_command<"activate_spotify_profile", activate_spotify_profile, "profileId">(),
    sync_command<"knowledge_dump", knowledge_dump>(),
    sync_command<"knowledge_group_artists", knowledge_group_artists, "folder">(),
    async_command<"knowledge_cloud_sync", knowledge_cloud_sync, "userId">(),
};

}  // namespace

// Every call returns the same address and length. find_command compares both to recognise this
// table and use its prebuilt index, and that index keeps pointers to the rows, so they must stay
// in static storage. A copy of the rows would still dispatch correctly, but through the linear
// search. A new row needs no other registration here: the index and command_list both read
// whatever the span covers.
std::span<const Command> command_table() { return rows; }

}  // namespace tg
