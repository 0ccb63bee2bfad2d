// The healing of Spotify profiles at every start: one user's duplicates folded into the best one,
// other users' profiles left alone, the profile "legacy" folded into the best real profile, a fold
// that fails halfway undone whole, and the stored active profile following a profile folded away.

#include <gtest/gtest.h>

#include "startup/heal_profiles.hpp"
#include "startup/setup.hpp"
#include "support/legacy_files_fixtures.hpp"

namespace tg {
namespace {

using test::sql_rows;

// Stops after VALUES so that each test adds its own rows. The tuples below are read in this column
// order: in ('p9', 'u1', 'B', 'abc ', 2, 2, 9, 1, NULL, 0) the 9 is the likes, the 1 the artists,
// NULL the refresh token and the last 0 the active flag.
constexpr std::string_view profiles_sql =
    "INSERT INTO spotify_profiles (id, user_id, name, client_id, created_at, last_used_at, liked_count, "
    "artist_count, refresh_token, is_active) VALUES ";

// The state healing can change, one line per row, in a fixed order.
constexpr std::string_view healed_state_sql =
    "SELECT 'profile ' || id || ' ' || user_id || ' [' || client_id || '] liked=' || liked_count || ' artists=' || "
    "artist_count || ' rt=' || COALESCE(refresh_token, '-') || ' active=' || is_active FROM spotify_profiles "
    "UNION ALL SELECT 'artist ' || profile_id || '/' || artist_key FROM knowledge_artists "
    "UNION ALL SELECT 'knowledge ' || profile_id || ' v' || version || ' ' || COALESCE(synced_at, '-') || ' ' || "
    "COALESCE(display_name, '-') || ' liked=' || liked_count FROM knowledge_meta "
    "UNION ALL SELECT 'import ' || id || ' -> ' || profile_id FROM spotify_imports "
    "UNION ALL SELECT 'meta ' || key || '=' || value FROM meta WHERE key IN "
    "('active_spotify_profile', 'spotify_profiles_healed_v1') ORDER BY 1";

// The state lists every line the query returns, not just the changed ones, in the query's text
// order. A row that should have been folded away therefore fails the case by merely being there.
// The name only labels a failure.
struct HealCase {
  const char* name;
  std::string setup_sql;
  std::vector<std::string> state;
};

// Takes one or more tuples separated by commas and closes the statement, so further SQL can be
// appended directly.
std::string profiles(std::string_view rows) { return std::string(profiles_sql) + std::string(rows) + ";"; }

// Profiles group by user and client id, ignoring case and outer spaces; blank ids never group. The
// keeper has a refresh token, then the most likes, then the earliest creation: pt with a token and
// 1 like beats pl with 50. Counters take the larger value, so pt ends with 50 likes and 7 artists,
// but a loser with 0 likes adds nothing, not even its 99 artists. A dictionary moves only to a
// keeper without one. The keeper of a fold becomes active, and "legacy" passes on a token or
// client id only where the target lacks it.
const HealCase heal_cases[] = {
    {"duplicates_of_one_user_fold_into_the_most_liked",
     profiles("('p5', 'u1', 'A', ' AbC', 1, 1, 5, 3, NULL, 0), ('p9', 'u1', 'B', 'abc ', 2, 2, 9, 1, NULL, 0)") +
         "INSERT INTO knowledge_artists (profile_id, artist_key, name) VALUES ('p5', 'air', 'Air');"
         "INSERT INTO knowledge_meta (profile_id, version, synced_at, display_name, liked_count) "
         "VALUES ('p5', 1, 'then', 'Ada', 5);"
         "INSERT INTO spotify_imports (id, user_id, profile_id, profile_name, saved_at) VALUES ('s1', 'u1', 'p5', 'A', 1);",
     {"artist p9/air", "import s1 -> p9", "knowledge p9 v1 then Ada liked=5", "meta spotify_profiles_healed_v1=1",
      "profile p9 u1 [abc ] liked=9 artists=3 rt=- active=1"}},
    {"dictionary_stays_with_a_keeper_that_has_one",
     profiles("('p5', 'u1', 'A', 'abc', 1, 1, 5, 0, NULL, 0), ('p9', 'u1', 'B', 'abc', 2, 2, 9, 0, NULL, 0)") +
         "INSERT INTO knowledge_artists (profile_id, artist_key, name) VALUES ('p5', 'air', 'Air'), ('p9', 'muse', 'Muse');",
     {"artist p9/muse", "meta spotify_profiles_healed_v1=1", "profile p9 u1 [abc] liked=9 artists=0 rt=- active=1"}},
    {"refresh_token_beats_likes_and_oldest_breaks_ties",
     profiles("('pt', 'u1', 'A', 'abc', 5, 5, 1, 0, 'tg1:x', 0), ('pl', 'u1', 'B', 'abc', 1, 1, 50, 7, NULL, 1), "
              "('po', 'u2', 'C', 'xyz', 1, 1, 3, 0, NULL, 0), ('pn', 'u2', 'D', 'xyz', 2, 2, 3, 0, NULL, 0)"),
     {"meta spotify_profiles_healed_v1=1", "profile po u2 [xyz] liked=3 artists=0 rt=- active=1",
      "profile pt u1 [abc] liked=50 artists=7 rt=tg1:x active=1"}},
    {"loser_without_likes_leaves_the_counters",
     profiles("('pk', 'u1', 'A', 'abc', 1, 1, 4, 2, NULL, 0), ('pz', 'u1', 'B', 'abc', 2, 2, 0, 99, NULL, 0)"),
     {"meta spotify_profiles_healed_v1=1", "profile pk u1 [abc] liked=4 artists=2 rt=- active=1"}},
    {"refresh_token_ranks_first_and_counters_take_the_larger",
     profiles("('pa', 'u1', 'A', 'abc', 1, 1, 9, 0, NULL, 0), ('pb', 'u1', 'B', 'abc', 2, 2, 1, 0, 'tg1:b', 0)"),
     {"meta spotify_profiles_healed_v1=1", "profile pb u1 [abc] liked=9 artists=0 rt=tg1:b active=1"}},
    {"blank_client_ids_are_never_grouped",
     profiles("('p1', 'u1', 'A', '  ', 1, 1, 0, 0, NULL, 0), ('p2', 'u1', 'B', '', 2, 2, 0, 0, NULL, 0)"),
     {"meta spotify_profiles_healed_v1=1", "profile p1 u1 [  ] liked=0 artists=0 rt=- active=0",
      "profile p2 u1 [] liked=0 artists=0 rt=- active=0"}},
    {"two_users_sharing_a_client_id_keep_their_own_profiles",
     profiles("('p1', 'u1', 'A', 'abc', 1, 1, 1, 0, 'tg1:one', 1), ('p2', 'u2', 'B', 'ABC', 2, 2, 9, 0, 'tg1:two', 1)") +
         "INSERT INTO knowledge_artists (profile_id, artist_key, name) VALUES ('p1', 'air', 'Air');"
         "INSERT INTO spotify_imports (id, user_id, profile_id, profile_name, saved_at) VALUES ('s2', 'u2', 'p2', 'B', 1);",
     {"artist p1/air", "import s2 -> p2", "meta spotify_profiles_healed_v1=1",
      "profile p1 u1 [abc] liked=1 artists=0 rt=tg1:one active=1",
      "profile p2 u2 [ABC] liked=9 artists=0 rt=tg1:two active=1"}},
    {"legacy_is_no_member_but_the_activation_clears_it",
     profiles("('legacy', '', 'Spotify', 'abc', 1, 1, 0, 0, NULL, 1), ('p1', 'u1', 'A', 'abc', 1, 1, 1, 0, NULL, 0), "
              "('p2', 'u1', 'B', 'abc', 2, 2, 2, 0, NULL, 0)"),
     {"meta spotify_profiles_healed_v1=1", "profile legacy  [abc] liked=0 artists=0 rt=- active=0",
      "profile p2 u1 [abc] liked=2 artists=0 rt=- active=1"}},
    {"legacy_tokens_and_client_id_go_to_a_real_profile_without_them",
     profiles("('legacy', '', 'Spotify', 'cid', 1, 1, 0, 0, 'tg1:legacy', 0), ('p1', 'u1', 'A', ' ', 1, 1, 0, 0, NULL, 0)"),
     {"meta spotify_profiles_healed_v1=1", "profile p1 u1 [cid] liked=0 artists=0 rt=tg1:legacy active=0"}},
    {"legacy_dictionary_is_dropped_when_the_target_has_one",
     profiles("('legacy', '', 'Spotify', 'cid', 1, 1, 0, 0, NULL, 0), ('p1', 'u1', 'A', 'c', 1, 1, 0, 0, NULL, 0)") +
         "INSERT INTO knowledge_artists (profile_id, artist_key, name) VALUES ('legacy', 'air', 'Air'), "
         "('p1', 'muse', 'Muse');",
     {"artist p1/muse", "meta spotify_profiles_healed_v1=1", "profile p1 u1 [c] liked=0 artists=0 rt=- active=0"}},
    {"legacy_dictionary_without_profile_row_moves_to_the_best_target",
     profiles("('p1', 'u1', 'A', 'c', 1, 1, 0, 0, NULL, 0), ('p2', 'u2', 'B', 'd', 1, 9, 0, 0, NULL, 1)") +
         "INSERT INTO knowledge_artists (profile_id, artist_key, name) VALUES ('legacy', 'air', 'Air');"
         "INSERT INTO knowledge_meta (profile_id, version, synced_at, display_name, liked_count) "
         "VALUES ('legacy', 1, NULL, 'Old', 3), ('p2', 2, 'now', NULL, 1);"
         "INSERT INTO spotify_imports (id, user_id, profile_id, profile_name, saved_at) VALUES ('s1', '', 'legacy', 'L', 1);",
     {"artist p2/air", "import s1 -> legacy", "knowledge p2 v2 now Old liked=3", "meta spotify_profiles_healed_v1=1",
      "profile p1 u1 [c] liked=0 artists=0 rt=- active=0", "profile p2 u2 [d] liked=0 artists=0 rt=- active=1"}},
    {"legacy_alone_waits_for_a_real_profile",
     profiles("('legacy', '', 'Spotify', 'cid', 1, 1, 0, 0, 'tg1:legacy', 0)") +
         "INSERT INTO knowledge_artists (profile_id, artist_key, name) VALUES ('legacy', 'air', 'Air');",
     {"artist legacy/air", "meta spotify_profiles_healed_v1=1",
      "profile legacy  [cid] liked=0 artists=0 rt=tg1:legacy active=0"}},
    {"active_profile_follows_its_fold",
     profiles("('p5', 'u1', 'A', 'abc', 1, 1, 5, 0, NULL, 1), ('p9', 'u1', 'B', 'abc', 2, 2, 9, 0, NULL, 0)") +
         "INSERT INTO meta VALUES ('active_spotify_profile', 'p5');",
     {"meta active_spotify_profile=p9", "meta spotify_profiles_healed_v1=1",
      "profile p9 u1 [abc] liked=9 artists=0 rt=- active=1"}},
    {"active_legacy_follows_its_fold",
     profiles("('legacy', '', 'Spotify', 'cid', 1, 1, 0, 0, 'tg1:legacy', 0), ('p1', 'u1', 'A', 'c', 1, 1, 0, 0, NULL, 0)") +
         "INSERT INTO meta VALUES ('active_spotify_profile', 'legacy');",
     {"meta active_spotify_profile=p1", "meta spotify_profiles_healed_v1=1",
      "profile p1 u1 [c] liked=0 artists=0 rt=tg1:legacy active=0"}},
    {"other_active_profile_stays_named",
     profiles("('p5', 'u1', 'A', 'abc', 1, 1, 5, 0, NULL, 0), ('p9', 'u1', 'B', 'abc', 2, 2, 9, 0, NULL, 0), "
              "('q', 'u2', 'C', 'x', 1, 1, 0, 0, NULL, 1)") +
         "INSERT INTO meta VALUES ('active_spotify_profile', 'q');",
     {"meta active_spotify_profile=q", "meta spotify_profiles_healed_v1=1",
      "profile p9 u1 [abc] liked=9 artists=0 rt=- active=1", "profile q u2 [x] liked=0 artists=0 rt=- active=1"}},
};

// Runs the healing alone on the app's database, without the other steps of a start.
Result<void> heal(test::TestApp& app) { return with_db(test::db_of(app), heal_spotify_profiles); }

// Each case gets its own app, so no rows or markers leak from one to the next.
TEST(ProfileHealing, Scenarios) {
  for (const auto& c : heal_cases) {
    SCOPED_TRACE(c.name);
    test::TestApp app;
    // The fixture's own markers are cleared first, so the meta lines in the result are those the
    // case inserts or the healing writes.
    test::sql_exec(app, "DELETE FROM meta;" + c.setup_sql);
    // Stops here on failure, since comparing the state of a healing that did not finish would only
    // add noise.
    ASSERT_TRUE(heal(app));
    const auto state = sql_rows(app, healed_state_sql);
    EXPECT_EQ(state, c.state);
    // A second run finds nothing left to fold.
    ASSERT_TRUE(heal(app));
    // Compared with the first run's result instead of the case's list, so a wrong first run is
    // reported once and this line speaks only of the second run changing something.
    EXPECT_EQ(sql_rows(app, healed_state_sql), state);
  }
}

// Two users each have a pair to fold, and the trigger breaks only that of u1, when import s1 is to
// be moved from p1 to p2. The pair of u2 shows that one failed fold does not stop the rest.
TEST(ProfileHealing, AFoldFailingHalfwayIsUndoneWholeAndTheOthersGoOn) {
  test::TestApp app;
  test::sql_exec(app, "DELETE FROM meta;" +
                          profiles("('p1', 'u1', 'A', 'abc', 1, 1, 1, 0, NULL, 0), ('p2', 'u1', 'B', 'abc', 2, 2, 2, 0, "
                                   "NULL, 0), ('q1', 'u2', 'C', 'xyz', 1, 1, 1, 0, NULL, 0), "
                                   "('q2', 'u2', 'D', 'xyz', 2, 2, 2, 0, NULL, 0)") +
                          "INSERT INTO knowledge_artists (profile_id, artist_key, name) VALUES ('p1', 'air', 'Air'), "
                          "('q1', 'muse', 'Muse');"
                          "INSERT INTO knowledge_meta (profile_id, liked_count) VALUES ('p1', 1);"
                          "INSERT INTO spotify_imports (id, user_id, profile_id, profile_name, saved_at) "
                          "VALUES ('s1', 'u1', 'p1', 'A', 1), ('s2', 'u2', 'q1', 'C', 1);"
                          "INSERT INTO meta VALUES ('active_spotify_profile', 'p1');"
                          "CREATE TRIGGER refuse_move BEFORE UPDATE ON spotify_imports WHEN OLD.id = 's1' "
                          "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  // The healing reports success although one fold failed. The undoing covers that fold only: p2 is
  // still made the active profile of u1 and the healed marker is still written, while the stored
  // active profile keeps naming p1, which still exists.
  ASSERT_TRUE(heal(app));
  // p1's dictionary had moved before its imports failed to: all of it is back with p1, nothing deleted.
  EXPECT_EQ(sql_rows(app, healed_state_sql),
            (std::vector<std::string>{"artist p1/air", "artist q2/muse", "import s1 -> p1", "import s2 -> q2",
                                      "knowledge p1 v1 - - liked=1", "meta active_spotify_profile=p1",
                                      "meta spotify_profiles_healed_v1=1",
                                      "profile p1 u1 [abc] liked=1 artists=0 rt=- active=0",
                                      "profile p2 u1 [abc] liked=2 artists=0 rt=- active=1",
                                      "profile q2 u2 [xyz] liked=2 artists=0 rt=- active=1"}));

  test::sql_exec(app, "DROP TRIGGER refuse_move");
  // The healed marker is already set by the first run, yet the fold is tried again. The marker
  // must not keep duplicates from being folded later, or a fold that failed once would stay undone
  // for good.
  ASSERT_TRUE(heal(app));
  // Everything that belonged to p1 now hangs on p2: the artist, the dictionary's details, the
  // import and the stored active profile. The rows of u2 are the same as after the first run.
  EXPECT_EQ(sql_rows(app, healed_state_sql),
            (std::vector<std::string>{"artist p2/air", "artist q2/muse", "import s1 -> p2", "import s2 -> q2",
                                      "knowledge p2 v1 - - liked=1", "meta active_spotify_profile=p2",
                                      "meta spotify_profiles_healed_v1=1",
                                      "profile p2 u1 [abc] liked=2 artists=0 rt=- active=1",
                                      "profile q2 u2 [xyz] liked=2 artists=0 rt=- active=1"}));
}

// p1 and p2 are a pair that would be folded, so both surviving shows that the healing stopped
// before touching any profile.
TEST(ProfileHealing, MarkerReadFailureChangesNothing) {
  test::TestApp app;
  // Renaming the table makes the read of the marker fail with an error, which is not the same as
  // finding no marker: with no marker the healing goes ahead, as in the scenarios.
  test::sql_exec(app, profiles("('p1', 'u1', 'A', 'abc', 1, 1, 1, 0, NULL, 0), ('p2', 'u1', 'B', 'abc', 2, 2, 2, 0, "
                               "NULL, 0)") +
                          "ALTER TABLE meta RENAME TO meta_gone;");
  EXPECT_FALSE(heal(app));
  // Asks for the ids directly, because the usual state query reads the meta table and would fail
  // here too.
  EXPECT_EQ(test::sql_column(app, "SELECT id FROM spotify_profiles ORDER BY id"),
            (std::vector<std::string>{"p1", "p2"}));
}

// Runs the healing as part of a whole start, on a database file filled beforehand. p1 holds the
// only refresh token and must be kept although p2 has more likes, while q1 shares the client id
// but belongs to another user.
TEST(ProfileHealing, FolderWithDuplicateProfilesStartsCleanlyWithNothingLost) {
  // The app is created without being set up, so that the test can put a database in its folder
  // first and then start it itself.
  test::TestApp app(false);
  {
    // No start has run yet, so the folder has to be made here before a file can be opened in it.
    std::filesystem::create_directories(test::data_folder(app));
    // The handle lives only in this block, so the test lets go of its own connection before the
    // start opens the same file.
    auto db = open_database_file(test::data_folder(app) / "tunegrove.db");
    ASSERT_TRUE(db);
    auto filled = with_db(**db, [](Connection& conn) {
      // The access token needs a separate UPDATE because the shared column list has none. Both
      // tokens are put in as plain text, and the artist, the import and the stored active profile
      // all hang on p2, the profile that will be folded away.
      return conn.exec_batch(
          profiles("('p1', 'u1', 'A', 'abc', 1, 1, 3, 2, 'RT-one', 1), ('p2', 'u1', 'B', 'ABC ', 2, 2, 8, 5, NULL, 0), "
                   "('q1', 'u2', 'C', 'abc', 1, 1, 1, 0, NULL, 0)") +
          "UPDATE spotify_profiles SET access_token = 'AT-one' WHERE id = 'p1';"
          "INSERT INTO knowledge_artists (profile_id, artist_key, name) VALUES ('p2', 'air', 'Air');"
          "INSERT INTO spotify_imports (id, user_id, profile_id, profile_name, saved_at) VALUES ('s2', 'u1', 'p2', 'B', 1);"
          "INSERT INTO meta VALUES ('active_spotify_profile', 'p2');");
    });
    ASSERT_TRUE(filled) << filled.error();
  }
  // Must succeed before anything below can be read: the app has no database of its own until the
  // start has run.
  ASSERT_TRUE(setup_app(*app.app));

  // p1 keeps its id and takes the larger counters of the pair, 8 over 3 likes and 5 over 2
  // artists. q1 stays as it was, inactive and with its 1 like.
  EXPECT_EQ(sql_rows(app,
                     "SELECT id, user_id, liked_count, artist_count, is_active FROM spotify_profiles ORDER BY id"),
            (std::vector<std::string>{"p1|u1|8|5|1", "q1|u2|1|0|0"}));
  EXPECT_EQ(sql_rows(app, "SELECT profile_id, artist_key FROM knowledge_artists"), std::vector<std::string>{"p1|air"});
  EXPECT_EQ(sql_rows(app, "SELECT id, profile_id FROM spotify_imports"), std::vector<std::string>{"s2|p1"});
  // The stored name pointed at p2, which no longer exists, so it has to follow the fold to p1.
  EXPECT_EQ(test::sql_column(app, "SELECT value FROM meta WHERE key = 'active_spotify_profile'"),
            std::vector<std::string>{"p1"});
  // Both tokens come back in one string, the access token first.
  const auto tokens = sql_rows(app, "SELECT access_token, refresh_token FROM spotify_profiles WHERE id = 'p1'");
  // An assertion rather than an expectation, because the lines below index the first row.
  ASSERT_EQ(tokens.size(), 1u);
  // The prefix is checked at the start of the joined string and so speaks for the access token.
  // The two searches after it cover the whole string, so neither plain token may remain in either
  // column.
  EXPECT_TRUE(tokens[0].starts_with("tg1:")) << tokens[0];
  EXPECT_EQ(tokens[0].find("AT-one"), std::string::npos);
  EXPECT_EQ(tokens[0].find("RT-one"), std::string::npos);
}

}  // namespace
}  // namespace tg
