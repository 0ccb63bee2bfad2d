/*
 * Answers two separate questions before a command touches a profile: which user the session row in
 * the database names, and which one user is unlocked in memory. The SessionGate methods all go
 * through hold, so they share one mutex and one poison flag. The free functions find the gate in
 * App's state registry and turn its plain outcomes into French error texts. Without a gate,
 * checking and unlocking fail, while the two locking calls do nothing.
 */
#include "accounts/session_gate.hpp"

#include "app/app.hpp"
#include "core/text.hpp"
#include "db/connection.hpp"
#include "db/password_hashes.hpp"

namespace tg {

namespace {

constexpr std::string_view no_session_text = "Aucune session active.";
constexpr std::string_view other_session_text = "Session active différente — reconnecte ce profil.";
constexpr std::string_view locked_text = "Profil verrouillé — saisis le PIN / mot de passe.";
constexpr std::string_view other_unlocked_text = "Profil verrouillé — déverrouille d’abord ce compte.";
constexpr std::string_view gate_missing_text = "Session gate indisponible.";
constexpr std::string_view gate_poisoned_text = "Session verrouillée.";

}  // namespace

// ---------------------------------------------------------------- SessionGate

bool SessionGate::unlock(std::string_view user_id) {
  return hold([&] {
           // The Entry is complete before it is assigned: if the copy or the clock throws, the
           // former entry stays, but hold poisons the gate and nobody can read it any more.
           unlocked_ = Entry{std::string(user_id), clock_() + unlock_duration};
           // Gives hold a value to wrap; has_value then tells that the work ran, not what it
           // returned.
           return true;
         })
      .has_value();
}

void SessionGate::lock() {
  (void)hold([&] {
    unlocked_.reset();
    return true;
  });
}

void SessionGate::lock_user(std::string_view user_id) {
  (void)hold([&] {
    if (unlocked_ && unlocked_->user_id == user_id) unlocked_.reset();
    return true;
  });
}

std::optional<std::string> SessionGate::unlocked_user() {
  auto user = hold([&]() -> std::optional<std::string> {
    if (!unlocked_) return std::nullopt;
    // Equal counts as expired: an unlock at T is refused from T + 1,800 s on.
    if (!(clock_() < unlocked_->expiry)) {
      unlocked_.reset();
      return std::nullopt;
    }
    return unlocked_->user_id;
  });
  // Flattens two levels: the outer optional is none for a poisoned gate, the inner one for an
  // empty or expired entry.
  return user ? std::move(*user) : std::nullopt;
}

// ---------------------------------------------------------------- checks

Result<std::optional<std::string>> current_session_user(DbState& db) {
  return with_db(db, [](Connection& conn) -> Result<std::optional<std::string>> {
    auto stmt = conn.prepare("SELECT user_id FROM session WHERE id = 1");
    if (!stmt) return fail(std::move(stmt.error()));
    auto row = stmt->step();
    if (!row) return fail(std::move(row.error()));
    // No row and a row whose user is NULL both end as none; only a failed query is an error.
    if (!*row) return std::optional<std::string>{};
    return stmt->optional_text(0);
  });
}

Result<void> require_session_user(DbState& db, std::string_view user_id) {
  auto session = current_session_user(db);
  if (!session) return fail(std::move(session.error()));
  if (!*session) return fail(std::string(no_session_text));
  // The first * opens the Result and the second the optional, valid only after the two checks
  // above.
  if (**session != user_id) return fail(std::string(other_session_text));
  return {};
}

Result<void> require_unlocked_profile(App& app, std::string_view user_id) {
  auto* gate = app.state<SessionGate>();
  if (gate == nullptr) return fail(std::string(locked_text));
  // The gate's lock is released before the ids are compared.
  const auto unlocked = gate->unlocked_user();
  if (!unlocked) return fail(std::string(locked_text));
  if (*unlocked != user_id) return fail(std::string(other_unlocked_text));
  return {};
}

Result<void> unlock_session_gate(App& app, std::string_view user_id) {
  auto* gate = app.state<SessionGate>();
  if (gate == nullptr) return fail(std::string(gate_missing_text));
  // False means already poisoned; an exception thrown during this unlock passes through to the
  // caller instead.
  if (!gate->unlock(user_id)) return fail(std::string(gate_poisoned_text));
  return {};
}

void lock_session_gate(App& app) {
  if (auto* gate = app.state<SessionGate>()) gate->lock();
}

void end_unlock_of(App& app, std::string_view user_id) {
  if (auto* gate = app.state<SessionGate>()) gate->lock_user(user_id);
}

Result<bool> user_has_password(DbState& db, std::string_view user_id) {
  auto stored = read_password_hash(db, user_id);
  if (!stored) return fail(std::move(stored.error()));
  // An absent hash and an empty one both count as no password, and db_set_session then unlocks the
  // profile without asking for anything.
  return stored->has_value() && !(*stored)->empty();
}

}  // namespace tg
