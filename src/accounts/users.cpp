#include "accounts/users.hpp"

#include "accounts/session_gate.hpp"
#include "app/app.hpp"
#include "core/text.hpp"
#include "db/connection.hpp"
#include "db/unlock_attempts.hpp"

namespace tg {

namespace {

DbUser map_user_row(const Statement& row) {
  return DbUser{row.text(0), row.text(1), row.text(2), row.optional_text(3), row.int64(4), row.int64(5)};
}

Result<void> upsert_user_row(DbState& db, const DbUser& user) {
  // An UPSERT keeps the row (and what hangs on it) where INSERT OR REPLACE would delete it first.
  return with_db(db, [&](Connection& conn) {
    return conn.execute(
        "INSERT INTO users (id, name, color, avatar_url, created_at, last_used_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
        "ON CONFLICT(id) DO UPDATE SET name = excluded.name, color = excluded.color, "
        "avatar_url = excluded.avatar_url, last_used_at = excluded.last_used_at",
        user.id, user.name, user.color, user.avatar_url, user.created_at, user.last_used_at);
  });
}

// Everything a user owns goes with the user. The Spotify profiles stay for the dictionary they
// carry, released to no owner and without their tokens, so that no other local user inherits a
// live Spotify account.
constexpr std::string_view delete_user_statements[] = {
    "DELETE FROM prefs WHERE user_id = ?1",
    "DELETE FROM tracks WHERE scan_id IN (SELECT id FROM library_scans WHERE user_id = ?1)",
    "DELETE FROM library_scans WHERE user_id = ?1",
    "DELETE FROM spotify_imports WHERE user_id = ?1",
    "DELETE FROM favorites WHERE user_id = ?1",
    "DELETE FROM account_presets WHERE user_id = ?1",
    "DELETE FROM cloud_link WHERE user_id = ?1",
    delete_unlock_attempts_sql,
    "UPDATE spotify_profiles SET user_id = '', access_token = NULL, refresh_token = NULL, expires_at = NULL "
    "WHERE user_id = ?1",
    "DELETE FROM users WHERE id = ?1",
    "UPDATE session SET user_id = NULL WHERE user_id = ?1",
};

Result<void> delete_user_cascade(DbState& db, const std::string& user_id) {
  return with_db(db, [&](Connection& conn) {
    return in_transaction(conn, [&]() -> Result<void> {
      for (auto sql : delete_user_statements)
        if (auto done = conn.execute(sql, user_id); !done) return done;
      return {};
    });
  });
}

/// Whether an existing profile carries a secret; a missing row has none.
Result<bool> stored_secret_present(DbState& db, const std::string& user_id) {
  return with_db(db, [&](Connection& conn) -> Result<bool> {
    auto stmt = conn.prepare("SELECT password_hash FROM users WHERE id = ?1");
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto bound = stmt->bind(1, user_id); !bound) return fail(std::move(bound.error()));
    auto row = stmt->step();
    if (!row) return fail(std::move(row.error()));
    return *row && !stmt->is_null(0) && !stmt->text(0).empty();
  });
}

Result<void> write_session_row(DbState& db, const std::optional<std::string>& user_id) {
  return with_db(db, [&](Connection& conn) {
    return conn.execute(
        "INSERT INTO session (id, user_id) VALUES (1, ?1) ON CONFLICT(id) DO UPDATE SET user_id = excluded.user_id",
        user_id);
  });
}

}  // namespace

Result<std::vector<DbUser>> db_list_users(DbState& db) {
  return with_db(db, [](Connection& conn) -> Result<std::vector<DbUser>> {
    auto stmt = conn.prepare(
        "SELECT id, name, color, avatar_url, created_at, last_used_at FROM users ORDER BY last_used_at DESC");
    if (!stmt) return fail(std::move(stmt.error()));
    std::vector<DbUser> users;
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(std::move(row.error()));
      if (!*row) return users;
      users.push_back(map_user_row(*stmt));
    }
  });
}

Result<DbUser> db_upsert_user(App& app, DbState& db, const DbUser& user) {
  if (auto written = upsert_user_row(db, user); !written) return fail(std::move(written.error()));
  emit_db_changed(app, "users", "upsert", user.id);
  return user;
}

