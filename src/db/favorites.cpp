/*
 * Keeps users' favourites and settings presets in two tables, with list, upsert and delete for
 * both. Each operation runs a single statement inside with_db, so none opens a transaction of its
 * own. An upsert stamps its times and turns the free JSON into text before taking the lock, then
 * answers with the sent record carrying the creation time the database holds. Writes call
 * emit_db_changed only once with_db has returned without an error; lists announce nothing.
 */
#include "db/favorites.hpp"

#include "core/json.hpp"
#include "db/strict_row.hpp"

namespace tg {

using collections::StrictRow;

namespace {

// On a second favourite for the same user, kind and key the stored row takes the new id and
// details but keeps its creation time, which RETURNING hands back so the answer tells the truth.
constexpr std::string_view upsert_favorite_sql =
    "INSERT INTO favorites (id, user_id, kind, ref_key, title, meta_json, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
    "ON CONFLICT(user_id, kind, ref_key) DO UPDATE SET title = excluded.title, meta_json = excluded.meta_json, "
    "updated_at = excluded.updated_at, id = excluded.id "
    "RETURNING created_at";

// The conflict target is the id alone, so SQLite prepares this only if a primary key or unique
// index covers it. created_at is left out of the SET list: an update keeps the first value, and
// RETURNING gives that one rather than ?5.
constexpr std::string_view upsert_preset_sql =
    "INSERT INTO account_presets (id, user_id, name, prefs_json, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, prefs_json = excluded.prefs_json, "
    "updated_at = excluded.updated_at "
    "RETURNING created_at";

// map_favorite_row reads these columns by position, 0 to 7, so a column added or moved here must
// be followed there.
constexpr std::string_view list_favorites_sql =
    "SELECT id, user_id, kind, ref_key, title, meta_json, created_at, updated_at FROM favorites "
    "WHERE user_id = ?1 ORDER BY updated_at DESC";

constexpr std::string_view list_presets_sql =
    "SELECT id, user_id, name, prefs_json, created_at, updated_at FROM account_presets "
    "WHERE user_id = ?1 ORDER BY updated_at DESC";

/// Stored free JSON; a text that no longer parses reads as an empty object.
Json read_free_json(const std::string& text) {
  // The last argument turns parse exceptions off. Rows are mapped inside with_db, where an
  // escaping exception would poison the lock for the rest of the process. Valid JSON that is not
  // an object, such as 3 or [], is returned as it stands.
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return Json::object();
  return value;
}

/// The creation time of a first write: the sent one when it is a real time, else now.
struct StampedTimes {
  std::int64_t created_at;
  std::int64_t updated_at;
};

StampedTimes stamp(std::int64_t sent_created_at) {
  const std::int64_t now = collections::now_millis();
  // A sent 0 or -5 gives {now, now}; a sent 1700000000000 gives {1700000000000, now}. The clock is
  // read once, so both fields agree when no time was sent.
  return {sent_created_at < 1 ? now : sent_created_at, now};
}

/// Runs an upsert whose statement answers the stored `created_at`.
template <class... A>
Result<std::int64_t> upsert_returning_created(Connection& conn, std::string_view sql, const A&... values) {
  auto statement = conn.prepare(sql);
  if (!statement) return fail(std::move(statement.error()));
  if (auto bound = statement->bind_all(values...); !bound) return fail(bound.error());
  auto row = statement->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(std::string(collections::no_rows_text));
  // Must come before the run() below, because a column can be read only while its row is the
  // current one.
  auto created = StrictRow(*statement).integer(0);
  if (!created) return fail(created.error());
  // Steps past the returned row to the end of the statement, so a failure while the write
  // completes is reported here instead of being lost at finalisation.
  if (auto rest = statement->run(); !rest) return fail(rest.error());
  return *created;
}

Result<DbFavorite> map_favorite_row(const StrictRow& row) {
  DbFavorite favorite;
  // Entry i receives column i; the loop bound must stay equal to the length of this array.
  std::string* texts[] = {&favorite.id, &favorite.user_id, &favorite.kind, &favorite.ref_key, &favorite.title};
  for (int i = 0; i < 5; ++i) {
    auto text = row.text(i);
    if (!text) return fail(text.error());
    *texts[i] = std::move(*text);
  }
  auto meta = row.text(5);
  if (!meta) return fail(meta.error());
  auto created = row.integer(6);
  if (!created) return fail(created.error());
  auto updated = row.integer(7);
  if (!updated) return fail(updated.error());
  favorite.meta = read_free_json(*meta);
  favorite.created_at = *created;
  favorite.updated_at = *updated;
  return favorite;
}

Result<DbAccountPreset> map_preset_row(const StrictRow& row) {
  DbAccountPreset preset;
  std::string* texts[] = {&preset.id, &preset.user_id, &preset.name};
  for (int i = 0; i < 3; ++i) {
    auto text = row.text(i);
    if (!text) return fail(text.error());
    *texts[i] = std::move(*text);
  }
  auto prefs = row.text(3);
  if (!prefs) return fail(prefs.error());
  auto created = row.integer(4);
  if (!created) return fail(created.error());
  auto updated = row.integer(5);
  if (!updated) return fail(updated.error());
  preset.prefs = read_free_json(*prefs);
  preset.created_at = *created;
  preset.updated_at = *updated;
  return preset;
}

}  // namespace

Result<std::vector<DbFavorite>> db_list_favorites(DbState& db, const std::string& user_id) {
  return with_db(db, [&](Connection& conn) { return collections::list_rows<DbFavorite>(conn, list_favorites_sql, user_id, map_favorite_row); });
}

// With a row stored at created_at 1000, sending the same user, kind and key with created_at 0 at
// time 5000 binds 5000 twice, yet the answer has created_at 1000 and updated_at 5000. If the sent
// id differs, the old id no longer matches any row.
Result<DbFavorite> db_upsert_favorite(App& app, DbState& db, const DbFavorite& favorite) {
  DbFavorite stored = favorite;
  const StampedTimes times = stamp(favorite.created_at);
  stored.updated_at = times.updated_at;
  // Serialised before with_db, so the lock is not held meanwhile and an exception here cannot
  // poison it.
  const std::string meta_json = to_json_text(favorite.meta);
  auto created = with_db(db, [&](Connection& conn) {
    return upsert_returning_created(conn, upsert_favorite_sql, stored.id, stored.user_id, stored.kind,
                                    stored.ref_key, stored.title, meta_json, times.created_at, times.updated_at);
  });
  if (!created) return fail(std::move(created.error()));
  stored.created_at = *created;
  emit_db_changed(app, "favorites", "upsert", stored.id);
  return stored;
}

Result<void> db_delete_favorite(App& app, DbState& db, const std::string& favorite_id) {
  auto deleted = with_db(db, [&](Connection& conn) {
    return conn.execute("DELETE FROM favorites WHERE id = ?1", favorite_id);
  });
  if (!deleted) return deleted;
  // Sent even when no row had this id, since the row count is not looked at.
  emit_db_changed(app, "favorites", "delete", favorite_id);
  return {};
}

Result<std::vector<DbAccountPreset>> db_list_account_presets(DbState& db, const std::string& user_id) {
  return with_db(db, [&](Connection& conn) { return collections::list_rows<DbAccountPreset>(conn, list_presets_sql, user_id, map_preset_row); });
}

Result<DbAccountPreset> db_upsert_account_preset(App& app, DbState& db, const DbAccountPreset& preset) {
  DbAccountPreset stored = preset;
  const StampedTimes times = stamp(preset.created_at);
  stored.updated_at = times.updated_at;
  const std::string prefs_json = to_json_text(preset.prefs);
  auto created = with_db(db, [&](Connection& conn) {
    return upsert_returning_created(conn, upsert_preset_sql, stored.id, stored.user_id, stored.name, prefs_json,
                                    times.created_at, times.updated_at);
  });
  if (!created) return fail(std::move(created.error()));
  stored.created_at = *created;
  emit_db_changed(app, "account_presets", "upsert", stored.id);
  return stored;
}

Result<void> db_delete_account_preset(App& app, DbState& db, const std::string& preset_id) {
  auto deleted = with_db(db, [&](Connection& conn) -> Result<bool> {
    auto ran = conn.execute("DELETE FROM account_presets WHERE id = ?1", preset_id);
    if (!ran) return fail(std::move(ran.error()));
    // Read while the lock is still held: the connection is shared, and another command's write
    // would replace the count.
    return conn.changes() > 0;
  });
  if (!deleted) return fail(std::move(deleted.error()));
  // Returns before the announcement, so an unknown id changes nothing and sends no event.
  if (!*deleted) return fail("Preset introuvable.");
  emit_db_changed(app, "account_presets", "delete", preset_id);
  return {};
}

}  // namespace tg
