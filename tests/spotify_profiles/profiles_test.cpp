// Spotify profiles with their sealed tokens, the pick of the profile to resume, and the import
// snapshots: listings, active flags (unowned profiles included), the held active id, deletions.

#include <gtest/gtest.h>

#include "accounts/session_gate.hpp"
#include "db/knowledge_store.hpp"
#include "db/strict_row.hpp"
#include "genre/knowledge.hpp"
#include "spotify_profiles/active_profile.hpp"
#include "spotify_profiles/profiles.hpp"
#include "support/collections_fixtures.hpp"

namespace tg {
namespace {

using test::change;
using test::db_changes;

// Profiles, sealed tokens and import snapshots are driven mostly through the app's commands, then
// checked in the replies, in the SQL rows and in the db-changed events. The JSON builders make
// complete payloads that double as expected answers. Three things have to agree after a change of
// active profile: the is_active flags, the id held by the app and its copy in meta. Several tests
// clear the events once their rows are set up, so that the later comparison sees only the calls
// under test.
Json profile_json(const std::string& id, const std::string& user, std::int64_t last_used, bool active) {
  return {{"id", id},           {"userId", user},          {"name", "P " + id},   {"clientId", "client-" + id},
          {"createdAt", 1},     {"lastUsedAt", last_used}, {"displayName", nullptr}, {"avatarUrl", nullptr},
          {"lastSyncedAt", nullptr}, {"likedCount", 0},     {"artistCount", 0},     {"groupCount", 0},
          {"isActive", active}};
}

// Everything besides the arguments is fixed, so tests can rely on a likedCount of 10 and a single
// Rock genre. The same object serves as the payload and as the row expected back.
Json import_json(const std::string& id, const std::string& user, const std::string& profile, std::int64_t saved_at,
                 bool active) {
  return {{"id", id},
          {"userId", user},
          {"profileId", profile},
          {"profileName", "Spotify"},
          {"displayName", "Ana"},
          {"avatarUrl", nullptr},
          {"savedAt", saved_at},
          {"syncedAt", "2024-01-01T00:00:00Z"},
          {"likedCount", 10},
          {"artistCount", 4},
          {"classifiedArtists", 3},
          {"groupCount", 2},
          {"topGenres", Json::array({{{"genre", "Rock"}, {"folder", "Rock"}, {"artistCount", 2}, {"likes", 7}}})},
          {"isActive", active}};
}

// Goes through the command, not plain SQL, so a profile saved with isActive true also changes the
// other flags and the held id.
void upsert_profile(test::TestApp& app, const Json& profile) {
  test::ok_value(app.call("db_upsert_spotify_profile", {{"profile", profile}}));
}

/// "id:flag" of every profile row, by id.
std::vector<std::string> profile_flags(test::TestApp& app) {
  return test::sql_column(app, "SELECT id || ':' || is_active FROM spotify_profiles ORDER BY id");
}

// Keeps the order of the list, so callers check sorting and content at once.
std::vector<std::string> listed_ids(const Json& list) {
  std::vector<std::string> ids;
  for (const Json& item : list) ids.push_back(item["id"]);
  return ids;
}

std::string stored_meta_active(test::TestApp& app) {
  auto rows = test::sql_column(app, "SELECT value FROM meta WHERE key = 'active_spotify_profile'");
  return rows.empty() ? "<none>" : rows[0];
}

TEST(CollectionsSpotifyProfiles, ListShowsTheUsersAndTheUnownedProfilesMostRecentFirst) {
  test::TestApp app;
  upsert_profile(app, profile_json("p-old", "u1", 10, false));
  upsert_profile(app, profile_json("p-free", "", 30, false));
  upsert_profile(app, profile_json("p-new", "u1", 20, false));
  upsert_profile(app, profile_json("p-other", "u2", 40, false));
  // The unowned p-free belongs to everyone's list. Sorted by last use, 30, 20 and 10 give p-free,
  // p-new, p-old; p-other, with 40, would come first but belongs to u2.
  EXPECT_EQ(listed_ids(test::ok_value(app.call("db_list_spotify_profiles", {{"userId", "u1"}}))),
            (std::vector<std::string>{"p-free", "p-new", "p-old"}));
  EXPECT_EQ(listed_ids(test::ok_value(app.call("db_list_spotify_profiles", {{"userId", "nobody"}}))),
            std::vector<std::string>{"p-free"});
}

TEST(CollectionsSpotifyProfiles, UpsertAnswersAsSentKeepsCreationTimeAndTokens) {
  test::TestApp app;
  upsert_profile(app, profile_json("p1", "u1", 10, false));
  // Tokens are stored before the second upsert, so the test can show that saving the profile again
  // doesn't erase them.
  ASSERT_TRUE(save_profile_tokens(*app.app, "p1", "client-p1", "access-1", "refresh-1", 3600, std::nullopt, std::nullopt));
  Json again = profile_json("p1", "u2", 11, false);
  // 999 must come back in the answer, while the stored row keeps its first creation time, 1.
  again["createdAt"] = 999;
  again["accessToken"] = "from-the-page";
  const Reply reply = app.call("db_upsert_spotify_profile", {{"profile", again}});
  // The reply should equal what was sent except for the token, so the key is removed before
  // comparing.
  again.erase("accessToken");
  EXPECT_EQ(test::ok_value(reply), again);
  const Json listed = test::ok_value(app.call("db_list_spotify_profiles", {{"userId", "u2"}}));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["createdAt"], 1);
  EXPECT_EQ(listed[0]["userId"], "u2");  // moved to the new owner
  auto tokens = load_profile_tokens(*app.app, "p1");
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->access_token, "access-1");
  EXPECT_EQ(tokens->refresh_token, "refresh-1");
  EXPECT_EQ(tokens->expires_at, 3600);
  // Looks for the plain tokens, the prefix of their sealed form and the token sent by the page.
  // None of them may appear in the upsert reply or in the listing.
  for (const char* text : {"access-1", "refresh-1", "tg1:", "from-the-page"}) {
    EXPECT_EQ(reply.json.find(text), std::string::npos) << text;
    EXPECT_EQ(app.call("db_list_spotify_profiles", {{"userId", "u2"}}).json.find(text), std::string::npos) << text;
  }
}

