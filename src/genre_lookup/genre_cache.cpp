/*
 * Moves the genre cache between its SQLite table and a GenreCacheMap. Reading stops at the first
 * database error or value that is not text and then gives no partial map; `load_genre_cache` turns
 * such a failure, or an application without a database, into an empty map. Writing prepares one
 * upsert inside a transaction and runs it again for each changed key, handing the first error back
 * through `in_transaction`.
 */
#include "genre_lookup/genre_cache.hpp"

#include "app/app.hpp"
#include "db/connection.hpp"

namespace tg {

namespace {

// A value stored by hand with another type is an error of the read, as for every text column.
Result<std::string> text_column(const Statement& stmt, int column, std::string_view name) {
  // The type has to be checked before the text is read, because SQLite converts on reading: a
  // stored integer 5 would come back as the text "5".
  const int type = sqlite3_column_type(stmt.handle(), column);
  if (type != SQLITE_TEXT) {
    const char* kind = type == SQLITE_INTEGER ? "Integer" : type == SQLITE_FLOAT ? "Real"
                       : type == SQLITE_BLOB  ? "Blob"
                                              : "Null";
    return fail("Invalid column type " + std::string(kind) + " at index: " + std::to_string(column) +
                ", name: " + std::string(name));
  }
  return stmt.text(column);
}

}  // namespace

Result<GenreCacheMap> read_genre_cache_rows(DbState& db) {
  return with_db(db, [](Connection& conn) -> Result<GenreCacheMap> {
    auto stmt = conn.prepare("SELECT artist_key, genre FROM genre_cache");
    if (!stmt) return fail(std::move(stmt.error()));
    GenreCacheMap rows;
    while (true) {
      auto row = stmt->step();
      if (!row) return fail(std::move(row.error()));
      // A step has three outcomes: an error, a row, or the end of the table, which leaves the
      // loop.
      if (!*row) break;
      auto key = text_column(*stmt, 0, "artist_key");
      if (!key) return fail(std::move(key.error()));
      auto genre = text_column(*stmt, 1, "genre");
      if (!genre) return fail(std::move(genre.error()));
      rows.insert_or_assign(std::move(*key), std::move(*genre));
    }
    return rows;
  });
}

GenreCacheMap load_genre_cache(App& app) {
  DbState* db = app.state<DbState>();
  if (db == nullptr) return {};
  auto rows = read_genre_cache_rows(*db);
  return rows ? std::move(*rows) : GenreCacheMap{};
}

Result<void> write_genre_cache_changes(DbState& db, const GenreCacheMap& changes) {
  return with_db(db, [&](Connection& conn) -> Result<void> {
    return in_transaction(conn, [&]() -> Result<void> {
      // The WHERE keeps a genre that an overlapping run found while this one found nothing.
      auto stmt = conn.prepare(
          "INSERT INTO genre_cache (artist_key, genre) VALUES (?1, ?2) "
          "ON CONFLICT(artist_key) DO UPDATE SET genre = excluded.genre "
          "WHERE excluded.genre <> ''");
      if (!stmt) return fail(std::move(stmt.error()));
      for (const auto& [key, genre] : changes) {
        if (auto bound = stmt->bind_all(key, genre); !bound) return bound;
        if (auto ran = stmt->run(); !ran) return ran;
        // SQLite refuses new bindings on a statement that was stepped and not reset, so this must
        // come before the next key.
        stmt->reset();
      }
      return {};
    });
  });
}

}  // namespace tg