Result<void> db_delete_user(App& app, DbState& db, const std::string& user_id) {
  // A protected profile is deleted only while unlocked, that is with its PIN / password typed in
  // this run; the gate and the profile screen ask for it, so the session row is not required.
  auto protected_profile = stored_secret_present(db, user_id);
  if (!protected_profile) return fail(std::move(protected_profile.error()));
  if (*protected_profile) {
    if (auto unlocked = require_unlocked_profile(app, user_id); !unlocked) return unlocked;
  }
  if (auto deleted = delete_user_cascade(db, user_id); !deleted) return deleted;
  // The cascade took the user out of the session row; its unlock goes with it.
  end_unlock_of(app, user_id);
  emit_db_changed(app, "users", "delete", user_id);
  return {};
}

Result<std::optional<std::string>> db_get_session(DbState& db) { return current_session_user(db); }

Result<void> db_set_session(App& app, DbState& db, const std::optional<std::string>& user_id) {
  if (user_id) {
    auto has_password = user_has_password(db, *user_id);
    if (!has_password) return fail(std::move(has_password.error()));
    if (*has_password) {
      if (auto unlocked = require_unlocked_profile(app, *user_id); !unlocked) return unlocked;
    } else if (auto opened = unlock_session_gate(app, *user_id); !opened) {
      return opened;
    }
  } else {
    lock_session_gate(app);
  }
  // A session leaving a profile ends that profile's unlock: coming back needs its secret again.
  auto previous = current_session_user(db);
  if (!previous) return fail(std::move(previous.error()));
  if (*previous && *previous != user_id) end_unlock_of(app, **previous);
  if (auto written = write_session_row(db, user_id); !written) return written;
  emit_db_changed(app, "session", "set", user_id);
  return {};
}

Result<PrefsMap> db_get_prefs(DbState& db, const std::string& user_id) {
  return with_db(db, [&](Connection& conn) -> Result<PrefsMap> {
    auto stmt = conn.prepare("SELECT key, value FROM prefs WHERE user_id = ?1");
    if (!stmt) return fail(std::move(stmt.error()));
    if (auto bound = stmt->bind(1, user_id); !bound) return fail(std::move(bound.error()));
    PrefsMap prefs;
    for (;;) {
      auto row = stmt->step();
      if (!row) return fail(std::move(row.error()));
      if (!*row) return prefs;
      std::string stored = stmt->text(1);
      // A value that is not JSON is handed back as the text it is.
      auto parsed = parse_json(stored);
      prefs.insert_or_assign(stmt->text(0), parsed ? std::move(*parsed) : Json(std::move(stored)));
    }
  });
}

Result<void> db_set_prefs(App& app, DbState& db, const std::string& user_id, const PrefsMap& prefs) {
  auto written = with_db(db, [&](Connection& conn) {
    return in_transaction(conn, [&]() -> Result<void> {
      if (auto cleared = conn.execute("DELETE FROM prefs WHERE user_id = ?1", user_id); !cleared) return cleared;
      auto insert = conn.prepare("INSERT INTO prefs (user_id, key, value) VALUES (?1, ?2, ?3)");
      if (!insert) return fail(std::move(insert.error()));
      for (const auto& [key, value] : prefs) {
        insert->reset();
        if (auto bound = insert->bind_all(user_id, key, to_json_text(value)); !bound) return bound;
        if (auto done = insert->run(); !done) return done;
      }
      return {};
    });
  });
  if (!written) return written;
  emit_db_changed(app, "prefs", "set", user_id);
  return {};
}

std::string db_get_path(DbState& db) { return to_valid_utf8(db.path.native()); }

Result<std::string> db_reveal_path(App& app, DbState& db) {
  auto user = current_session_user(db);
  if (!user) return fail(std::move(user.error()));
  if (!*user) return fail("Aucune session active.");
  if (auto unlocked = require_unlocked_profile(app, **user); !unlocked) return fail(std::move(unlocked.error()));
  // Showing the file opens its folder in the file manager with the file selected.
  app.shell().reveal_path(db.path);
  return db_get_path(db);
}

}  // namespace tg
