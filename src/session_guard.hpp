#pragma once
// Which local profile is unlocked in this run, and which Spotify profile Spotify and dictionary
// work applies to.

#include <mutex>
#include <optional>
#include <string>

namespace tg {

class App;

/// The active Spotify profile id in memory (process-wide, behind its own lock).
class ActiveSpotifyProfileSlot {
 public:
  std::optional<std::string> get() const {
    std::lock_guard lock(mutex_);
    return id_;
  }
  void set(std::optional<std::string> id) {
    std::lock_guard lock(mutex_);
    id_ = std::move(id);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> id_;
};

/// Body of `active_spotify_profile`: the id in memory, or none.
std::optional<std::string> get_active_spotify_profile_id(App& app);

/// Setup step 7: fills the slot from the stored id.
void restore_active_spotify_profile_id(App& app);

}  // namespace tg
