#pragma once
// The failed unlocks of a protected profile, kept in `meta` (key "unlock_attempts_v1:" and the
// user id) so that closing the program does not give a guesser a fresh set of tries. A profile
// without a row has no failure on record.

#include <cstdint>
#include <string_view>

#include "core/record.hpp"
#include "core/result.hpp"

namespace tg {

class DbState;

/// Failed unlocks of one profile in a row, and until when no try of its secret is checked.
struct UnlockAttempts {
  std::uint32_t failures = 0;
  std::int64_t wait_until_ms = 0;  // milliseconds since the Unix epoch; 0: no wait

  bool operator==(const UnlockAttempts&) const = default;
};

/// The row's text: {"failures":N,"waitUntil":MS}.
template <>
struct RecordFields<UnlockAttempts> {
  static constexpr std::string_view name = "UnlockAttempts";
  static constexpr std::tuple fields{
      field("failures", &UnlockAttempts::failures),
      field("waitUntil", &UnlockAttempts::wait_until_ms),
  };
};

/// What the profile's row holds; none on record (or a row this version cannot read) is zero.
Result<UnlockAttempts> read_unlock_attempts(DbState& db, std::string_view user_id);
Result<void> write_unlock_attempts(DbState& db, std::string_view user_id, const UnlockAttempts& attempts);
Result<void> clear_unlock_attempts(DbState& db, std::string_view user_id);

/// The statement that forgets the failures of the user bound to ?1 (with the user's other rows).
inline constexpr std::string_view delete_unlock_attempts_sql = "DELETE FROM meta WHERE key = 'unlock_attempts_v1:' || ?1";

}  // namespace tg
