/*
 * Keeps a user's import snapshots in `spotify_imports`: one call lists them, one stores a
 * snapshot, one moves the active flag. Each goes through with_db to get its connection. Reads pass
 * row by row through a strict mapper, so a column of the wrong type fails the whole list. The two
 * writers keep at most one active snapshot per user by changing the flags together, and they emit
 * a change event only once the write has succeeded.
 */
#include "db/spotify_imports.hpp"

#include "core/json.hpp"
#include "db/strict_row.hpp"

namespace tg {

using collections::StrictRow;

namespace {

// The column order is a contract with map_spotify_import_row, which reads by position (0 is id, 13
// is is_active). Adding or moving a column here means renumbering there.
constexpr std::string_view list_imports_sql =
    "SELECT id, user_id, profile_id, profile_name, display_name, avatar_url, saved_at, synced_at, liked_count, "
    "artist_count, classified_artists, group_count, top_genres, is_active FROM spotify_imports "
    "WHERE user_id = ?1 ORDER BY saved_at DESC";

// On a known id, user_id and profile_id are missing from the SET list, so a stored snapshot keeps
// its first owner and profile while the other columns are replaced.
constexpr std::string_view upsert_import_sql =
    "INSERT INTO spotify_imports (id, user_id, profile_id, profile_name, display_name, avatar_url, saved_at, "
    "synced_at, liked_count, artist_count, classified_artists, group_count, top_genres, is_active) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
    "ON CONFLICT(id) DO UPDATE SET profile_name = excluded.profile_name, display_name = excluded.display_name, "
    "avatar_url = excluded.avatar_url, saved_at = excluded.saved_at, synced_at = excluded.synced_at, "
    "liked_count = excluded.liked_count, artist_count = excluded.artist_count, "
    "classified_artists = excluded.classified_artists, group_count = excluded.group_count, "
    "top_genres = excluded.top_genres, is_active = excluded.is_active";

Result<DbSpotifyImport> map_spotify_import_row(const StrictRow& row) {
  DbSpotifyImport snapshot;
  std::string* texts[] = {&snapshot.id, &snapshot.user_id, &snapshot.profile_id, &snapshot.profile_name};
  for (int i = 0; i < 4; ++i) {
    auto text = row.text(i);
    if (!text) return fail(text.error());
    *texts[i] = std::move(*text);
  }
  auto display_name = row.optional_text(4);
  if (!display_name) return fail(display_name.error());
  auto avatar_url = row.optional_text(5);
  if (!avatar_url) return fail(avatar_url.error());
  auto saved_at = row.integer(6);
  if (!saved_at) return fail(saved_at.error());
  auto synced_at = row.optional_text(7);
  if (!synced_at) return fail(synced_at.error());
  // The pointers follow the SELECT order: i = 0 reads column 8 into liked_count, i = 3 reads
  // column 11 into group_count.
  std::int64_t* counts[] = {&snapshot.liked_count, &snapshot.artist_count, &snapshot.classified_artists,
                            &snapshot.group_count};
  for (int i = 0; i < 4; ++i) {
    auto count = row.integer(8 + i);
    if (!count) return fail(count.error());
    *counts[i] = *count;
  }
  // The column itself must be text, or the row fails; only the content of that text is treated
  // leniently below.
  auto top_genres = row.text(12);
  if (!top_genres) return fail(top_genres.error());
  auto active = row.flag(13);
  if (!active) return fail(active.error());
  snapshot.display_name = std::move(*display_name);
  snapshot.avatar_url = std::move(*avatar_url);
  snapshot.saved_at = *saved_at;
  snapshot.synced_at = std::move(*synced_at);
  // A stored list that no longer reads as one lists as no top genres.
  if (auto peeks = read_import_top_genres_text(*top_genres)) snapshot.top_genres = std::move(*peeks);
  snapshot.is_active = *active;
  return snapshot;
}

}  // namespace

Result<std::vector<DbSpotifyImport>> db_list_spotify_imports(DbState& db, const std::string& user_id) {
  return with_db(db, [&](Connection& conn) {
    return collections::list_rows<DbSpotifyImport>(conn, list_imports_sql, user_id, map_spotify_import_row);
  });
}

Result<DbSpotifyImport> db_upsert_spotify_import(App& app, DbState& db, const DbSpotifyImport& snapshot) {
  const std::string top_genres = to_json_text(snapshot.top_genres);
  auto saved = with_db(db, [&](Connection& conn) {
    return in_transaction(conn, [&]() -> Result<void> {
    // Clearing comes before the upsert, since the other order would wipe the flag just written. An
    // inactive snapshot leaves the flags of the user's other rows alone. The shared transaction
    // means a failed upsert also undoes the clearing, so the earlier active snapshot stays active.
    if (snapshot.is_active) {
      auto cleared =
          conn.execute("UPDATE spotify_imports SET is_active = 0 WHERE user_id = ?1", snapshot.user_id);
      if (!cleared) return cleared;
    }
    auto upserted = conn.execute(upsert_import_sql, snapshot.id, snapshot.user_id, snapshot.profile_id,
                                         snapshot.profile_name, snapshot.display_name, snapshot.avatar_url,
                                         snapshot.saved_at, snapshot.synced_at, snapshot.liked_count,
                                         snapshot.artist_count, snapshot.classified_artists, snapshot.group_count,
                                         top_genres, collections::flag_value(snapshot.is_active));
    return upserted;
    });
  });
  if (!saved) return fail(std::move(saved.error()));
  emit_db_changed(app, "spotify_imports", "upsert", snapshot.id);
  return snapshot;
}

Result<void> db_set_active_spotify_import(App& app, DbState& db, const std::string& user_id,
                                          const std::string& import_id) {
  // One statement both sets and clears, so no explicit transaction is needed: with rows a, b and c
  // and import_id b, the flags become 0, 1, 0. An id that matches none of the user's rows leaves
  // them all at 0.
  auto updated = with_db(db, [&](Connection& conn) {
    return conn.execute(
        "UPDATE spotify_imports SET is_active = CASE WHEN id = ?1 THEN 1 ELSE 0 END WHERE user_id = ?2",
        import_id, user_id);
  });
  if (!updated) return updated;
  emit_db_changed(app, "spotify_imports", "activate", import_id);
  return {};
}

}  // namespace tg
