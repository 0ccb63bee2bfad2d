#pragma once
// Which local profile is unlocked in this run.
//
// The session row of the database remembers across restarts which profile was chosen; the
// SessionGate holds in memory which profile was unlocked (PIN / password, or no secret) in this
// run, for 1,800 s from the unlock. An unlock ends early when the session leaves that profile
// (cleared, set to another profile, or the profile deleted): the gate is the credential that lets
// the session come back to a protected profile, so it never outlives the session's stay there.
// The gate's lock and the DbState lock are never held together.

#include <chrono>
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
  /// Empties the gate when it holds `user_id`, expired or not (nothing when poisoned).
  void lock_user(std::string_view user_id);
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

/// Ends `user_id`'s unlock, leaving another profile's alone; never fails.
void end_unlock_of(App& app, std::string_view user_id);

/// Whether the user's stored `password_hash` is a non-empty text; "Utilisateur introuvable." for a
/// missing row or any failure of the query.
Result<bool> user_has_password(DbState& db, std::string_view user_id);

}  // namespace tg
