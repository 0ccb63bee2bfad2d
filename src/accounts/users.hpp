#pragma once
// The commands on users, the session row, preferences and the database file.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/records/user.hpp"

namespace tg {

class App;
class DbState;

/// One user's preferences: preference key to any JSON value (one `prefs` row per key).
using PrefsMap = std::map<std::string, Json>;

/// Every profile, most recently used first.
Result<std::vector<DbUser>> db_list_users(DbState& db);
/// Inserts or updates the profile (never its `created_at` or password); echoes it.
Result<DbUser> db_upsert_user(App& app, DbState& db, const DbUser& user);
/// Removes a profile and what it owns in one transaction, and ends its unlock. A profile with a
/// PIN / password must be unlocked.
Result<void> db_delete_user(App& app, DbState& db, const std::string& user_id);

/// The session user's id, or none.
Result<std::optional<std::string>> db_get_session(DbState& db);
/// Sets the session user (a protected profile must be unlocked first; one without a secret is
/// unlocked now), or clears it and empties the session gate. The profile the session leaves is
/// locked again.
Result<void> db_set_session(App& app, DbState& db, const std::optional<std::string>& user_id);

Result<PrefsMap> db_get_prefs(DbState& db, const std::string& user_id);
/// Replaces the whole set of the user's preferences in one transaction.
Result<void> db_set_prefs(App& app, DbState& db, const std::string& user_id, const PrefsMap& prefs);

/// The database file's full path (no lock, no session).
std::string db_get_path(DbState& db);
/// For the unlocked session user, shows the database file in the file manager; replies with its path.
Result<std::string> db_reveal_path(App& app, DbState& db);

}  // namespace tg
