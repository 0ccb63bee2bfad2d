#pragma once
// Local accounts: a profile may be protected by a PIN or password, kept only as an Argon2id PHC
// string in `users.password_hash`. Checking the secret unlocks the profile in the session gate.
//
// Guessing is slowed down: after five wrong secrets in a row each further try of that profile
// waits (30 s, doubled at each wrong one, at most 15 min), and during the wait no secret is
// checked at all, the right one included. The count lives in the database (db/unlock_attempts),
// so a restart does not reset it; the right secret after the wait enters and clears it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tg {

class App;
class DbState;

/// Whether a profile is protected, as the page sees it.
struct LocalAuthStatus {
  std::string user_id;
  bool has_password = false;
};
void write_json(JsonWriter& w, const LocalAuthStatus& status);

/// A new PHC string for `secret`: Argon2id v19, m=19456 KiB, t=2, p=1, fresh 16-byte salt, 32-byte hash.
Result<std::string> hash_password(std::string_view secret);
/// Checks `secret` against a stored PHC string with its own algorithm, version, parameters and salt.
/// An error only when the text is not a PHC string; a wrong secret or a failed computation is false.
Result<bool> verify_password_hash(std::string_view secret, std::string_view phc);

/// Wrong secrets in a row that a profile takes before each further try waits.
inline constexpr std::uint32_t unlock_free_failures = 5;

/// The wait after the `failures`-th wrong secret in a row: none up to the fifth, then 30 s,
/// doubled at each further one, at most 15 min.
std::chrono::seconds unlock_wait_after(std::uint32_t failures);

/// "Trop d’essais. Réessaie dans 30 s." with the time left rounded up to the second, in minutes
/// and seconds from a minute on. The gate counts it down (ui/src/lib/unlockWait.ts must match).
std::string too_many_tries_text(std::chrono::milliseconds left);

/// The clock the waits are measured on (the wall clock, since they outlast the process; tests
/// set their own) and the turn that makes one secret check at a time, so that tries sent at
/// once through several connections are each counted before the next is checked.
struct UnlockThrottle {
  std::function<std::int64_t()> now_ms;  // milliseconds since the Unix epoch
  std::mutex turn;

  UnlockThrottle();
  explicit UnlockThrottle(std::function<std::int64_t()> clock) : now_ms(std::move(clock)) {}
};

// The four commands.
Result<LocalAuthStatus> local_auth_status(DbState& db, const std::string& user_id);
/// True when the secret is right (the profile is then unlocked), false when it is wrong; while a
/// wait runs, its text, without the secret being checked.
Result<bool> local_auth_verify(App& app, DbState& db, const std::string& user_id, const std::string& password);
Result<LocalAuthStatus> local_auth_set_password(App& app, DbState& db, const std::string& user_id,
                                                const std::string& password,
                                                const std::optional<std::string>& current_password);
Result<LocalAuthStatus> local_auth_clear_password(App& app, DbState& db, const std::string& user_id,
                                                  const std::string& current_password);

}  // namespace tg
