#pragma once
// Which local profile is unlocked in this run, and which Spotify profile Spotify and dictionary
// work applies to.
//
// The session row of the database remembers across restarts which profile was chosen; the
// SessionGate holds in memory which profile was unlocked (PIN / password, or no secret) in this
// run, for 1,800 s from the unlock. The gate's lock, the active-profile slot's lock and the DbState
// lock are never held together.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tg {

class App;
class DbState;

/// The one profile unlocked in this run and the monotonic instant at which its unlock ends.
class SessionGate {
 public:
  using Clock = std::chrono::steady_clock;
  /// How long an unlock holds; checks never extend it.
  static constexpr std::chrono::seconds unlock_duration{1800};

  SessionGate() : SessionGate(&Clock::now) {}
  /// With another monotonic clock (tests step it by hand).
  explicit SessionGate(std::function<Clock::time_point()> clock) : clock_(std::move(clock)) {}

  /// Runs `work` under the gate's lock; an exception escaping it poisons the gate for good.
  /// Returns none when the gate is already poisoned (work does not run).
  template <class F>
  auto hold(F&& work) -> std::optional<decltype(work())> {
    std::lock_guard lock(mutex_);
    if (poisoned_) return std::nullopt;
    try {
      return work();
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  /// Opens the gate for `user_id` until now + 1,800 s, replacing whoever was there.
  /// False when the gate is poisoned.
  bool unlock(std::string_view user_id);
  /// Empties the gate (nothing when poisoned).
  void lock();
  /// The unlocked user, when the unlock has not run out; an expired entry is cleared here.
  /// None when empty, expired or poisoned.
  std::optional<std::string> unlocked_user();

 private:
  struct Entry {
    std::string user_id;
    Clock::time_point expiry;
  };
  std::function<Clock::time_point()> clock_;
  std::mutex mutex_;
  bool poisoned_ = false;
  std::optional<Entry> unlocked_;
};

/// The session row's user id, or none (no row, or a NULL user); the library's text on failure.
Result<std::optional<std::string>> current_session_user(DbState& db);

/// The session row names `user_id`: else "Aucune session active." or
/// "Session active différente — reconnecte ce profil.".
Result<void> require_session_user(DbState& db, std::string_view user_id);

/// `user_id` is unlocked in this run: else "Profil verrouillé — saisis le PIN / mot de passe."
/// (no gate, poisoned, empty or expired) or "Profil verrouillé — déverrouille d’abord ce compte.".
Result<void> require_unlocked_profile(App& app, std::string_view user_id);

/// Unlocks `user_id` for 1,800 s: "Session gate indisponible." / "Session verrouillée." on failure.
Result<void> unlock_session_gate(App& app, std::string_view user_id);

/// Empties the gate; never fails.
void lock_session_gate(App& app);

/// Whether the user's stored `password_hash` is a non-empty text; "Utilisateur introuvable." for a
/// missing row or any failure of the query.
Result<bool> user_has_password(DbState& db, std::string_view user_id);

// ---------------------------------------------------------------- the active Spotify profile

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

/// The `meta` key that mirrors the active id (the empty text when none is active).
inline constexpr std::string_view active_profile_meta_key = "active_spotify_profile";

/// Body of `active_spotify_profile`: a copy of the id in memory, or none.
std::optional<std::string> get_active_spotify_profile_id(App& app);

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

/// Moves "knowledge.json" and "spotify-auth.json" of the single-profile era into the profile's
/// files of "knowledge/" and "spotify-auth/" when those do not exist yet; never fails.
void relocate_legacy_profile_files(App& app, std::string_view profile_id);

/// Renames (or, across file systems, copies) `source` to `target` unless the target exists;
/// every failure is ignored.
void move_legacy_file(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace tg
