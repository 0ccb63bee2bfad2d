// The genre cache on the real database file: rows read whole, only the keys a run changed are
// written, in one transaction, and a genre learned by an overlapping run is never erased.

#include <gtest/gtest.h>

#include <stdexcept>

#include "db/connection.hpp"
#include "genre_lookup/genre_cache.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

// Runs the cache functions against the database of a test app, with rows planted by plain SQL and
// read back through the cache's own reader. Each test builds its own app and must keep it alive,
// since the database reference points into it. Failures surface in two ways: the row reader and
// the writer return an error text, while the loader that takes the whole app answers with an empty
// map.
DbState& db_of(test::TestApp& app) { return *app.app->state<DbState>(); }

// ASSERT_TRUE leaves only this helper, not the test that called it. After a failed statement the
// test is marked as failed but still runs on.
void exec(DbState& db, std::string_view sql) {
  auto done = with_db(db, [&](Connection& conn) { return conn.exec_batch(sql); });
  ASSERT_TRUE(done) << done.error();
}

// A failed read is reported here and then becomes an empty map, so callers can compare the result
// directly.
GenreCacheMap rows(DbState& db) {
  auto read = read_genre_cache_rows(db);
  EXPECT_TRUE(read) << read.error();
  return read ? *read : GenreCacheMap{};
}

TEST(GenreCache, ReadsEveryRowEmptyTextsIncluded) {
  test::TestApp app;
  EXPECT_TRUE(rows(db_of(app)).empty());
  // The values go in by column position, key first and genre second. The key with capitals checks
  // that reading does not normalize it.
  exec(db_of(app), "INSERT INTO genre_cache VALUES ('nekfeu','Hip-Hop/Rap'),('ghost',''),('Legacy Key','Pop')");
  EXPECT_EQ(rows(db_of(app)), (GenreCacheMap{{"Legacy Key", "Pop"}, {"ghost", ""}, {"nekfeu", "Hip-Hop/Rap"}}));
  EXPECT_EQ(load_genre_cache(*app.app), rows(db_of(app)));
}

TEST(GenreCache, WritesOnlyTheChangedKeys) {
  test::TestApp app;
  exec(db_of(app), "INSERT INTO genre_cache VALUES ('kept','Rock'),('retried',''),('found','Jazz')");
  // The four changes cover the four outcomes: an empty row gains a genre, an unknown key is added
  // without one, a stored genre meets an empty text, and an unknown key is added with its genre.
  const GenreCacheMap changes = {{"retried", "Pop"}, {"new", ""}, {"found", ""}, {"other", "Soul & Funk"}};
  ASSERT_TRUE(write_genre_cache_changes(db_of(app), changes));
  // "found" keeps the genre another run stored: an empty text never replaces a genre.
  EXPECT_EQ(rows(db_of(app)), (GenreCacheMap{{"found", "Jazz"},
                                             {"kept", "Rock"},
                                             {"new", ""},
                                             {"other", "Soul & Funk"},
                                             {"retried", "Pop"}}));
  ASSERT_TRUE(write_genre_cache_changes(db_of(app), {}));
  // Three planted rows plus two new keys make five, and an empty set of changes succeeds without
  // touching them.
  EXPECT_EQ(rows(db_of(app)).size(), 5u);
}

TEST(GenreCache, AFailedWriteLeavesTheTableAsItWas) {
  test::TestApp app;
  exec(db_of(app), "INSERT INTO genre_cache VALUES ('kept','Rock')");
  // The trigger makes one chosen key fail inside the database. In SQLite, ABORT undoes just the
  // failing statement, so earlier writes of the same call vanish only if the surrounding
  // transaction is rolled back.
  exec(db_of(app),
       "CREATE TRIGGER refuse_boom BEFORE INSERT ON genre_cache WHEN NEW.artist_key = 'zz boom' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const auto written = write_genre_cache_changes(db_of(app), {{"aa first", "Pop"}, {"kept", "Jazz"}, {"zz boom", "x"}});
  ASSERT_FALSE(written);
  // The trigger's own message reaches the caller unchanged.
  EXPECT_EQ(written.error(), "refused");
  // Neither the new key nor the change from Rock to Jazz may remain, although nothing was wrong
  // with those two by themselves.
  EXPECT_EQ(rows(db_of(app)), (GenreCacheMap{{"kept", "Rock"}}));
}

TEST(GenreCache, UnreadableRowsAndAPoisonedLock) {
  test::TestApp app;
  // The second genre is a blob, which SQLite stores as such even where text is expected.
  exec(db_of(app), "INSERT INTO genre_cache VALUES ('a','Pop'),('b',x'00ff')");
  const auto read = read_genre_cache_rows(db_of(app));
  ASSERT_FALSE(read);
  // The index counts from zero, so 1 is the genre column. One such row fails the whole read, and
  // the loader then returns nothing, not even the good row.
  EXPECT_EQ(read.error(), "Invalid column type Blob at index: 1, name: genre");
  EXPECT_TRUE(load_genre_cache(*app.app).empty());

  // An exception thrown while the connection is held poisons the lock. The lambda names its return
  // type because a body that only throws would deduce void.
  EXPECT_THROW(with_db(db_of(app), [](Connection&) -> Result<void> { throw std::runtime_error("holder failed"); }),
               std::runtime_error);
  EXPECT_EQ(read_genre_cache_rows(db_of(app)).error(), "Base de données verrouillée.");
  // Reading and writing refuse with the same message, and the loader again turns the failure into
  // an empty map.
  EXPECT_EQ(write_genre_cache_changes(db_of(app), {{"a", "Rock"}}).error(), "Base de données verrouillée.");
  EXPECT_TRUE(load_genre_cache(*app.app).empty());
}

}  // namespace
}  // namespace tg