TEST(CollectionsSpotifyProfiles, ActiveUpsertClearsTheUsersAndUnownedFlagsAndHoldsTheId) {
  test::TestApp app;
  upsert_profile(app, profile_json("a", "u1", 1, true));
  upsert_profile(app, profile_json("free", "", 1, true));
  upsert_profile(app, profile_json("theirs", "u2", 1, true));
  // Once b is saved as active, u1's a and the unowned free are at 0, while theirs, owned by u2,
  // keeps its 1. The app holds one id for all users, so the last active save, b, is the one it
  // keeps.
  upsert_profile(app, profile_json("b", "u1", 1, true));
  EXPECT_EQ(profile_flags(app), (std::vector<std::string>{"a:0", "b:1", "free:0", "theirs:1"}));
  EXPECT_EQ(get_active_spotify_profile_id(*app.app), "b");
  EXPECT_EQ(stored_meta_active(app), "b");
  // An inactive save leaves the others and the held id alone, even for the profile it names.
  upsert_profile(app, profile_json("b", "u1", 2, false));
  EXPECT_EQ(profile_flags(app), (std::vector<std::string>{"a:0", "b:0", "free:0", "theirs:1"}));
  EXPECT_EQ(get_active_spotify_profile_id(*app.app), "b");
}

TEST(CollectionsSpotifyProfiles, SetActiveReachesTheChosenRowWhoeverOwnsIt) {
  test::TestApp app;
  upsert_profile(app, profile_json("mine", "u1", 1, true));
  upsert_profile(app, profile_json("free", "", 1, false));
  upsert_profile(app, profile_json("theirs", "u2", 1, false));
  upsert_profile(app, profile_json("third", "u3", 1, true));
  app.events.clear();
  // u1 picks a profile of u2: the chosen row is set to 1 and u1's own flag is cleared. The active
  // row of u3 has no part in this and stays at 1.
  EXPECT_EQ(test::ok_value(app.call("db_set_active_spotify_profile", {{"userId", "u1"}, {"profileId", "theirs"}})), nullptr);
  EXPECT_EQ(profile_flags(app), (std::vector<std::string>{"free:0", "mine:0", "theirs:1", "third:1"}));
  // No row is named ghost, yet the call succeeds, holds the id, stores it in meta and sends its
  // event. Theirs keeps its flag because it is neither u1's nor unowned.
  EXPECT_EQ(test::ok_value(app.call("db_set_active_spotify_profile", {{"userId", "u1"}, {"profileId", "ghost"}})), nullptr);
  EXPECT_EQ(profile_flags(app), (std::vector<std::string>{"free:0", "mine:0", "theirs:1", "third:1"}));
  EXPECT_EQ(get_active_spotify_profile_id(*app.app), "ghost");
  EXPECT_EQ(stored_meta_active(app), "ghost");
  EXPECT_EQ(db_changes(app), (std::vector<std::string>{change("spotify_profiles", "activate", "theirs"),
                                                      change("spotify_profiles", "activate", "ghost")}));
}

