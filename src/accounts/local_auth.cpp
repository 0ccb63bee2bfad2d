/*
 * Protects a profile with an Argon2 hash and opens its session gate when the secret is right. A
 * check reads the stored hash, refuses while a wait is running, and otherwise verifies the secret
 * and records the outcome in the database, so the count and the wait come from stored state rather
 * than from memory. Setting a password hashes the trimmed text, stores it and then unlocks the
 * profile; replacing or clearing an existing one first needs the session user, an unlocked profile
 * and the current secret. Failures travel back as Result errors, some of them French text meant
 * for the user.
 */
#include "accounts/local_auth.hpp"

#include <argon2.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "accounts/session_gate.hpp"
#include "app/app.hpp"
#include "core/text.hpp"
#include "db/connection.hpp"
#include "db/password_hashes.hpp"
#include "db/strict_row.hpp"
#include "db/unlock_attempts.hpp"

namespace tg {

namespace {

// These costs are written into each encoded hash, so changing them affects only hashes made
// afterwards; stored ones still verify with their own parameters.
constexpr std::uint32_t argon2_passes = 2;
constexpr std::uint32_t argon2_memory_kib = 19456;
constexpr std::uint32_t argon2_lanes = 1;
constexpr std::size_t salt_bytes = 16;
constexpr std::size_t hash_bytes = 32;
// Both limits count bytes of the trimmed secret, not characters: in UTF-8 an "é" counts as two.
constexpr std::size_t shortest_secret = 6;
constexpr std::size_t longest_secret = 128;

constexpr std::string_view wrong_current_text = "Mot de passe actuel incorrect.";

constexpr std::chrono::seconds first_unlock_wait{30};
constexpr std::chrono::seconds longest_unlock_wait{15 * 60};

// An empty stored hash counts as no password, exactly like a missing one.
bool has_secret(const std::optional<std::string>& stored) { return stored && !stored->empty(); }

struct PhcVariant {
  std::string_view prefix;
  argon2_type type;
};
// The closing "$" keeps the prefixes apart: "$argon2i$" does not match a string starting with
// "$argon2id$". At most one entry can match, so the lookup loop needs no break.
constexpr PhcVariant phc_variants[] = {
    {"$argon2id$", Argon2_id},
    {"$argon2i$", Argon2_i},
    {"$argon2d$", Argon2_d},
};

}  // namespace

void write_json(JsonWriter& w, const LocalAuthStatus& status) {
  w.begin_object();
  w.key("userId").value(std::string_view(status.user_id));
  w.key("hasPassword").value(status.has_password);
  w.end_object();
}

// ---------------------------------------------------------------- Argon2

Result<std::string> hash_password(std::string_view secret) {
  std::array<unsigned char, salt_bytes> salt{};
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return fail("random source unavailable");
  // The encoded length includes the terminating NUL, which is why the result is later built from
  // the pointer and stops there instead of taking the whole buffer.
  std::vector<char> encoded(
      argon2_encodedlen(argon2_passes, argon2_memory_kib, argon2_lanes, salt_bytes, hash_bytes, Argon2_id));
  const int rc = argon2id_hash_encoded(argon2_passes, argon2_memory_kib, argon2_lanes, secret.data(), secret.size(),
                                       salt.data(), salt.size(), hash_bytes, encoded.data(), encoded.size());
  if (rc != ARGON2_OK) return fail(std::string("argon2: ") + argon2_error_message(rc));
  return std::string(encoded.data());
}

Result<bool> verify_password_hash(std::string_view secret, std::string_view phc) {
  const PhcVariant* variant = nullptr;
  for (const auto& v : phc_variants)
    if (phc.starts_with(v.prefix)) variant = &v;
  if (variant == nullptr) return fail("invalid PHC string: unknown algorithm");
  // argon2_verify needs a NUL-terminated string, which a string_view does not promise, hence the
  // copy.
  const std::string stored(phc);
  const int rc = argon2_verify(stored.c_str(), secret.data(), secret.size(), variant->type);
  if (rc == ARGON2_OK) return true;
  if (rc == ARGON2_DECODING_FAIL || rc == ARGON2_DECODING_LENGTH_FAIL)
    return fail(std::string("invalid PHC string: ") + argon2_error_message(rc));
  return false;
}

// ---------------------------------------------------------------- waits after wrong secrets

std::chrono::seconds unlock_wait_after(std::uint32_t failures) {
  if (failures < unlock_free_failures) return std::chrono::seconds{0};
  std::chrono::seconds wait = first_unlock_wait;
  // Doubles once per failure past the free ones and stops at the cap, so a huge count neither
  // loops long nor overflows. With 5 failures the wait is 30 s, with 6 it is 60 s, with 9 it is
  // 480 s; with 10 it reaches 960 s and the min below cuts it to 900 s.
  for (std::uint32_t n = unlock_free_failures; n < failures && wait < longest_unlock_wait; ++n) wait *= 2;
  return std::min(wait, longest_unlock_wait);
}

std::string too_many_tries_text(std::chrono::milliseconds left) {
  // Rounds up, with a floor of one second so the text never shows zero: 29001 ms gives 30 s, and
  // 90000 ms gives 1 min 30 s.
  const std::int64_t secs = std::max<std::int64_t>(1, (left.count() + 999) / 1000);
  std::string when;
  if (secs < 60) {
    when = std::to_string(secs) + "\u00a0s";
  } else {
    when = std::to_string(secs / 60) + "\u00a0min";
    // Whole minutes leave the seconds out: 120 s reads as 2 min.
    if (secs % 60 != 0) when += "\u00a0" + std::to_string(secs % 60) + "\u00a0s";
  }
  return "Trop d’essais. Réessaie dans " + when + ".";
}

UnlockThrottle::UnlockThrottle() : now_ms(&collections::now_millis) {}

namespace {

/// Checks `secret` against the stored `phc` unless the profile's wait runs, and keeps the count of
/// wrong ones: true or false, or the wait's text (also for the wrong secret that starts a wait).
Result<bool> check_secret_counted(DbState& db, std::int64_t now, const std::string& user_id, std::string_view secret,
                                  std::string_view phc) {
  auto attempts = read_unlock_attempts(db, user_id);
  if (!attempts) return fail(std::move(attempts.error()));
  // A clock set back cannot stretch a wait past what the rule gives.
  const std::int64_t longest = std::chrono::milliseconds(unlock_wait_after(attempts->failures)).count();
  // With 5 failures stored, the time left is capped at 30000 ms, even if wait_until_ms lies an
  // hour ahead of the clock. A zero or negative result means no wait is running.
  const std::int64_t left = std::min(attempts->wait_until_ms - now, longest);
  if (left > 0) return fail(too_many_tries_text(std::chrono::milliseconds(left)));

  auto matches = verify_password_hash(secret, phc);
  if (!matches) return fail(std::move(matches.error()));
  if (*matches) {
    // The secret was right, so a failed reset must not turn the answer into an error; with no
    // failures counted there is nothing to clear.
    if (attempts->failures > 0) best_effort(clear_unlock_attempts(db, user_id), "unlock attempts reset");
    return true;
  }
  UnlockAttempts next;
  // The count stays at its maximum, since wrapping round to zero would lift the wait.
  next.failures = attempts->failures == std::numeric_limits<std::uint32_t>::max() ? attempts->failures
                                                                                : attempts->failures + 1;
  const std::chrono::milliseconds wait = unlock_wait_after(next.failures);
  if (wait.count() > 0) next.wait_until_ms = now + wait.count();
  // A failure that cannot be counted is not answered as a plain "wrong": the guess would go uncounted.
  if (auto kept = write_unlock_attempts(db, user_id, next); !kept) return fail(std::move(kept.error()));
  // Wrong secrets one to four return false; the fifth already answers with the 30 s wait text.
  if (wait.count() > 0) return fail(too_many_tries_text(wait));
  return false;
}

}  // namespace

// ---------------------------------------------------------------- commands

Result<LocalAuthStatus> local_auth_status(DbState& db, const std::string& user_id) {
  auto stored = read_password_hash(db, user_id);
  if (!stored) return fail(std::move(stored.error()));
  return LocalAuthStatus{user_id, has_secret(*stored)};
}

Result<bool> local_auth_verify(App& app, DbState& db, const std::string& user_id, const std::string& password) {
  auto stored = read_password_hash(db, user_id);
  if (!stored) return fail(std::move(stored.error()));
  if (has_secret(*stored)) {
    // One check at a time: the count is read, the secret checked and the count written in one turn
    // (the turn is taken before the database lock, never the other way round).
    UnlockThrottle& throttle = app.states.get_or_create<UnlockThrottle>();
    std::lock_guard turn(throttle.turn);
    // The secret is checked exactly as received: only a new secret is trimmed.
    auto matches = check_secret_counted(db, throttle.now_ms(), user_id, password, **stored);
    if (!matches) return fail(std::move(matches.error()));
    if (!*matches) return false;
  }
  // Reached after a right secret, and also directly for a profile without one, whose password
  // argument is then ignored.
  if (auto opened = unlock_session_gate(app, user_id); !opened) return fail(std::move(opened.error()));
  return true;
}

Result<LocalAuthStatus> local_auth_set_password(App& app, DbState& db, const std::string& user_id,
                                                const std::string& password,
                                                const std::optional<std::string>& current_password) {
  // The trimmed text is what gets measured and hashed, so spaces around a new secret do not become
  // part of it.
  const std::string_view secret = trim_white_space(password);
  if (secret.size() < shortest_secret) return fail("Mot de passe / PIN trop court (min. 6).");
  if (secret.size() > longest_secret) return fail("Mot de passe trop long.");

  auto stored = read_password_hash(db, user_id);
  if (!stored) return fail(std::move(stored.error()));
  // A first secret needs nothing; changing one needs the unlocked session and the current secret.
  if (has_secret(*stored)) {
    if (auto session = require_session_user(db, user_id); !session) return fail(std::move(session.error()));
    if (auto unlocked = require_unlocked_profile(app, user_id); !unlocked) return fail(std::move(unlocked.error()));
    // A missing current password is checked as an empty string, so it goes through the same
    // comparison as a given one.
    auto matches = verify_password_hash(current_password.value_or(""), **stored);
    if (!matches) return fail(std::move(matches.error()));
    if (!*matches) return fail(std::string(wrong_current_text));
  }

  auto phc = hash_password(secret);
  if (!phc) return fail(std::move(phc.error()));
  if (auto written = set_password_hash(db, user_id, *phc); !written) return fail(std::move(written.error()));
  // The new hash is already stored at this point, so a failed unlock does not report the change as
  // failed.
  best_effort(unlock_session_gate(app, user_id), "session unlock after a new password");
  emit_db_changed(app, "users", "password", user_id);
  return local_auth_status(db, user_id);
}

Result<LocalAuthStatus> local_auth_clear_password(App& app, DbState& db, const std::string& user_id,
                                                  const std::string& current_password) {
  // The session and the unlock are required before the hash is even read, so a caller lacking them
  // does not learn from this command whether a password exists.
  if (auto session = require_session_user(db, user_id); !session) return fail(std::move(session.error()));
  if (auto unlocked = require_unlocked_profile(app, user_id); !unlocked) return fail(std::move(unlocked.error()));
  auto stored = read_password_hash(db, user_id);
  if (!stored) return fail(std::move(stored.error()));
  if (!has_secret(*stored)) return fail("Aucun mot de passe défini.");
  auto matches = verify_password_hash(current_password, **stored);
  if (!matches) return fail(std::move(matches.error()));
  if (!*matches) return fail(std::string(wrong_current_text));
  if (auto cleared = clear_password_hash(db, user_id); !cleared) return fail(std::move(cleared.error()));
  // The profile stays unlocked until the unlock runs out or another profile is unlocked.
  emit_db_changed(app, "users", "password", user_id);
  // Reads the hash again, so the status returned reflects what the database now holds.
  return local_auth_status(db, user_id);
}

}  // namespace tg
