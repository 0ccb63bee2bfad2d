#include "session_guard.hpp"

#include "lib/app.hpp"

namespace tg {

std::optional<std::string> get_active_spotify_profile_id(App& app) {
  return app.states.get_or_create<ActiveSpotifyProfileSlot>().get();
}

void restore_active_spotify_profile_id(App&) {
  // Filled in with the database core: the `meta` key, then the legacy file.
}

}  // namespace tg
