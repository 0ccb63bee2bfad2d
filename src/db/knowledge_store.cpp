/*
 * Stores one knowledge dictionary per profile as a header row in knowledge_meta and one row per
 * artist in knowledge_artists. Saving replaces both in one transaction, so a failure part-way
 * leaves the earlier dictionary in place. Loading starts from the header, or a default one, and
 * adds the artists to it row by row. save_knowledge and load_knowledge take a Connection and
 * expect the lock to be held already; the two profile functions at the end take the lock and call
 * them.
 */
#include "db/knowledge_store.hpp"

#include <limits>

#include "core/json.hpp"
#include "db/strict_row.hpp"

namespace tg {

using collections::StrictRow;

namespace {

constexpr std::string_view upsert_meta_sql =
    "INSERT INTO knowledge_meta (profile_id, version, synced_at, display_name, liked_count) "
    "VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(profile_id) DO UPDATE SET version = excluded.version, synced_at = excluded.synced_at, "
    "display_name = excluded.display_name, liked_count = excluded.liked_count";

constexpr std::string_view insert_artist_sql =
    "INSERT INTO knowledge_artists (profile_id, artist_key, name, spotify_id, likes, raw_genres, parent, sub) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";

constexpr std::string_view read_meta_sql =
    "SELECT version, synced_at, display_name, liked_count FROM knowledge_meta WHERE profile_id = ?1";

constexpr std::string_view read_artists_sql =
    "SELECT artist_key, name, spotify_id, likes, raw_genres, parent, sub FROM knowledge_artists "
    "WHERE profile_id = ?1";

// Upper bounds for stored integers: the first keeps the casts to uint32_t lossless (4294967296
// would become 0), the second is the largest value an SQLite integer column holds.
constexpr std::uint64_t max_u32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t max_i64 = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

/// A stored genre list: text that is not a JSON array of strings reads as an empty list.
std::vector<std::string> read_raw_genres(const std::string& text) {
  const Json value = Json::parse(text, nullptr, false);
  std::vector<std::string> genres;
  if (!value.is_array()) return genres;
  genres.reserve(value.size());
  for (const Json& genre : value) {
    // One entry that is not a string empties the whole list: ["rock", 3] reads as no genres, not
    // as ["rock"].
    if (!genre.is_string()) return {};
    genres.push_back(genre.get<std::string>());
  }
  return genres;
}

/// The header a dictionary has before its first save.
Knowledge default_knowledge() {
  Knowledge knowledge;
  knowledge.version = 1;
  knowledge.syncedAt.reset();
  knowledge.displayName.reset();
  knowledge.likedCount = 0;
  return knowledge;
}

// Column numbers follow read_meta_sql. The two texts may be NULL and then stay unset; a failed
// read of any column fails the whole header, which load_knowledge replaces with the default.
Result<Knowledge> read_header(const StrictRow& row) {
  auto version = row.unsigned_integer(0, max_u32);
  if (!version) return fail(version.error());
  auto synced_at = row.optional_text(1);
  if (!synced_at) return fail(synced_at.error());
  auto display_name = row.optional_text(2);
  if (!display_name) return fail(display_name.error());
  auto liked_count = row.unsigned_integer(3, max_i64);
  if (!liked_count) return fail(liked_count.error());
  Knowledge knowledge;
  knowledge.version = static_cast<std::uint32_t>(*version);
  knowledge.syncedAt = std::move(*synced_at);
  knowledge.displayName = std::move(*display_name);
  knowledge.likedCount = *liked_count;
  return knowledge;
}

// Column numbers follow read_artists_sql. The artist is built only after every column has been
// read, so a failing row adds nothing to the dictionary.
Result<void> read_artist(const StrictRow& row, Knowledge& knowledge) {
  auto key = row.text(0);
  if (!key) return fail(key.error());
  auto name = row.text(1);
  if (!name) return fail(name.error());
  auto spotify_id = row.text(2);
  if (!spotify_id) return fail(spotify_id.error());
  auto likes = row.unsigned_integer(3, max_u32);
  if (!likes) return fail(likes.error());
  auto raw_genres = row.text(4);
  if (!raw_genres) return fail(raw_genres.error());
  auto parent = row.text(5);
  if (!parent) return fail(parent.error());
  auto sub = row.text(6);
  if (!sub) return fail(sub.error());
  KnowledgeArtist artist;
  artist.name = std::move(*name);
  artist.spotifyId = std::move(*spotify_id);
  artist.likes = static_cast<std::uint32_t>(*likes);
  artist.rawGenres = read_raw_genres(*raw_genres);
  artist.parent = std::move(*parent);
  artist.sub = std::move(*sub);
  knowledge.artists.insert_or_assign(std::move(*key), std::move(artist));
  return {};
}

}  // namespace

// Opens its own transaction, and SQLite refuses a BEGIN inside another, so the caller must not
// have one open.
Result<void> save_knowledge(Connection& conn, const std::string& profile_id, const Knowledge& knowledge) {
  // Checked before anything is written: past this limit the cast to int64_t below would store a
  // negative count.
  if (knowledge.likedCount > max_i64) return fail("Integer out of range for liked_count");
  return in_transaction(conn, [&]() -> Result<void> {
    auto meta = conn.execute(upsert_meta_sql, profile_id, static_cast<std::int64_t>(knowledge.version),
                             knowledge.syncedAt, knowledge.displayName,
                             static_cast<std::int64_t>(knowledge.likedCount));
    if (!meta) return meta;
    // Clearing the profile's rows first drops artists that have left the dictionary and lets the
    // plain INSERT reuse their keys. With no artists in the dictionary, the header alone remains.
    if (auto ran = conn.execute("DELETE FROM knowledge_artists WHERE profile_id = ?1", profile_id); !ran) return ran;
    // Prepared once and reused for every artist; an error returned from here on makes
    // in_transaction roll back the header and the deletion too.
    auto insert = conn.prepare(insert_artist_sql);
    if (!insert) return fail(std::move(insert.error()));
    std::string raw_genres;
    for (const auto& [key, artist] : knowledge.artists) {
      raw_genres = to_json_text(artist.rawGenres);
      auto bound = insert->bind_all(profile_id, key, artist.name, artist.spotifyId,
                                    static_cast<std::int64_t>(artist.likes), raw_genres, artist.parent, artist.sub);
      if (!bound) return bound;
      if (auto ran = insert->run(); !ran) return ran;
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
      // next artist could not be bound without this.
      insert->reset();
    }
    return {};
  });
}

// Artist rows are still read when the header falls back to the default, and are treated more
// strictly: one that cannot be read fails the whole load.
Result<Knowledge> load_knowledge(Connection& conn, const std::string& profile_id) {
  // A missing or unreadable header is the default one, never an error.
  Knowledge knowledge = collections::query_one(conn, read_meta_sql, read_header, profile_id).value_or(default_knowledge());
  auto rows = conn.prepare(read_artists_sql);
  if (!rows) return fail(std::move(rows.error()));
  if (auto bound = rows->bind(1, profile_id); !bound) return fail(bound.error());
  auto read = collections::for_each_row(*rows, [&](const StrictRow& row) { return read_artist(row, knowledge); });
  if (!read) return fail(std::move(read.error()));
  return knowledge;
}

// Sends no "db-changed" event itself.
Result<void> write_profile_knowledge(DbState& db, const std::string& profile_id, const Knowledge& knowledge) {
  return with_db(db, [&](Connection& conn) { return save_knowledge(conn, profile_id, knowledge); });
}

Result<Knowledge> read_profile_knowledge(DbState& db, const std::string& profile_id) {
  // Header and artists are read under one hold of the lock, so no save through with_db can fall
  // between the two queries.
  return with_db(db, [&](Connection& conn) { return load_knowledge(conn, profile_id); });
}

}  // namespace tg
