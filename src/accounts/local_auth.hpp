#pragma once
// Local accounts: a profile may be protected by a PIN or password, kept only as an Argon2id PHC
// string in `users.password_hash`. Checking the secret unlocks the profile in the session gate.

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

/// The user's stored PHC string, or none; "Utilisateur introuvable." for a missing row or any failure.
Result<std::optional<std::string>> read_password_hash(DbState& db, std::string_view user_id);
Result<void> set_password_hash(DbState& db, std::string_view user_id, std::string_view phc);
Result<void> clear_password_hash(DbState& db, std::string_view user_id);

/// A new PHC string for `secret`: Argon2id v19, m=19456 KiB, t=2, p=1, fresh 16-byte salt, 32-byte hash.
Result<std::string> hash_password(std::string_view secret);
/// Checks `secret` against a stored PHC string with its own algorithm, version, parameters and salt.
/// An error only when the text is not a PHC string; a wrong secret or a failed computation is false.
Result<bool> verify_password_hash(std::string_view secret, std::string_view phc);

// The four commands.
Result<LocalAuthStatus> local_auth_status(DbState& db, const std::string& user_id);
Result<bool> local_auth_verify(App& app, DbState& db, const std::string& user_id, const std::string& password);
Result<LocalAuthStatus> local_auth_set_password(App& app, DbState& db, const std::string& user_id,
                                                const std::string& password,
                                                const std::optional<std::string>& current_password);
Result<LocalAuthStatus> local_auth_clear_password(App& app, DbState& db, const std::string& user_id,
                                                  const std::string& current_password);

}  // namespace tg
