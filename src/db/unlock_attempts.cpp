/*
 * Stores a profile's unlock failures as one JSON text in `meta`, under a key derived from the user
 * id. Reading and writing build that key in attempts_key, while clearing relies on a statement
 * that builds the same key in SQL. A write replaces the whole record, so callers pass both fields.
 */
#include "db/unlock_attempts.hpp"

#include <string>

#include "core/json.hpp"
#include "db/connection.hpp"

namespace tg {

namespace {

// Must match the prefix of delete_unlock_attempts_sql.
std::string attempts_key(std::string_view user_id) { return "unlock_attempts_v1:" + std::string(user_id); }

/// A row this version cannot read counts as no failure on record.
UnlockAttempts parse_attempts(const std::string& text) { return read_record_text<UnlockAttempts>(text).value_or(UnlockAttempts{}); }

}  // namespace

// A missing row and an unreadable one both give zero failures and no wait, but a failed database
// read is returned as an error.
Result<UnlockAttempts> read_unlock_attempts(DbState& db, std::string_view user_id) {
  return with_db(db, [&](Connection& conn) -> Result<UnlockAttempts> {
    auto stored = meta_get(conn, attempts_key(user_id));
    if (!stored) return fail(std::move(stored.error()));
    return *stored ? parse_attempts(**stored) : UnlockAttempts{};
  });
}

Result<void> write_unlock_attempts(DbState& db, std::string_view user_id, const UnlockAttempts& attempts) {
  const std::string value = to_json_text(attempts);
  return with_db(db, [&](Connection& conn) { return meta_set(conn, attempts_key(user_id), value); });
}

Result<void> clear_unlock_attempts(DbState& db, std::string_view user_id) {
  // Binds the bare user id, as the statement adds the prefix itself; passing attempts_key here
  // would double it and match no row.
  return with_db(db, [&](Connection& conn) { return conn.execute(delete_unlock_attempts_sql, user_id); });
}

}  // namespace tg
