/*
 * Runs the favourites and account-preset commands against the database and announces changed rows
 * to the app. Every function does its query inside with_db, which passes the lambda a connection.
 * The list functions return that result as it is, while the writing ones emit a db-changed event
 * only after with_db has come back without an error, so a failed write is never announced.
 */
#include "accounts/favorites.hpp"

#include "db/connection.hpp"
#include "db/favorites.hpp"

namespace tg {

Result<std::vector<DbFavorite>> db_list_favorites(DbState& db, const std::string& user_id) {
  return with_db(db, [&](Connection& conn) { return list_favorites(conn, user_id); });
}

Result<DbFavorite> db_upsert_favorite(App& app, DbState& db, const DbFavorite& favorite) {
  auto stored = with_db(db, [&](Connection& conn) { return upsert_favorite(conn, favorite); });
  if (!stored) return stored;
  // The event carries the id of the stored row, not the one in the caller's argument.
  emit_db_changed(app, "favorites", "upsert", stored->id);
  return stored;
}

Result<void> db_delete_favorite(App& app, DbState& db, const std::string& favorite_id) {
  auto deleted = with_db(db, [&](Connection& conn) { return delete_favorite(conn, favorite_id); });
  if (!deleted) return deleted;
  emit_db_changed(app, "favorites", "delete", favorite_id);
  return {};
}

Result<std::vector<DbAccountPreset>> db_list_account_presets(DbState& db, const std::string& user_id) {
  return with_db(db, [&](Connection& conn) { return list_account_presets(conn, user_id); });
}

Result<DbAccountPreset> db_upsert_account_preset(App& app, DbState& db, const DbAccountPreset& preset) {
  auto stored = with_db(db, [&](Connection& conn) { return upsert_account_preset(conn, preset); });
  if (!stored) return stored;
  emit_db_changed(app, "account_presets", "upsert", stored->id);
  return stored;
}

Result<void> db_delete_account_preset(App& app, DbState& db, const std::string& preset_id) {
  auto deleted = with_db(db, [&](Connection& conn) { return delete_account_preset(conn, preset_id); });
  if (!deleted) return fail(std::move(deleted.error()));
  // A delete that ran but reports false becomes an error here, before the event is sent.
  if (!*deleted) return fail("Preset introuvable.");
  emit_db_changed(app, "account_presets", "delete", preset_id);
  return {};
}

}  // namespace tg