TEST(CollectionsSpotifyProfiles, SetActiveLoadsTheChosenProfilesDictionary) {
  test::TestApp app;
  upsert_profile(app, profile_json("first", "u1", 1, true));
  upsert_profile(app, profile_json("second", "u1", 1, false));
  for (const char* id : {"first", "second"}) {
    Knowledge knowledge;
    // A different name in each dictionary lets the snapshot show which one is loaded.
    knowledge.displayName = std::string("name of ") + id;
    ASSERT_TRUE(write_profile_knowledge(test::db_of(app), id, knowledge));
  }
  // The first profile has been active since its upsert, but its dictionary was written after that.
  // Activating it again must therefore load from the database.
  test::ok_value(app.call("db_set_active_spotify_profile", {{"userId", "u1"}, {"profileId", "first"}}));
  EXPECT_EQ(shared_knowledge(*app.app).snapshot().displayName, "name of first");
  test::ok_value(app.call("db_set_active_spotify_profile", {{"userId", "u1"}, {"profileId", "second"}}));
  EXPECT_EQ(shared_knowledge(*app.app).snapshot().displayName, "name of second");
}

TEST(CollectionsSpotifyProfiles, DeleteTakesTheDictionaryAndSnapshotsAndForgetsTheHeldId) {
  test::TestApp app;
  upsert_profile(app, profile_json("p1", "u1", 1, true));
  upsert_profile(app, profile_json("p2", "u1", 1, false));
  test::ok_value(app.call("db_upsert_spotify_import", {{"import", import_json("s1", "u1", "p1", 1, false)}}));
  // This snapshot belongs to another user but hangs on p1. It has to go with p1, so the deletion
  // goes by profile and not by owner.
  test::ok_value(app.call("db_upsert_spotify_import", {{"import", import_json("s2", "u2", "p1", 1, false)}}));
  test::ok_value(app.call("db_upsert_spotify_import", {{"import", import_json("s3", "u1", "p2", 1, false)}}));
  // Both profiles get the same artist key, so the rows differ only by profile_id.
  test::sql_exec(app,
                 "INSERT INTO knowledge_meta (profile_id) VALUES ('p1'), ('p2');"
                 "INSERT INTO knowledge_artists (profile_id, artist_key, name) VALUES ('p1', 'k', 'K'), ('p2', 'k', 'K')");
  app.events.clear();

  // p2 is not the held profile, so deleting it must leave p1 active.
  EXPECT_EQ(test::ok_value(app.call("db_delete_spotify_profile", {{"profileId", "p2"}})), nullptr);
  EXPECT_EQ(get_active_spotify_profile_id(*app.app), "p1");
  EXPECT_EQ(test::ok_value(app.call("db_delete_spotify_profile", {{"profileId", "p1"}})), nullptr);
  EXPECT_EQ(get_active_spotify_profile_id(*app.app), std::nullopt);
  // The meta row stays, with an empty text, when the held profile is deleted.
  EXPECT_EQ(stored_meta_active(app), "");
  // The counts reach 0 only if p1 took s1 and s2 with it, p2 took s3, and both dictionaries are
  // gone.
  for (const char* table : {"spotify_profiles", "knowledge_meta", "knowledge_artists", "spotify_imports"})
    EXPECT_EQ(test::sql_column(app, std::string("SELECT count(*) FROM ") + table), std::vector<std::string>{"0"}) << table;

  // Deleting an id without a row succeeds and is announced like the others, but the held id is
  // left alone because it is a different one.
  set_active_spotify_profile_id(*app.app, "kept");
  EXPECT_EQ(test::ok_value(app.call("db_delete_spotify_profile", {{"profileId", "nothing"}})), nullptr);
  EXPECT_EQ(get_active_spotify_profile_id(*app.app), "kept");
  EXPECT_EQ(db_changes(app), (std::vector<std::string>{change("spotify_profiles", "delete", "p2"),
                                                      change("spotify_profiles", "delete", "p1"),
                                                      change("spotify_profiles", "delete", "nothing")}));
}

