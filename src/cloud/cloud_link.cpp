#include "cloud/cloud_link.hpp"

#include "accounts/session_gate.hpp"
#include "app/app.hpp"
#include "core/text.hpp"
#include "core/json.hpp"
#include "db/strict_row.hpp"
#include "dictionary/active_knowledge.hpp"
#include "net/http_client.hpp"
#include "security/secret_box.hpp"

namespace tg {

using collections::StrictRow;

namespace {

constexpr std::string_view link_missing_text = "Lien cloud introuvable.";
constexpr std::string_view address_refused_text =
    "URL API non autorisée (localhost http(s) ou https public uniquement).";

constexpr std::string_view read_link_sql =
    "SELECT user_id, account_id, email, api_base_url, last_sync_at, linked_at, access_token, refresh_token "
    "FROM cloud_link WHERE user_id = ?1";

// Account id and e-mail always follow the page; tokens, expiry and address only when given;
// the first link time stays.
constexpr std::string_view upsert_link_sql =
    "INSERT INTO cloud_link (user_id, account_id, email, access_token, refresh_token, expires_at, api_base_url, "
    "last_sync_at, linked_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL, ?8) "
    "ON CONFLICT(user_id) DO UPDATE SET account_id = excluded.account_id, email = excluded.email, "
    "access_token = COALESCE(excluded.access_token, access_token), "
    "refresh_token = COALESCE(excluded.refresh_token, refresh_token), "
    "expires_at = COALESCE(excluded.expires_at, expires_at), "
    "api_base_url = COALESCE(excluded.api_base_url, api_base_url), "
    "linked_at = COALESCE(linked_at, excluded.linked_at)";

constexpr std::string_view read_credentials_sql =
    "SELECT api_base_url, access_token, refresh_token, expires_at FROM cloud_link WHERE user_id = ?1";

bool has_token(const std::optional<std::string>& stored) { return stored && !stored->empty(); }

/// Seals an optional token: none stays none, the empty text stays empty.
Result<std::optional<std::string>> seal_optional(const std::optional<std::string>& token) {
  if (!token) return std::optional<std::string>{};
  auto sealed = encrypt_token(*token);
  if (!sealed) return fail(std::move(sealed.error()));
  return std::optional<std::string>(std::move(*sealed));
}

/// Opens a stored token; one that cannot be opened counts as none.
std::string open_or_empty(const std::optional<std::string>& stored) {
  if (!has_token(stored)) return {};
  auto opened = decrypt_token(*stored);
  return opened ? std::move(*opened) : std::string();
}

// Revoking the session on sign-out is a courtesy to the service: short, and never in the way.
constexpr std::chrono::milliseconds logout_timeout{5000};
constexpr std::chrono::milliseconds logout_connect_timeout{3000};

/// Posts "/auth/logout" with the stored refresh token; a refused or lost logout is the error.
Result<void> revoke_cloud_session(const CloudCredentials& credentials) {
  ClientSettings settings;
  settings.user_agent = "Tunegrove";
  settings.total_timeout = logout_timeout;
  settings.connect_timeout = logout_connect_timeout;
  settings.redirects = RedirectPolicy::refuse;
  std::string body = "{\"refreshToken\":";
  append_json_string(body, credentials.refresh_token);
  body += "}";
  HttpClient client(settings);
  const Response answer = client.send(Request::post(credentials.api_base + "/auth/logout").json(std::move(body)));
  if (!answer.succeeded()) return fail(answer.error ? *answer.error : "status " + std::to_string(answer.status));
  return {};
}

/// Signing out locally never waits on the service: the revocation runs on the runtime's blocking
/// pool with its own copy of the credentials (it reaches nothing of the application), and nothing
/// waits for its answer. The pool finishes its jobs before the application goes, so a service that
/// hangs holds the program's end for the logout's time limit at most.
void revoke_cloud_session_in_background(App& app, CloudCredentials credentials) {
  if (credentials.refresh_token.empty()) return;
  (void)app.runtime.blocking().run([credentials = std::move(credentials)] {
    best_effort(revoke_cloud_session(credentials), "cloud sign-out");
  });
}

/// A one-row read whose missing row means none.
template <class T>
Result<std::optional<T>> optional_row(Result<T> read) {
  if (read) return std::optional<T>(std::move(*read));
  if (read.error() == collections::no_rows_text) return std::optional<T>{};
  return fail(std::move(read.error()));
}

/// The link without its tokens: they are read only to tell whether any is stored.
Result<DbCloudLink> read_link_row(const StrictRow& row) {
  auto user_id = row.text(0);
  if (!user_id) return fail(user_id.error());
  auto account_id = row.optional_text(1);
  if (!account_id) return fail(account_id.error());
  auto email = row.optional_text(2);
  if (!email) return fail(email.error());
  auto api_base_url = row.optional_text(3);
  if (!api_base_url) return fail(api_base_url.error());
  auto last_sync_at = row.optional_integer(4);
  if (!last_sync_at) return fail(last_sync_at.error());
  auto linked_at = row.optional_integer(5);
  if (!linked_at) return fail(linked_at.error());
  auto access = row.optional_text(6);
  if (!access) return fail(access.error());
  auto refresh = row.optional_text(7);
  if (!refresh) return fail(refresh.error());
  DbCloudLink link;
  link.user_id = std::move(*user_id);
  link.account_id = std::move(*account_id);
  link.email = std::move(*email);
  link.api_base_url = std::move(*api_base_url);
  link.last_sync_at = *last_sync_at;
  link.linked_at = *linked_at;
  link.has_tokens = has_token(*access) || has_token(*refresh);
  return link;
}

/// The credentials with the tokens opened while the lock is held; the base address not yet cut.
Result<CloudCredentials> read_credentials_row(const StrictRow& row) {
  auto api_base_url = row.optional_text(0);
  if (!api_base_url) return fail(api_base_url.error());
  auto access = row.optional_text(1);
  if (!access) return fail(access.error());
  auto refresh = row.optional_text(2);
  if (!refresh) return fail(refresh.error());
  auto expires_at = row.optional_integer(3);
  if (!expires_at) return fail(expires_at.error());
  CloudCredentials credentials;
  // Rows written before addresses were stored trimmed may still carry white space.
  const std::string_view base = *api_base_url ? trim_white_space(**api_base_url) : std::string_view();
  credentials.api_base = base.empty() ? std::string(default_cloud_api_base) : std::string(base);
  credentials.access_token = open_or_empty(*access);
  credentials.refresh_token = open_or_empty(*refresh);
  credentials.expires_at = *expires_at;
  return credentials;
}

/// Plain HTTP is allowed only on this machine's loopback address or name.
bool is_loopback_http(std::string_view lower) {
  constexpr std::string_view scheme = "http://";
  if (!lower.starts_with(scheme)) return false;
  const std::string_view rest = lower.substr(scheme.size());
  for (std::string_view host : {std::string_view("127.0.0.1"), std::string_view("localhost")}) {
    if (!rest.starts_with(host)) continue;
    if (rest.size() == host.size() || rest[host.size()] == ':' || rest[host.size()] == '/') return true;
  }
  return false;
}

/// The cloud address as stored after the address rule: the trimmed text, or the refusal.
Result<std::optional<std::string>> checked_cloud_api_base(const std::optional<std::string>& api_base_url) {
  if (!api_base_url) return std::optional<std::string>{};
  // The trimmed text is what is kept: a stray space would otherwise break every later request.
  const std::string trimmed(trim_white_space(*api_base_url));
  if (trimmed.empty()) return std::optional<std::string>(trimmed);
  const std::string lower = ascii_lower(trimmed);
  const bool scheme_ok = lower.starts_with("https://") || is_loopback_http(lower);
  const bool no_credentials_or_escapes = lower.find_first_of("@\\") == std::string::npos;
  if (!scheme_ok || !no_credentials_or_escapes) return fail(std::string(address_refused_text));
  return std::optional<std::string>(trimmed);
}

}  // namespace

Result<std::optional<DbCloudLink>> read_cloud_link(DbState& db, const std::string& user_id) {
  return with_db(db, [&](Connection& conn) {
    return optional_row(collections::query_one(conn, read_link_sql, read_link_row, user_id));
  });
}

Result<std::optional<DbCloudLink>> db_get_cloud_link(DbState& db, const std::string& user_id) {
  if (auto guard = require_session_user(db, user_id); !guard) return fail(std::move(guard.error()));
  return read_cloud_link(db, user_id);
}

Result<DbCloudLink> db_set_cloud_link(App& app, DbState& db, const std::string& user_id,
                                      const std::optional<std::string>& account_id,
                                      const std::optional<std::string>& email,
                                      const std::optional<std::string>& api_base_url,
                                      const std::optional<std::string>& access_token,
                                      const std::optional<std::string>& refresh_token,
                                      std::optional<std::int64_t> expires_at) {
  if (auto guard = require_session_user(db, user_id); !guard) return fail(std::move(guard.error()));
  if (auto guard = require_unlocked_profile(app, user_id); !guard) return fail(std::move(guard.error()));
  auto api_base = checked_cloud_api_base(api_base_url);
  if (!api_base) return fail(std::move(api_base.error()));
  auto sealed_access = seal_optional(access_token);
  if (!sealed_access) return fail(std::move(sealed_access.error()));
  auto sealed_refresh = seal_optional(refresh_token);
  if (!sealed_refresh) return fail(std::move(sealed_refresh.error()));
  const std::int64_t linked_at = collections::now_millis();

  auto stored = with_db(db, [&](Connection& conn) {
    return conn.execute(upsert_link_sql, user_id, account_id, email, *sealed_access, *sealed_refresh,
                                expires_at, *api_base, linked_at);
  });
  if (!stored) return fail(std::move(stored.error()));
  emit_db_changed(app, "cloud_link", "set", user_id);

  if (auto guard = require_session_user(db, user_id); !guard) return fail(std::move(guard.error()));
  auto link = read_cloud_link(db, user_id);
  if (!link) return fail(std::move(link.error()));
  if (!*link) return fail(std::string(link_missing_text));
  return std::move(**link);
}

Result<void> db_clear_cloud_link(App& app, DbState& db, const std::string& user_id) {
  if (auto guard = require_session_user(db, user_id); !guard) return guard;
  if (auto guard = require_unlocked_profile(app, user_id); !guard) return guard;
  // The tokens are read before the row goes; the service is asked only once it is gone.
  auto credentials = cloud_sync_credentials(db, user_id);
  auto cleared = with_db(db, [&](Connection& conn) {
    return conn.execute("DELETE FROM cloud_link WHERE user_id = ?1", user_id);
  });
  if (!cleared) return cleared;
  emit_db_changed(app, "cloud_link", "clear", user_id);
  if (credentials && *credentials) revoke_cloud_session_in_background(app, std::move(**credentials));
  return {};
}

Result<std::optional<CloudCredentials>> cloud_sync_credentials(DbState& db, const std::string& user_id) {
  auto stored = with_db(db, [&](Connection& conn) {
    return optional_row(collections::query_one(conn, read_credentials_sql, read_credentials_row, user_id));
  });
  if (!stored) return fail(storage_error_for_person(stored.error(), cloud_link_storage_text));
  if (!*stored) return stored;
  CloudCredentials& credentials = **stored;
  if (credentials.access_token.empty() && credentials.refresh_token.empty()) return std::optional<CloudCredentials>{};
  while (credentials.api_base.ends_with('/')) credentials.api_base.pop_back();
  return stored;
}

Result<void> update_cloud_tokens(App& app, DbState& db, const std::string& user_id,
                                 const std::string& access_token, const std::string& refresh_token,
                                 std::int64_t expires_at) {
  if (auto guard = require_session_user(db, user_id); !guard) return guard;
  if (auto guard = require_unlocked_profile(app, user_id); !guard) return guard;
  auto sealed_access = encrypt_token(access_token);
  if (!sealed_access) return fail(std::move(sealed_access.error()));
  auto sealed_refresh = encrypt_token(refresh_token);
  if (!sealed_refresh) return fail(std::move(sealed_refresh.error()));
  auto stored = with_db(db, [&](Connection& conn) {
    return conn.execute(
        "UPDATE cloud_link SET access_token = ?2, refresh_token = ?3, expires_at = ?4 WHERE user_id = ?1",
        user_id, *sealed_access, *sealed_refresh, expires_at);
  });
  if (!stored) return fail(storage_error_for_person(stored.error(), cloud_link_storage_text));
  return {};
}

Result<std::int64_t> mark_cloud_synced(App& app, DbState& db, const std::string& user_id) {
  if (auto guard = require_session_user(db, user_id); !guard) return fail(std::move(guard.error()));
  const std::int64_t now = collections::now_millis();
  auto changed = with_db(db, [&](Connection& conn) -> Result<bool> {
    auto ran = conn.execute("UPDATE cloud_link SET last_sync_at = ?2 WHERE user_id = ?1", user_id, now);
    if (!ran) return fail(std::move(ran.error()));
    return conn.changes() > 0;
  });
  if (!changed) return fail(storage_error_for_person(changed.error(), cloud_link_storage_text));
  if (!*changed) return fail(std::string(link_missing_text));
  emit_db_changed(app, "cloud_link", "sync", user_id);
  return now;
}

}  // namespace tg
