/*
 * Carries the page's old data into the database. The entry point runs the legacy-file import
 * first, then reads the marker; unless that is "1", users, session, preferences, Spotify profiles,
 * analyses and import snapshots are written in this order, and the marker last. The writers share
 * one connection and a read-only payload, and each stops at its first failing statement. A failed
 * run is repeated from the start, so the SQL here accepts rows that already exist.
 */
#include "startup/frontend_import.hpp"

#include "app/app.hpp"
#include "db/connection.hpp"
#include "db/scans.hpp"
#include "spotify_profiles/profiles.hpp"
#include "startup/legacy_files.hpp"

namespace tg {

namespace {

// A user already stored keeps its row.
constexpr std::string_view insert_user_sql =
    "INSERT INTO users (id, name, color, avatar_url, created_at, last_used_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT(id) DO NOTHING";

// The session is the one row with id 1: a second write replaces its user_id instead of adding a
// row.
constexpr std::string_view set_session_sql =
    "INSERT INTO session (id, user_id) VALUES (1, ?1) ON CONFLICT(id) DO UPDATE SET user_id = excluded.user_id";

// Unlike users and snapshots, a preference already stored is overwritten, so the payload's value
// wins.
constexpr std::string_view upsert_pref_sql =
    "INSERT INTO prefs (user_id, key, value) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(user_id, key) DO UPDATE SET value = excluded.value";

// A snapshot already stored keeps its row.
constexpr std::string_view insert_import_sql =
    "INSERT INTO spotify_imports (id, user_id, profile_id, profile_name, display_name, avatar_url, saved_at, "
    "synced_at, liked_count, artist_count, classified_artists, group_count, top_genres, is_active) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) ON CONFLICT(id) DO NOTHING";

bool is_active_entry(const std::optional<std::string>& active_id, const std::string& id) {
  return active_id && *active_id == id;
}

std::int64_t flag(bool on) { return on ? 1 : 0; }

Result<void> write_users(Connection& conn, const LegacyFrontendPayload& payload) {
  for (const auto& user : payload.users) {
    if (auto written = conn.execute(insert_user_sql, user.id, user.name, user.color, user.avatar_url,
                                    user.created_at, user.last_used_at);
        !written)
      return written;
  }
  return {};
}

// A preference object gives one row per key (keys in ascending byte order); any other value is kept
// whole under "bundle".
Result<void> write_prefs(Connection& conn, const LegacyFrontendPayload& payload) {
  for (const auto& [user_id, value] : payload.prefs_by_user) {
    // An array or a null becomes one "bundle" row, an object with two keys two rows, and an empty
    // object none.
    if (!value.is_object()) {
      if (auto written = conn.execute(upsert_pref_sql, user_id, "bundle", to_json_text(value)); !written)
        return written;
      continue;
    }
    for (const auto& [key, item] : value.items()) {
      if (auto written = conn.execute(upsert_pref_sql, user_id, key, to_json_text(item)); !written) return written;
    }
  }
  return {};
}

Result<void> write_profiles(Connection& conn, const LegacyFrontendPayload& payload) {
  for (const auto& [user_id, legacy] : payload.profiles_by_user) {
    for (DbSpotifyProfile p : legacy.profiles) {
      // The map's key names the owner; its active id names which profile was active.
      p.user_id = user_id;
      // Replaces whatever flag the entry carried: with active id "b", profiles "a", "b" and "c"
      // get false, true and false; without an active id all get false.
      p.is_active = is_active_entry(legacy.active_id, p.id);
      if (auto written = upsert_spotify_profile_row(conn, p); !written) return written;
    }
  }
  return {};
}

// Each analysis keeps the user id it carries; the map's key only names which one was active.
Result<void> write_scans(Connection& conn, const LegacyFrontendPayload& payload) {
  for (const auto& [user_id, legacy] : payload.libraries_by_user) {
    for (DbSaveScanPayload scan : legacy.scans) {
      scan.scan.is_active = is_active_entry(legacy.active_id, scan.scan.id);
      if (auto saved = save_scan_tx(conn, scan); !saved) return saved;
    }
  }
  return {};
}

// The map's key becomes the owner. A snapshot stored earlier keeps its is_active as well, even
// when the active id now names it.
Result<void> write_imports(Connection& conn, const LegacyFrontendPayload& payload) {
  for (const auto& [user_id, legacy] : payload.imports_by_user) {
    for (const auto& i : legacy.imports) {
      if (auto written = conn.execute(insert_import_sql, i.id, user_id, i.profile_id, i.profile_name, i.display_name,
                                      i.avatar_url, i.saved_at, i.synced_at, i.liked_count, i.artist_count,
                                      i.classified_artists, i.group_count, to_json_text(i.top_genres),
                                      flag(is_active_entry(legacy.active_id, i.id)));
          !written)
        return written;
    }
  }
  return {};
}

}  // namespace

Result<LegacyMigrationResult> migrate_legacy_frontend(DbState& db, App& app, const LegacyFrontendPayload& payload) {
  return with_db(db, [&](Connection& conn) -> Result<LegacyMigrationResult> {
    LegacyMigrationResult outcome;
    // Comes before the marker check, so it is called even when the payload was written long ago;
    // its failure ends the run before any payload row is written.
    auto imported = import_legacy_files(app, conn);
    if (!imported) return fail(std::move(imported.error()));
    outcome.disk_imported = *imported;

    auto marker = meta_get(conn, frontend_migrated_marker);
    if (!marker) return fail(std::move(marker.error()));
    // A missing marker is an empty optional and lets the run go on; "1" returns with disk_imported
    // filled in and migrated left at its default.
    if (*marker && **marker == "1") return outcome;

    // No transaction around the whole: a failure keeps what was written, and the marker unset
    // makes the next call write it all again, reaching the same rows.
    if (auto users = write_users(conn, payload); !users) return fail(std::move(users.error()));
    if (payload.session_user_id) {
      if (auto session = conn.execute(set_session_sql, *payload.session_user_id); !session)
        return fail(std::move(session.error()));
    }
    for (auto write : {write_prefs, write_profiles, write_scans, write_imports}) {
      if (auto written = write(conn, payload); !written) return fail(std::move(written.error()));
    }
    // Must stay after every write: set earlier, a failure further on would leave rows out for
    // good, since later calls would stop at the check above.
    if (auto set = meta_set(conn, frontend_migrated_marker, "1"); !set) return fail(std::move(set.error()));
    outcome.migrated = true;
    return outcome;
  });
}

// The event is sent after with_db has returned, and also when the marker left nothing to write; a
// failed run sends none.
Result<LegacyMigrationResult> db_migrate_legacy(App& app, DbState& db, const LegacyFrontendPayload& payload) {
  auto outcome = migrate_legacy_frontend(db, app, payload);
  if (outcome) emit_db_changed(app, "meta", "migrate", std::nullopt);
  return outcome;
}

}  // namespace tg
