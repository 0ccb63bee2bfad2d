/*
 * Runs the list, save and activate commands for import snapshots, each as one with_db call around
 * a function of the database layer. The two writing commands emit their change after with_db has
 * returned success, so a failed write announces nothing.
 */
#include "spotify_profiles/import_snapshots.hpp"

#include "db/connection.hpp"
#include "db/spotify_imports.hpp"

namespace tg {

Result<std::vector<DbSpotifyImport>> db_list_spotify_imports(DbState& db, const std::string& user_id) {
  return with_db(db, [&](Connection& conn) { return list_spotify_imports(conn, user_id); });
}

Result<DbSpotifyImport> db_upsert_spotify_import(App& app, DbState& db, const DbSpotifyImport& snapshot) {
  auto saved = with_db(db, [&](Connection& conn) { return upsert_spotify_import(conn, snapshot); });
  if (!saved) return fail(std::move(saved.error()));
  emit_db_changed(app, "spotify_imports", "upsert", snapshot.id);
  // This is the caller's record, not the row read back, so columns a re-save keeps may differ from
  // it.
  return snapshot;
}

Result<void> db_set_active_spotify_import(App& app, DbState& db, const std::string& user_id,
                                          const std::string& import_id) {
  auto updated = with_db(db, [&](Connection& conn) { return set_active_spotify_import(conn, user_id, import_id); });
  if (!updated) return updated;
  emit_db_changed(app, "spotify_imports", "activate", import_id);
  return {};
}

}  // namespace tg
