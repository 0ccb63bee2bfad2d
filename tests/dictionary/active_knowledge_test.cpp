// The active profile's dictionary as the local enrichment uses it: which profile loads, what a
// load classifies and stores, the whole-word lookup, and the merge of locally found genres.

#include <gtest/gtest.h>

#include "accounts/session_gate.hpp"
#include "db/knowledge_store.hpp"
#include "dictionary/active_knowledge.hpp"
#include "genre/spotify_genres.hpp"
#include "spotify_profiles/active_profile.hpp"
#include "support/collections_fixtures.hpp"

namespace tg {
namespace {

using test::db_of;

// Parameters are not in member order: `raw` comes last here but is placed before `parent` in the
// initializer. An empty `parent` marks an artist as not yet classified, which is the state most
// tests start from.
KnowledgeArtist artist(std::string name, std::string parent = "", std::string sub = "",
                       std::vector<std::string> raw = {}) {
  return {std::move(name), "", 0, std::move(raw), std::move(parent), std::move(sub)};
}

/// A stored profile that pick_active_spotify_profile can resume, with a dictionary.
void store_profile(test::TestApp& app, const std::string& id, const Knowledge& knowledge) {
  // The id is joined straight into the SQL, so it must not contain a quote.
  test::sql_exec(app, "INSERT INTO spotify_profiles (id, user_id, name, client_id, created_at, last_used_at, "
                      "liked_count) VALUES ('" + id + "', '', 'Moi', 'cid', 1, 1, 3)");
  ASSERT_TRUE(write_profile_knowledge(db_of(app), id, knowledge));
}

TEST(EnrichKnowledge, FreshDatabaseHoldsTheEmptyDictionaryAndCannotSave) {
  test::TestApp app;
  load_active_knowledge(*app.app);
  EXPECT_EQ(knowledge_snapshot(*app.app), Knowledge{});
  EXPECT_EQ(get_active_spotify_profile_id(*app.app), std::nullopt);
  // Saving needs an active profile id, which a fresh database does not give. The refusal must also
  // leave no change event behind.
  const auto saved = save_active_knowledge(*app.app, Knowledge{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Aucun profil Spotify actif pour sauvegarder le dictionnaire.");
  EXPECT_TRUE(app.events.named("db-changed").empty());
}

TEST(EnrichKnowledge, LoadPicksTheStoredProfileAndStoresWhatItClassified) {
  test::TestApp app;
  Knowledge stored;
  // The three artists cover the outcomes of a load: one is placed through its raw genre, one has
  // nothing to go by, and one is already placed under Rock although its raw genre points
  // elsewhere.
  stored.artists["nekfeu mc"] = artist("Nekfeu MC", "", "", {"french hip hop"});
  stored.artists["zorglub"] = artist("Zorglub");
  stored.artists["set"] = artist("Set", "Rock", "Rock", {"french hip hop"});
  store_profile(app, "p_1", stored);
  set_active_spotify_profile_id(*app.app, std::string(legacy_profile_id));  // "legacy" counts as none
  // Drops events from the setup, so the comparison below sees just those of the load.
  app.events.clear();

  load_active_knowledge(*app.app);
  EXPECT_EQ(get_active_spotify_profile_id(*app.app), "p_1");
  EXPECT_EQ(test::sql_column(app, "SELECT value FROM meta WHERE key = 'active_spotify_profile'"),
            std::vector<std::string>{"p_1"});

  // The expected place is computed with the classifier itself, so the test does not depend on
  // where the genre tree puts "french hip hop". The first path element becomes `parent` and the
  // last becomes `sub`.
  const auto expected = classify_spotify_genres(std::vector<std::string>{"french hip hop"});
  ASSERT_TRUE(expected);
  const Knowledge loaded = knowledge_snapshot(*app.app);
  EXPECT_EQ(loaded.artists.at("nekfeu mc").parent, expected->path.front());
  EXPECT_EQ(loaded.artists.at("nekfeu mc").sub, expected->path.back());
  EXPECT_EQ(loaded.artists.at("zorglub").parent, "") << "nothing places it";
  EXPECT_EQ(loaded.artists.at("set").parent, "Rock") << "a classified artist is never reclassified";
  // Memory and database must agree after a load that classified something, with one save event for
  // the whole dictionary.
  EXPECT_EQ(*read_profile_knowledge(db_of(app), "p_1"), loaded);
  EXPECT_EQ(test::db_changes(app), std::vector<std::string>{test::change("knowledge", "save", "p_1")});

  // Nothing left to classify: a second load stores nothing.
  app.events.clear();
  load_active_knowledge(*app.app);
  EXPECT_TRUE(app.events.named("db-changed").empty());
  EXPECT_EQ(enrich_local_shortcut(*app.app), 0u);
}

TEST(EnrichKnowledge, WithoutAnyProfileTheLegacyDictionaryStaysInMemory) {
  test::TestApp app;
  Knowledge legacy;
  // This artist has no raw genres yet gains a parent below, so a load does not classify by raw
  // genres alone.
  legacy.artists["nekfeu"] = artist("Nekfeu");
  // Only the dictionary is written, without a row in `spotify_profiles`, so there is no profile to
  // pick.
  ASSERT_TRUE(write_profile_knowledge(db_of(app), "legacy", legacy));
  load_active_knowledge(*app.app);
  EXPECT_EQ(get_active_spotify_profile_id(*app.app), std::nullopt);
  EXPECT_FALSE(knowledge_snapshot(*app.app).artists.at("nekfeu").parent.empty()) << "classified in memory";
  EXPECT_EQ(read_profile_knowledge(db_of(app), "legacy")->artists.at("nekfeu").parent, "") << "never saved";
}

TEST(EnrichKnowledge, WholeWordLookupInTheDictionary) {
  test::TestApp app;
  Knowledge k;
  k.artists["alpha echo"] = artist("Alpha Echo", "Électro", "");
  k.artists["alpha"] = artist("Alpha", "Rock", "Punk");
  k.artists["abcd"] = artist("Abcd", "Jazz", "");
  k.artists["fghij"] = artist("Fghij", "Jazz", "");
  k.artists["pending one"] = artist("Pending One");
  k.artists["booba"] = artist("Booba", "Rap", "");
  // Fills the shared slot directly, so the lookup is tested without a profile, a load or the
  // database.
  shared_knowledge(*app.app).replace(k);
  struct Case {
    const char* text;
    std::optional<std::string> label;
  };
  // "Alpha Echo feat. Someone" contains two keys and the longer wins, giving "Électro". In "Alpha
  // Echoes" the key "alpha echo" does not end at a word boundary, so "alpha" matches and its
  // parent and sub give "Rock · Punk". The four-letter "ABCD" finds nothing while the five-letter
  // "Fghij" does, and an unplaced entry never matches.
  const std::vector<Case> cases = {
      {"Alpha Echo feat. Someone", "Électro"},
      {"Alpha Echoes", "Rock · Punk"},
      {"alpha echo band", "Électro"},
      {"ABCD", std::nullopt},
      {"Fghij", "Jazz"},
      {"the pending one", std::nullopt},
      {"Booba", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto match = lookup_knowledge_genre(shared_knowledge(*app.app), c.text);
    EXPECT_EQ(match ? std::optional(match->label) : std::nullopt, c.label) << c.text;
  }
  // Must stay last, as the poisoned slot gives no match even for "Fghij", which was found above.
  shared_knowledge(*app.app).poison();
  EXPECT_EQ(lookup_knowledge_genre(shared_knowledge(*app.app), "Fghij"), std::nullopt);
}

TEST(EnrichKnowledge, MergeOfLocalLookups) {
  test::TestApp app;
  Knowledge stored;
  stored.artists["placed"] = artist("Placed", "Jazz", "Jazz");
  stored.artists["zorglub"] = artist("Zorglub", "", "", {});
  stored.artists["with raw"] = artist("With Raw", "", "", {"odd raw genre"});
  store_profile(app, "p_1", stored);
  load_active_knowledge(*app.app);
  app.events.clear();

  EXPECT_EQ(merge_local_lookup_genres(*app.app, {}), 0u);
  // Each entry is skipped for its own reason: an artist already placed, "Sans genre" in any case
  // or spacing, a blank genre even with a sub, and a name made of dots only.
  EXPECT_EQ(merge_local_lookup_genres(*app.app, {{"Placed", "Rock", ""}, {"Other", "Sans genre", ""},
                                                 {"Other", " sANS GENRE ", "x"}, {"Other", "  ", "Punk"},
                                                 {" ... ", "Rock", ""}}),
            0u);
  EXPECT_TRUE(app.events.named("db-changed").empty()) << "nothing counted, nothing saved";

  // Four entries count as three. "  New Artist " is trimmed and placed under Rock, so the later
  // "new artist" with Jazz finds it already placed and is ignored.
  const auto merged = merge_local_lookup_genres(
      *app.app, {{"  New Artist ", " Rock ", ""}, {"new artist", "Jazz", ""}, {"Zorglub", "Électro", "House"},
                 {"With Raw", "Rap", "Rap FR"}});
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(*merged, 3u);
  const Knowledge after = *read_profile_knowledge(db_of(app), "p_1");
  // With no sub given, the parent fills it, while the raw genre records the lookup as it came:
  // "Rock/" with nothing after the slash.
  EXPECT_EQ(after.artists.at("new artist"), artist("New Artist", "Rock", "Rock", {"Rock/"}));
  EXPECT_EQ(after.artists.at("zorglub"), artist("Zorglub", "Électro", "House", {"Électro/House"}));
  // Existing raw genres are kept; the "parent/sub" text is added only where the list was empty.
  EXPECT_EQ(after.artists.at("with raw"), artist("With Raw", "Rap", "Rap FR", {"odd raw genre"}));
  EXPECT_EQ(after.artists.at("placed").parent, "Jazz");
  EXPECT_EQ(knowledge_snapshot(*app.app), after);
  // Three merged artists are stored by a single save.
  EXPECT_EQ(test::db_changes(app), std::vector<std::string>{test::change("knowledge", "save", "p_1")});
}

TEST(EnrichKnowledge, MergeWithoutAnActiveProfileReportsTheSaveError) {
  test::TestApp app;
  // This entry would count, so the merge goes as far as saving, where the missing profile stops
  // it. Entries that are all skipped return 0 instead.
  const auto merged = merge_local_lookup_genres(*app.app, {{"Zorglub", "Rock", "Punk"}});
  ASSERT_FALSE(merged);
  EXPECT_EQ(merged.error(), "Aucun profil Spotify actif pour sauvegarder le dictionnaire.");
  EXPECT_TRUE(knowledge_snapshot(*app.app).artists.empty()) << "the slot keeps its content";
}

}  // namespace
}  // namespace tg
