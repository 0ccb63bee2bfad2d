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

constexpr std::string_view upsert_preset_sql =
    "INSERT INTO account_presets (id, user_id, name, prefs_json, created_at, updated_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, prefs_json = excluded.prefs_json, "
    "updated_at = excluded.updated_at "
    "RETURNING created_at";

constexpr std::string_view list_favorites_sql =
    "SELECT id, user_id, kind, ref_key, title, meta_json, created_at, updated_at FROM favorites "
    "WHERE user_id = ?1 ORDER BY updated_at DESC";

constexpr std::string_view list_presets_sql =
    "SELECT id, user_id, name, prefs_json, created_at, updated_at FROM account_presets "
    "WHERE user_id = ?1 ORDER BY updated_at DESC";

/// Stored free JSON; a text that no longer parses reads as an empty object.
Json read_free_json(const std::string& text) {
  auto value = parse_json(text);
  return value ? std::move(*value) : Json::object();
}

/// The creation time of a first write: the sent one when it is a real time, else now.
struct StampedTimes {
  std::int64_t created_at;
  std::int64_t updated_at;
};

StampedTimes stamp(std::int64_t sent_created_at) {
  const std::int64_t now = collections::now_millis();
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
  auto created = StrictRow(*statement).integer(0);
  if (!created) return fail(created.error());
  if (auto rest = statement->run(); !rest) return fail(rest.error());
  return *created;
}

Result<DbFavorite> map_favorite_row(const StrictRow& row) {
  DbFavorite favorite;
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

Result<std::vector<DbFavorite>> list_favorites(Connection& conn, const std::string& user_id) {
  return collections::list_rows<DbFavorite>(conn, list_favorites_sql, user_id, map_favorite_row);
}

Result<DbFavorite> upsert_favorite(Connection& conn, const DbFavorite& favorite) {
  DbFavorite stored = favorite;
  const StampedTimes times = stamp(favorite.created_at);
  stored.updated_at = times.updated_at;
  const std::string meta_json = to_json_text(favorite.meta);
  auto created = upsert_returning_created(conn, upsert_favorite_sql, stored.id, stored.user_id, stored.kind,
                                          stored.ref_key, stored.title, meta_json, times.created_at,
                                          times.updated_at);
  if (!created) return fail(std::move(created.error()));
  stored.created_at = *created;
  return stored;
}

Result<void> delete_favorite(Connection& conn, const std::string& favorite_id) {
  return conn.execute("DELETE FROM favorites WHERE id = ?1", favorite_id);
}

Result<std::vector<DbAccountPreset>> list_account_presets(Connection& conn, const std::string& user_id) {
  return collections::list_rows<DbAccountPreset>(conn, list_presets_sql, user_id, map_preset_row);
}

Result<DbAccountPreset> upsert_account_preset(Connection& conn, const DbAccountPreset& preset) {
  DbAccountPreset stored = preset;
  const StampedTimes times = stamp(preset.created_at);
  stored.updated_at = times.updated_at;
  const std::string prefs_json = to_json_text(preset.prefs);
  auto created = upsert_returning_created(conn, upsert_preset_sql, stored.id, stored.user_id, stored.name,
                                          prefs_json, times.created_at, times.updated_at);
  if (!created) return fail(std::move(created.error()));
  stored.created_at = *created;
  return stored;
}

Result<bool> delete_account_preset(Connection& conn, const std::string& preset_id) {
  auto ran = conn.execute("DELETE FROM account_presets WHERE id = ?1", preset_id);
  if (!ran) return fail(std::move(ran.error()));
  return conn.changes() > 0;
}

}  // namespace tg
