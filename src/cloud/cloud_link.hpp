#pragma once
// A local user's link to a cloud knowledge account: at most one `cloud_link` row per user. The
// page sees only DbCloudLink (whether tokens are stored, never the tokens); the cloud sync gets
// CloudCredentials with the tokens opened.

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "db/records/cloud_link.hpp"

namespace tg {

class App;
class DbState;

/// Where the cloud sync sends and with which tokens (in memory only).
struct CloudCredentials {
  std::string api_base;  // no trailing "/"
  std::string access_token;
  std::string refresh_token;
  std::optional<std::int64_t> expires_at;  // milliseconds since the Unix epoch
};

/// The address used when the link names none.
inline constexpr std::string_view default_cloud_api_base = "http://127.0.0.1:8787";
/// A cloud link the database could not read or write (the locked database keeps its own text).
inline constexpr std::string_view cloud_link_storage_text =
    "Le lien cloud n’a pas pu être lu ou enregistré dans la base : réessaie dans un moment.";

/// The user's link as the page sees it, or none when the user has no link.
Result<std::optional<DbCloudLink>> read_cloud_link(DbState& db, const std::string& user_id);

/// Body of `db_get_cloud_link`: only for the session user.
Result<std::optional<DbCloudLink>> db_get_cloud_link(DbState& db, const std::string& user_id);

/// Body of `db_set_cloud_link`: checks the address, seals the tokens, stores and reads back the link.
Result<DbCloudLink> db_set_cloud_link(App& app, DbState& db, const std::string& user_id,
                                      const std::optional<std::string>& account_id,
                                      const std::optional<std::string>& email,
                                      const std::optional<std::string>& api_base_url,
                                      const std::optional<std::string>& access_token,
                                      const std::optional<std::string>& refresh_token,
                                      std::optional<std::int64_t> expires_at);

/// Body of `db_clear_cloud_link`: no error when the user has no link. Answers once the row is
/// gone; the service's session is revoked afterwards, in the background.
Result<void> db_clear_cloud_link(App& app, DbState& db, const std::string& user_id);

/// The sync's credentials; none when there is no link or no token can be opened. Runs no guard:
/// its callers check the session first.
Result<std::optional<CloudCredentials>> cloud_sync_credentials(DbState& db, const std::string& user_id);

/// Stores refreshed tokens (sealed) and their expiry; no event. A user without a link is no error.
Result<void> update_cloud_tokens(App& app, DbState& db, const std::string& user_id,
                                 const std::string& access_token, const std::string& refresh_token,
                                 std::int64_t expires_at);

/// Stamps the end of a sync; answers the time written. "Lien cloud introuvable." without a link.
Result<std::int64_t> mark_cloud_synced(App& app, DbState& db, const std::string& user_id);

}  // namespace tg