TEST(CollectionsSpotifyProfiles, FailedDeleteRollsBackEveryStatement) {
  test::TestApp app;
  upsert_profile(app, profile_json("p1", "u1", 1, true));
  // The trigger below fires once per deleted row, so without this snapshot it would never run and
  // the delete would succeed.
  test::ok_value(app.call("db_upsert_spotify_import", {{"import", import_json("s1", "u1", "p1", 1, false)}}));
  // RAISE(ABORT) makes the delete from spotify_imports fail in the middle of the command, and its
  // text is the error that the command returns.
  test::sql_exec(app, "INSERT INTO knowledge_meta (profile_id) VALUES ('p1');"
                      "CREATE TRIGGER keep_imports BEFORE DELETE ON spotify_imports BEGIN SELECT RAISE(ABORT, 'kept'); END");
  app.events.clear();
  EXPECT_EQ(test::err_text(app.call("db_delete_spotify_profile", {{"profileId", "p1"}})), "kept");
  // The profile and its dictionary row must both survive, whichever of them had been deleted
  // before the failure.
  EXPECT_EQ(test::sql_column(app, "SELECT count(*) FROM spotify_profiles"), std::vector<std::string>{"1"});
  EXPECT_EQ(test::sql_column(app, "SELECT count(*) FROM knowledge_meta"), std::vector<std::string>{"1"});
  // The held id and the events may change only after the transaction has succeeded, so a failed
  // delete shows no trace in either.
  EXPECT_EQ(get_active_spotify_profile_id(*app.app), "p1");
  EXPECT_TRUE(db_changes(app).empty());
}

struct PickCase {
  // Becomes the name of the test, so it is limited to letters, digits and underscores.
  const char* why;
  const char* rows;  // VALUES of (id, is_active, access_token, refresh_token, liked_count, last_used_at)
  const char* picked;  // null: no profile to resume
};

class PickActiveProfile : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickActiveProfile, PrefersActiveThenRefreshTokenThenLikesThenRecentUse) {
  const auto& c = GetParam();
  test::TestApp app;
  // SQLite names the columns of a VALUES list column1, column2 and so on, which lets each case
  // give only the six values that matter for the pick. The other columns get fixed fillers.
  test::sql_exec(app, std::string("INSERT INTO spotify_profiles (id, user_id, name, client_id, created_at, is_active, "
                                  "access_token, refresh_token, liked_count, last_used_at) "
                                  "SELECT column1, '', 'S', 'c', 0, column2, column3, column4, column5, column6 FROM (VALUES ") +
                          c.rows + ")");
  auto picked = pick_active_spotify_profile(test::db_of(app));
  // With no expected id, the pick must fail with the text for an empty result. Otherwise "<error>"
  // stands in for a failed pick and can't match an expected id.
  if (c.picked) EXPECT_EQ(picked.value_or("<error>"), c.picked);
  else EXPECT_EQ(picked.error(), "Query returned no rows");
}

