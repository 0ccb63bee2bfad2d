// The program's commands: one row each, grouped as the page sees them.
// A row gives the name, the body and the body's JSON argument keys in decoding order;
// sync rows run inside the call, async rows run as one task and answer when it ends.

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

    // Local library.
    sync_command<"ensure_library_access", ensure_library_access, "root">(),
    sync_command<"load_track_cover", load_track_cover, "path">(),
    async_command<"scan_local_library", scan_local_library, "root">(),

    // Spotify and the artist dictionary.
};

}  // namespace

std::span<const Command> command_table() { return rows; }

}  // namespace tg
