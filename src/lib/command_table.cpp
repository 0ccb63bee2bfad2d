// The program's commands: one row each, grouped as the page sees them.
// A row gives the name, the body and the body's JSON argument keys in decoding order;
// sync rows run inside the call, async rows run as one task and answer when it ends.

#include "db/commands.hpp"
#include "db/mod.hpp"
#include "lib/dispatch.hpp"
#include "local/library_access.hpp"
#include "local_auth.hpp"
#include "session_guard.hpp"

namespace tg {

namespace {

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

    // Local accounts and the active Spotify profile.
    sync_command<"local_auth_status", local_auth_status, "userId">(),
    sync_command<"local_auth_verify", local_auth_verify, "userId", "password">(),
    sync_command<"local_auth_set_password", local_auth_set_password, "userId", "password", "currentPassword">(),
    sync_command<"local_auth_clear_password", local_auth_clear_password, "userId", "currentPassword">(),
    sync_command<"active_spotify_profile", get_active_spotify_profile_id>(),

    // Stored collections.

    // Local library.
    sync_command<"ensure_library_access", ensure_library_access, "root">(),

    // Spotify and the artist dictionary.
};

}  // namespace

std::span<const Command> command_table() { return rows; }

}  // namespace tg
