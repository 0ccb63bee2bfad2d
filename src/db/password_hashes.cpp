/*
 * Reads, replaces and clears the password hash in a user's row, each call running one statement
 * through with_db. A read ends in a hash, an empty optional for a user who has none, or an error.
 */
#include "db/password_hashes.hpp"

#include "db/connection.hpp"

namespace tg {

namespace {

constexpr std::string_view unknown_user_text = "Utilisateur introuvable.";

}  // namespace

Result<std::optional<std::string>> read_password_hash(DbState& db, std::string_view user_id) {
  auto stored = with_db(db, [&](Connection& conn) -> Result<std::optional<std::string>> {
    auto stmt = conn.prepare("SELECT password_hash FROM users WHERE id = ?1");
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto bound = stmt->bind(1, user_id); !bound) return fail(std::move(bound.error()));
    auto row = stmt->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) return fail(std::string(unknown_user_text));
    return stmt->optional_text(0);
  });
  // The lock error keeps its own text. Each other failure, such as a failed prepare or step, is
  // turned into the missing-row text, so a caller can meet two error texts at most.
  if (!stored && stored.error() != db_locked_text) return fail(std::string(unknown_user_text));
  return stored;
}

Result<void> set_password_hash(DbState& db, std::string_view user_id, std::string_view phc) {
  return with_db(db, [&](Connection& conn) {
    return conn.execute("UPDATE users SET password_hash = ?2 WHERE id = ?1", user_id, phc);
  });
}

Result<void> clear_password_hash(DbState& db, std::string_view user_id) {
  return with_db(db, [&](Connection& conn) {
    return conn.execute("UPDATE users SET password_hash = NULL WHERE id = ?1", user_id);
  });
}

}  // namespace tg