// A profile is a candidate if it has a token that isn't empty or at least one like: p1 is active
// and recent but has neither. Among candidates the order is strict, so ref wins with 0 likes
// against the 50 of acc because it has a refresh token. The id legacy is passed over even when it
// is active and has both tokens.
INSTANTIATE_TEST_SUITE_P(
    Cases, PickActiveProfile,
    ::testing::Values(
        PickCase{"legacy_never", "('legacy', 1, 'tg1:a', 'tg1:r', 9, 9)", nullptr},
        PickCase{"nothing_to_resume", "('p1', 1, '', NULL, 0, 9), ('p2', 0, NULL, '', 0, 9)", nullptr},
        PickCase{"active_with_likes_over_refresh_token", "('a', 1, NULL, NULL, 3, 1), ('r', 0, NULL, 'tg1:r', 0, 9)", "a"},
        PickCase{"refresh_token_over_access_only", "('acc', 0, 'tg1:a', NULL, 50, 9), ('ref', 0, NULL, 'tg1:r', 0, 1)", "ref"},
        PickCase{"then_most_likes", "('few', 0, NULL, 'tg1:r', 1, 9), ('many', 0, NULL, 'tg1:r', 5, 1)", "many"},
        PickCase{"then_most_recent", "('old', 0, 'tg1:a', NULL, 0, 1), ('new', 0, 'tg1:a', NULL, 0, 2)", "new"},
        PickCase{"legacy_skipped_for_the_next", "('legacy', 1, 'tg1:a', 'tg1:r', 9, 9), ('p', 0, NULL, NULL, 1, 1)", "p"}),
    [](const auto& info) { return std::string(info.param.why); });

TEST(CollectionsSpotifyTokens, SavedTokensAreSealedAndOpenOnlyInTheCore) {
  test::TestApp app;
  // Read before the save, so the creation time can be checked against it without knowing the exact
  // value.
  const std::int64_t before = collections::now_millis();
  // There is no row for this id yet, so saving the tokens creates one: no owner, the name
  // "Spotify", active, and the same time for creation and last use.
  ASSERT_TRUE(save_profile_tokens(*app.app, "fresh", "cid", "acc", "ref", 77, "Ana", std::nullopt));
  EXPECT_EQ(test::sql_column(app, "SELECT user_id || '|' || name || '|' || is_active || '|' || (created_at = last_used_at) "
                                  "FROM spotify_profiles"),
            std::vector<std::string>{"|Spotify|1|1"});
  EXPECT_GE(std::stoll(test::sql_column(app, "SELECT created_at FROM spotify_profiles")[0]), before);
  // UNION ALL returns one row for each token and would keep both even if they were equal, so each
  // of them is checked.
  for (const std::string& stored : test::sql_column(app, "SELECT access_token FROM spotify_profiles UNION ALL "
                                                         "SELECT refresh_token FROM spotify_profiles"))
    EXPECT_TRUE(stored.starts_with("tg1:")) << stored;
  // The fallback is the opposite of the expected answer, here and in the later check, so a failed
  // read can't pass for the right result.
  EXPECT_EQ(profile_has_tokens(test::db_of(app), "fresh").value_or(false), true);

  // A later store keeps the display name it is not given; empty tokens are stored as empty texts.
  ASSERT_TRUE(save_profile_tokens(*app.app, "fresh", "cid2", "", "", 0, std::nullopt, "https://img"));
  // quote() shows an empty text as '' and a missing value as NULL. Two pairs of quotes therefore
  // prove that both tokens are empty texts.
  EXPECT_EQ(test::sql_column(app, "SELECT client_id || '|' || display_name || '|' || avatar_url || '|' || "
                                  "quote(access_token) || quote(refresh_token) FROM spotify_profiles"),
            std::vector<std::string>{"cid2|Ana|https://img|''''"});
  EXPECT_EQ(profile_has_tokens(test::db_of(app), "fresh").value_or(true), false);
  // Empty tokens load as no tokens at all, in line with profile_has_tokens answering false.
  EXPECT_FALSE(load_profile_tokens(*app.app, "fresh"));
  EXPECT_EQ(profile_has_tokens(test::db_of(app), "ghost").error(), "Query returned no rows");
  EXPECT_EQ(db_changes(app), (std::vector<std::string>{change("spotify_profiles", "auth", "fresh"),
                                                      change("spotify_profiles", "auth", "fresh")}));
}

