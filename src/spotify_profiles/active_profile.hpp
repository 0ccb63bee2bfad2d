#pragma once
// Which Spotify profile Spotify and dictionary work applies to: one id in memory, mirrored to the
// `meta` table. The slot's lock and the DbState lock are never held together.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tg {

class App;
class DbState;

/// The active Spotify profile id in memory, always in the form of sanitize_profile_id.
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

/// Moves "knowledge.json" and "spotify-auth.json" of the single-profile era into the profile's
/// files of "knowledge/" and "spotify-auth/" when those do not exist yet; never fails.
void relocate_legacy_profile_files(App& app, std::string_view profile_id);

/// The reserved id of the single-profile era's data; never active, never saved to.
inline constexpr std::string_view legacy_profile_id = "legacy";

/// The `meta` key that mirrors the active id (the empty text when none is active).
inline constexpr std::string_view active_profile_meta_key = "active_spotify_profile";

/// Body of `active_spotify_profile`: a copy of the id in memory, or none.
std::optional<std::string> get_active_spotify_profile_id(App& app);

/// The active id when work may be saved for it: set, not empty, not "legacy".
std::optional<std::string> usable_active_spotify_profile_id(App& app);

/// Stores sanitize_profile_id(id), or nothing; writes nothing to the database.
void set_active_spotify_profile_id(App& app, std::optional<std::string_view> id);

/// Mirrors the id in memory (none as the empty text) to `meta`; succeeds without a DbState.
Result<void> persist_active_spotify_profile_id(App& app);

/// The stored active id, or none when the key has no row.
Result<std::optional<std::string>> read_active_profile_meta(DbState& db);
Result<void> write_active_profile_meta(DbState& db, std::string_view id);

/// Setup step 7: the id from `meta`, or from "active-spotify-profile.txt" when the key gives
/// nothing; never fails (the slot stays as it was).
void restore_active_spotify_profile_id(App& app);

/// The ASCII letters, digits, "_" and "-" of `text`, at most `max_count` of them.
std::string profile_file_stem(std::string_view text, std::size_t max_count);

/// profile_file_stem(text, 80), or "default" when nothing is left.
std::string sanitize_profile_id(std::string_view text);

}  // namespace tg
