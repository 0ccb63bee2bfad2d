// The stored artist dictionary: saved as a whole per profile, loaded back with its defaults, and
// read leniently where the stored lists or header no longer read.

#include <gtest/gtest.h>

#include "db/knowledge_store.hpp"
#include "support/collections_fixtures.hpp"

namespace tg {
namespace {

// Saves and loads whole artist dictionaries with write_profile_knowledge and
// read_profile_knowledge, calling them directly on the test app's database rather than through
// commands. A dictionary is a header plus artists under a text key, and both are stored per
// profile. Most checks compare the loaded value with the one saved; others damage rows with SQL
// first, to show which damage is tolerated and which fails the load.
KnowledgeArtist artist(const std::string& name, std::uint32_t likes, std::vector<std::string> genres,
                       const std::string& parent, const std::string& sub) {
  KnowledgeArtist a;
  a.name = name;
  a.spotifyId = "sp-" + name;
  a.likes = likes;
  a.rawGenres = std::move(genres);
  a.parent = parent;
  a.sub = sub;
  return a;
}

// The two artists differ on purpose: one has genres, among them a non-ASCII one, and the other has
// no genres and an empty sub. Their keys sort as daft punk, miles davis, the order the raw_genres
// check relies on.
Knowledge dictionary() {
  Knowledge k;
  k.version = 3;
  k.syncedAt = "2024-05-01T10:00:00Z";
  k.displayName = "Ana";
  k.likedCount = 42;
  k.artists.emplace("daft punk", artist("Daft Punk", 7, {"french house", "électro"}, "Électro", "House"));
  k.artists.emplace("miles davis", artist("Miles Davis", 2, {}, "Jazz", ""));
  return k;
}

// A profile without stored rows is not an error. It loads as a default dictionary whose version is
// 1, not 0.
TEST(CollectionsKnowledgeStore, NeverSavedLoadsTheDefaultHeader) {
  test::TestApp app;
  auto loaded = read_profile_knowledge(test::db_of(app), "p1");
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->version, 1u);
  EXPECT_EQ(loaded->likedCount, 0u);
  EXPECT_EQ(loaded->syncedAt, std::nullopt);
  EXPECT_EQ(loaded->displayName, std::nullopt);
  EXPECT_TRUE(loaded->artists.empty());
}

TEST(CollectionsKnowledgeStore, SavesReplaceTheProfilesDictionaryWhole) {
  test::TestApp app;
  DbState& db = test::db_of(app);
  ASSERT_TRUE(write_profile_knowledge(db, "p1", dictionary()));
  // p2 gets the same artist keys as p1, so rows must be told apart by profile as well as by key,
  // and later saves of p1 must leave these alone.
  ASSERT_TRUE(write_profile_knowledge(db, "p2", dictionary()));
  EXPECT_EQ(read_profile_knowledge(db, "p1").value(), dictionary());

  // Shares no artist with the first dictionary and leaves the header at its defaults. The equality
  // below therefore holds only if the old artists and the old header values are both gone, not
  // merged.
  Knowledge second;
  second.artists.emplace("nina simone", artist("Nina Simone", 1, {"soul"}, "Soul", "Soul"));
  ASSERT_TRUE(write_profile_knowledge(db, "p1", second));
  EXPECT_EQ(read_profile_knowledge(db, "p1").value(), second);

  // Saving an empty dictionary still leaves one header row, with no artists beside it.
  ASSERT_TRUE(write_profile_knowledge(db, "p1", Knowledge{}));
  EXPECT_EQ(test::sql_column(app, "SELECT count(*) FROM knowledge_meta WHERE profile_id = 'p1'"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(test::sql_column(app, "SELECT count(*) FROM knowledge_artists WHERE profile_id = 'p1'"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(read_profile_knowledge(db, "p2").value(), dictionary());
  EXPECT_EQ(test::sql_column(app, "SELECT raw_genres FROM knowledge_artists WHERE profile_id = 'p2' ORDER BY artist_key"),
            (std::vector<std::string>{R"(["french house","électro"])", "[]"}));
  // These functions send no change event themselves, even after several saves.
  EXPECT_TRUE(app.events.named("db-changed").empty());
}

TEST(CollectionsKnowledgeStore, UnreadableStoredPartsReadLenientlyOrFailTheLoad) {
  test::TestApp app;
  DbState& db = test::db_of(app);
  ASSERT_TRUE(write_profile_knowledge(db, "p1", dictionary()));
  // Broken JSON, an object, a list holding a number and a valid list with text after it. In each
  // case the genre list comes back empty as a whole, and the artist's other fields survive.
  for (const char* text : {"not json", "{}", "[1]", R"(["a"] x)"}) {
    test::sql_exec(app, "UPDATE knowledge_artists SET raw_genres = '" + std::string(text) + "' WHERE artist_key = 'daft punk'");
    auto loaded = read_profile_knowledge(db, "p1");
    ASSERT_TRUE(loaded) << text;
    EXPECT_TRUE(loaded->artists.at("daft punk").rawGenres.empty()) << text;
    EXPECT_EQ(loaded->artists.at("daft punk").parent, "Électro") << text;
  }
  // One unreadable header column drops the whole header: displayName comes back unset though its
  // column still holds Ana. The artists are loaded regardless.
  test::sql_exec(app, "UPDATE knowledge_meta SET version = 'three'");
  auto defaulted = read_profile_knowledge(db, "p1");
  ASSERT_TRUE(defaulted);
  EXPECT_EQ(defaulted->version, 1u);
  EXPECT_EQ(defaulted->displayName, std::nullopt);
  EXPECT_EQ(defaulted->artists.size(), 2u);

  // Artist columns are read strictly, unlike the genre list and the header: likes is unsigned, so
  // -1 fails the whole load. The index in the text is the column's zero-based place in the query,
  // so reordering the selected columns changes these messages.
  test::sql_exec(app, "UPDATE knowledge_artists SET likes = -1 WHERE artist_key = 'miles davis'");
  EXPECT_EQ(read_profile_knowledge(db, "p1").error(), "Integer -1 out of range at index 3");
  test::sql_exec(app, "UPDATE knowledge_artists SET likes = 'many' WHERE artist_key = 'miles davis'");
  EXPECT_EQ(read_profile_knowledge(db, "p1").error(), "Invalid column type Text at index: 3, name: likes");
}

TEST(CollectionsKnowledgeStore, FailedSaveKeepsThePreviousDictionary) {
  test::TestApp app;
  DbState& db = test::db_of(app);
  ASSERT_TRUE(write_profile_knowledge(db, "p1", dictionary()));
  // Makes the insert fail partway through a save. The message given to RAISE is the error the save
  // returns.
  test::sql_exec(app, "CREATE TRIGGER refuse_artist BEFORE INSERT ON knowledge_artists WHEN NEW.name = 'Boom' "
                      "BEGIN SELECT RAISE(ABORT, 'artist refused'); END");
  Knowledge broken;
  broken.likedCount = 1;
  broken.artists.emplace("boom", artist("Boom", 1, {}, "", ""));
  EXPECT_EQ(write_profile_knowledge(db, "p1", broken).error(), "artist refused");
  // The previous header and artists must both be intact, so clearing the old rows and writing the
  // new ones have to succeed or be undone together. The refused save carried a likedCount of 1;
  // finding 42 shows the header was not left half replaced.
  EXPECT_EQ(read_profile_knowledge(db, "p1").value(), dictionary());

  // Must stay last: once the database is poisoned, loads fail as well as saves.
  test::poison_database(app);
  EXPECT_EQ(write_profile_knowledge(db, "p1", dictionary()).error(), "Base de données verrouillée.");
  EXPECT_EQ(read_profile_knowledge(db, "p1").error(), "Base de données verrouillée.");
}

}  // namespace
}  // namespace tg