TEST(CollectionsSpotifyTokens, UnopenableTokenAnswersNoneWithOneLineNamingTheProfile) {
  test::TestApp app;
  // The client id is stored with its spaces. load_profile_tokens returns it unchanged, while
  // read_profile_client_id trims it.
  ASSERT_TRUE(save_profile_tokens(*app.app, "p1", " cid ", "acc", "ref", 1, std::nullopt, std::nullopt));
  auto tokens = load_profile_tokens(*app.app, "p1");
  ASSERT_TRUE(tokens);
  EXPECT_EQ(tokens->client_id, " cid ");
  EXPECT_EQ(read_profile_client_id(*app.app, "p1"), "cid");
  // The prefix stays but the rest is not what was sealed, so the value is taken for a sealed token
  // and fails when it is opened.
  test::sql_exec(app, "UPDATE spotify_profiles SET access_token = 'tg1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA'");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(load_profile_tokens(*app.app, "p1"));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("[tunegrove] decrypt access_token (p1): ")) << err;
  // The log line names the field and the profile but must not repeat the stored value.
  EXPECT_EQ(err.find("AAAA"), std::string::npos) << err;

  // A client id made only of spaces is reported as none, the same answer as for a profile that
  // doesn't exist.
  test::sql_exec(app, "UPDATE spotify_profiles SET client_id = '   '");
  EXPECT_EQ(read_profile_client_id(*app.app, "p1"), std::nullopt);
  EXPECT_EQ(read_profile_client_id(*app.app, "ghost"), std::nullopt);
}

TEST(CollectionsSpotifyImports, ListUpsertAndActiveFlags) {
  test::TestApp app;
  EXPECT_EQ(test::ok_value(app.call("db_list_spotify_imports", {{"userId", "u1"}})), Json::array());
  const Json first = import_json("s1", "u1", "p1", 10, true);
  EXPECT_EQ(test::ok_value(app.call("db_upsert_spotify_import", {{"import", first}})), first);
  // Saving s2 as active takes the flag from s1. The inactive s3 changes no other row, and o1 is
  // active for u2 without touching the snapshots of u1.
  test::ok_value(app.call("db_upsert_spotify_import", {{"import", import_json("s2", "u1", "p1", 20, true)}}));
  test::ok_value(app.call("db_upsert_spotify_import", {{"import", import_json("s3", "u1", "p1", 30, false)}}));
  test::ok_value(app.call("db_upsert_spotify_import", {{"import", import_json("o1", "u2", "p1", 40, true)}}));
  Json listed = test::ok_value(app.call("db_list_spotify_imports", {{"userId", "u1"}}));
  // Sorted by savedAt, newest first: 30, 20, 10. o1 has 40 but belongs to u2, so it isn't listed.
  EXPECT_EQ(listed_ids(listed), (std::vector<std::string>{"s3", "s2", "s1"}));
  // Equal to the first payload except for isActive, which s2 has taken over.
  EXPECT_EQ(listed[2], import_json("s1", "u1", "p1", 10, false));
  EXPECT_EQ(listed[1]["isActive"], true);

  // A re-save keeps the first owner and profile while the answer echoes what was sent.
  Json moved = import_json("s1", "u2", "p9", 11, false);
  moved["topGenres"] = Json::array();
  EXPECT_EQ(test::ok_value(app.call("db_upsert_spotify_import", {{"import", moved}})), moved);
  // The owner and profile stay u1 and p1, while the save time and the genres take the new values,
  // 11 and an empty list.
  EXPECT_EQ(test::sql_column(app, "SELECT user_id || '|' || profile_id || '|' || saved_at || '|' || top_genres "
                                  "FROM spotify_imports WHERE id = 's1'"),
            std::vector<std::string>{"u1|p1|11|[]"});

  app.events.clear();
  EXPECT_EQ(test::ok_value(app.call("db_set_active_spotify_import", {{"userId", "u1"}, {"importId", "s3"}})), nullptr);
  EXPECT_EQ(test::sql_column(app, "SELECT id || ':' || is_active FROM spotify_imports ORDER BY id"),
            (std::vector<std::string>{"o1:1", "s1:0", "s2:0", "s3:1"}));
  // o1 belongs to u2 and was already active. The flags of u1 are cleared all the same, which
  // leaves u1 with no active snapshot.
  EXPECT_EQ(test::ok_value(app.call("db_set_active_spotify_import", {{"userId", "u1"}, {"importId", "o1"}})), nullptr);
  EXPECT_EQ(test::sql_column(app, "SELECT id || ':' || is_active FROM spotify_imports ORDER BY id"),
            (std::vector<std::string>{"o1:1", "s1:0", "s2:0", "s3:0"}));
  EXPECT_EQ(db_changes(app), (std::vector<std::string>{change("spotify_imports", "activate", "s3"),
                                                      change("spotify_imports", "activate", "o1")}));
}

