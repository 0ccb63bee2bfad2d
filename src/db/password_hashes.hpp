#pragma once
// The stored secret of a local profile: `users.password_hash`, an Argon2id PHC string or NULL.
// Both the local auth commands and the session gate read it.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tg {

class DbState;

/// The user's stored PHC string, or none; "Utilisateur introuvable." for a missing row or any failure.
Result<std::optional<std::string>> read_password_hash(DbState& db, std::string_view user_id);
Result<void> set_password_hash(DbState& db, std::string_view user_id, std::string_view phc);
Result<void> clear_password_hash(DbState& db, std::string_view user_id);

}  // namespace tg