TEST(CollectionsSpotifyImports, UnreadableTopGenresListEmptyAndWrongTypesFail) {
  test::TestApp app;
  test::ok_value(app.call("db_upsert_spotify_import", {{"import", import_json("s1", "u1", "p1", 10, false)}}));
  // The genres are stored as compact JSON text in this key order, so reordering the fields changes
  // what is written.
  EXPECT_EQ(test::sql_column(app, "SELECT top_genres FROM spotify_imports"),
            std::vector<std::string>{R"([{"genre":"Rock","folder":"Rock","artistCount":2,"likes":7}])"});
  // Covers empty text, valid JSON that isn't a list, text after the list, and an entry without
  // likes. Each gives an empty list, and the rest of the row is still returned.
  for (const char* text : {"", "null", "{}", "[] x", R"([{"genre":"R","folder":"R","artistCount":1}])"}) {
    test::sql_exec(app, "UPDATE spotify_imports SET top_genres = '" + std::string(text) + "'");
    const Json listed = test::ok_value(app.call("db_list_spotify_imports", {{"userId", "u1"}}));
    EXPECT_EQ(listed[0]["topGenres"], Json::array()) << text;
    EXPECT_EQ(listed[0]["likedCount"], 10) << text;
  }
  // Numbers are not treated as gently as the genres: one liked_count of 1.5 makes the whole
  // listing fail, and the error names the column.
  test::sql_exec(app, "UPDATE spotify_imports SET liked_count = 1.5");
  EXPECT_EQ(test::err_text(app.call("db_list_spotify_imports", {{"userId", "u1"}})),
            "Invalid column type Real at index: 8, name: liked_count");
}

TEST(CollectionsSpotify, RefusedArgumentsAndBrokenLockTouchNothing) {
  test::TestApp app;
  // A missing key and a null value are two different refusals, each with its own text.
  EXPECT_EQ(test::err_text(app.call("db_upsert_spotify_import", Json::object())),
            "invalid args `import` for command `db_upsert_spotify_import`: command db_upsert_spotify_import missing "
            "required key import");
  EXPECT_EQ(test::err_text(app.call("db_upsert_spotify_import", {{"import", nullptr}})),
            "invalid args `import` for command `db_upsert_spotify_import`: invalid type: null, expected struct "
            "DbSpotifyImport");
  // From here on the database can't be used, so each command below must answer with the lock
  // message.
  test::poison_database(app);
  const std::vector<std::pair<const char*, Json>> calls = {
      {"db_list_spotify_profiles", {{"userId", "u1"}}},
      {"db_upsert_spotify_profile", {{"profile", profile_json("p", "u1", 1, true)}}},
      {"db_delete_spotify_profile", {{"profileId", "p"}}},
      {"db_set_active_spotify_profile", {{"userId", "u1"}, {"profileId", "p"}}},
      {"db_list_spotify_imports", {{"userId", "u1"}}},
      {"db_upsert_spotify_import", {{"import", import_json("s", "u1", "p", 1, true)}}},
      {"db_set_active_spotify_import", {{"userId", "u1"}, {"importId", "s"}}},
  };
  for (const auto& [name, args] : calls) EXPECT_EQ(test::err_text(app.call(name, args)), "Base de données verrouillée.") << name;
  // Saving tokens reports the lock error, while the two reads that follow can only answer none.
  EXPECT_EQ(save_profile_tokens(*app.app, "p", "c", "a", "r", 1, std::nullopt, std::nullopt).error(),
            "Base de données verrouillée.");
  EXPECT_FALSE(load_profile_tokens(*app.app, "p"));
  EXPECT_EQ(read_profile_client_id(*app.app, "p"), std::nullopt);
  // Two of the calls above would have made p active. The held id is still empty, so a failed
  // database step leaves it untouched.
  EXPECT_EQ(get_active_spotify_profile_id(*app.app), std::nullopt);
  EXPECT_TRUE(db_changes(app).empty());
}

}  // namespace
}  // namespace tg
