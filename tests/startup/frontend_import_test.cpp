// The page's legacy payload written once per database: the first call, a second call, what is
// kept of rows already stored, a failure midway that a later call completes, and the answer.

#include <gtest/gtest.h>

#include "support/legacy_files_fixtures.hpp"

namespace tg {
namespace {

using test::sql_rows;

// Only the id and the name differ between users, because these and the password hash are what the
// state query prints of a user. The two timestamps and the colour are fixed fillers.
Json user(const std::string& id, const std::string& name) {
  return {{"id", id}, {"name", name}, {"color", "#f00"}, {"avatarUrl", nullptr}, {"createdAt", 1}, {"lastUsedAt", 2}};
}

// The owner and the active flag are arguments so that a payload can contradict the map the profile
// is filed in. p1 is built with owner u9 and active true but filed under u1 with activeId p2, and
// the expected row is "profile p1 u1 ... active=0": the map key and activeId win over the
// profile's own fields.
Json profile(const std::string& id, const std::string& user_id, bool active) {
  return {{"id", id},           {"userId", user_id},     {"name", "Spotify " + id}, {"clientId", "cid"},
          {"createdAt", 10},    {"lastUsedAt", 20},      {"displayName", nullptr},  {"avatarUrl", nullptr},
          {"lastSyncedAt", 30}, {"likedCount", 3},       {"artistCount", 2},        {"groupCount", 1},
          {"isActive", active}};
}

// Builds the scan's summary and its result together, with one track named after the scan, so a1
// brings a1.mp3 and a track row shows which scan it came from. The counts agree with that one
// track in one group.
Json scan(const std::string& id, const std::string& user_id, bool active) {
  const Json track = {{"path", "/m/" + id + ".mp3"}, {"fileName", id + ".mp3"}, {"title", nullptr},
                      {"artist", "A"},              {"album", nullptr},        {"year", nullptr},
                      {"genre", "Rock"},            {"folder", "Rock"},        {"durationSecs", 1.5},
                      {"bpm", nullptr},             {"musicalKey", nullptr},   {"bitrateKbps", nullptr}};
  return {{"scan",
           {{"id", id},          {"userId", user_id},   {"root", "/m"},       {"savedAt", 5},
            {"selectedFolder", nullptr}, {"mode", "copy"}, {"fileCount", 1},  {"unreadCount", 0},
            {"unknownCount", 0}, {"lookedUpCount", 0},  {"sortedPercent", 100}, {"groupCount", 1},
            {"folderCount", 1},  {"durationSecs", 1.5}, {"topGenres", Json::array()},
            {"detectionLog", Json::array()}, {"isActive", active}}},
          {"result",
           {{"root", "/m"}, {"fileCount", 1}, {"unreadCount", 0}, {"unknownCount", 0}, {"lookedUpCount", 0},
            {"sortedPercent", 100},
            {"groups", Json::array({{{"genre", "Rock"}, {"folder", "Rock"}, {"tracks", Json::array({track})}}})}}}};
}

// The userId "x" is never expected in the database: s1 is filed under u2 and must be stored for
// u2. The top genres are expected back as JSON text with the keys in the order given here, so
// reordering them changes the expected row.
Json snapshot(const std::string& id, bool active) {
  return {{"id", id},          {"userId", "x"},        {"profileId", "p1"},  {"profileName", "Spotify"},
          {"displayName", nullptr}, {"avatarUrl", nullptr}, {"savedAt", 5}, {"syncedAt", nullptr},
          {"likedCount", 1},   {"artistCount", 1},     {"classifiedArtists", 1}, {"groupCount", 1},
          {"topGenres", Json::array({{{"genre", "Rock"}, {"folder", "Rock"}, {"artistCount", 1}, {"likes", 2}}})},
          {"isActive", active}};
}

// Each part carries a case of its own. The prefs of u1 are an object and become one row per key,
// with a null zoom stored as the text null; those of "legacy" are an array and go whole into one
// row under the key "bundle". Scan a2 is filed under u1 but names u7, and unlike a profile it
// keeps its own owner. Snapshot s1 says it is active while activeId is null, and is stored
// inactive.
Json full_payload() {
  return {{"users", Json::array({user("u1", "Ada"), user("u2", "Bo")})},
          {"sessionUserId", "u2"},
          {"prefsByUser", {{"u1", {{"theme", "dark"}, {"zoom", nullptr}}}, {"legacy", Json::array({1, 2})}}},
          {"profilesByUser",
           {{"u1", {{"activeId", "p2"}, {"profiles", Json::array({profile("p1", "u9", true), profile("p2", "u1", false)})}}}}},
          {"librariesByUser",
           {{"u1", {{"activeId", "a1"}, {"scans", Json::array({scan("a1", "u1", false), scan("a2", "u7", true)})}}}}},
          {"importsByUser", {{"u2", {{"activeId", nullptr}, {"imports", Json::array({snapshot("s1", true)})}}}}}};
}

// The session user is left out and the call is still accepted, whereas the maps are present even
// when empty: a payload without prefsByUser is refused, as the last test shows.
Json empty_payload() {
  return {{"users", Json::array()},         {"prefsByUser", Json::object()},    {"profilesByUser", Json::object()},
          {"librariesByUser", Json::object()}, {"importsByUser", Json::object()}};
}

// Every row a migration can write, one line each.
constexpr std::string_view migrated_state_sql =
    "SELECT 'user ' || id || ' ' || name || ' ' || COALESCE(password_hash, '-') FROM users "
    "UNION ALL SELECT 'session ' || COALESCE(user_id, '-') FROM session "
    "UNION ALL SELECT 'pref ' || user_id || ' ' || key || ' ' || value FROM prefs "
    "UNION ALL SELECT 'profile ' || id || ' ' || user_id || ' ' || name || ' created=' || created_at || ' active=' || "
    "is_active || ' rt=' || COALESCE(refresh_token, '-') FROM spotify_profiles "
    "UNION ALL SELECT 'scan ' || id || ' ' || user_id || ' active=' || is_active FROM library_scans "
    "UNION ALL SELECT 'track ' || scan_id || ' ' || file_name FROM tracks "
    "UNION ALL SELECT 'import ' || id || ' ' || user_id || ' ' || profile_name || ' active=' || is_active || ' ' || "
    "top_genres FROM spotify_imports "
    "UNION ALL SELECT 'meta ' || key || '=' || value FROM meta WHERE key IN ('frontend_migrated_v1', 'disk_imported_v1') "
    "ORDER BY 1";

// The whole state after the full payload, compared line by line, so it must stay in the text order
// the query sorts by. A "-" stands for NULL. The disk_imported_v1 line comes from the fixture,
// which starts with that marker set, and not from the payload.
const std::vector<std::string> full_state = {
    "import s1 u2 Spotify active=0 [{\"genre\":\"Rock\",\"folder\":\"Rock\",\"artistCount\":1,\"likes\":2}]",
    "meta disk_imported_v1=1",
    "meta frontend_migrated_v1=1",
    "pref legacy bundle [1,2]",
    "pref u1 theme \"dark\"",
    "pref u1 zoom null",
    "profile p1 u1 Spotify p1 created=10 active=0 rt=-",
    "profile p2 u1 Spotify p2 created=10 active=1 rt=-",
    "scan a1 u1 active=1",
    "scan a2 u7 active=0",
    "session u2",
    "track a1 a1.mp3",
    "track a2 a2.mp3",
    "user u1 Ada -",
    "user u2 Bo -",
};

// The id is null because the event speaks for the migration as a whole and names no single row.
const char* const migrate_changed = R"({"entity":"meta","action":"migrate","id":null})";

// Goes through the command by its name, so the decoding of the arguments is tested along with the
// migration.
Reply migrate(test::TestApp& app, const Json& payload) { return app.call("db_migrate_legacy", {{"payload", payload}}); }

TEST(LegacyMigration, FirstCallWritesThePayloadAndASecondWritesNothing) {
  test::TestApp app;
  EXPECT_EQ(test::ok_value(migrate(app, full_payload())), Json::parse(R"({"migrated":true,"diskImported":false})"));
  EXPECT_EQ(sql_rows(app, migrated_state_sql), full_state);
  EXPECT_EQ(test::db_changes(app), std::vector<std::string>{migrate_changed});

  // The second payload differs in its users and its session. Had the second call written anything,
  // user u3 or "session u3" would show up in the state.
  Json other = full_payload();
  other["users"] = Json::array({user("u3", "Cy")});
  other["sessionUserId"] = "u3";
  const Reply again = migrate(app, other);
  EXPECT_EQ(again.json, R"({"migrated":false,"diskImported":false})");
  EXPECT_EQ(sql_rows(app, migrated_state_sql), full_state);
  // A call that writes nothing still announces a change, so two events are expected. Reading the
  // events does not clear them: the first one is still in the list.
  EXPECT_EQ(test::db_changes(app), (std::vector<std::string>{migrate_changed, migrate_changed}));
}

TEST(LegacyMigration, LegacyFilesAreImportedOnTheWayWhileTheirMarkerIsUnset) {
  test::TestApp app;
  // The fixture's database already has this marker, and with it set the files would be skipped and
  // diskImported would be false.
  test::sql_exec(app, "DELETE FROM meta WHERE key = 'disk_imported_v1'");
  test::write_file(test::data_folder(app) / "genre-cache.json", R"({"artists":{"air":"Electro"}})");
  EXPECT_EQ(migrate(app, empty_payload()).json, R"({"migrated":true,"diskImported":true})");
  EXPECT_EQ(test::sql_column(app, "SELECT genre FROM genre_cache WHERE artist_key = 'air'"),
            std::vector<std::string>{"Electro"});
  EXPECT_EQ(migrate(app, empty_payload()).json, R"({"migrated":false,"diskImported":false})");
}

// No session row is expected either: an absent session user creates none.
TEST(LegacyMigration, EmptyPayloadWritesOnlyTheMarker) {
  test::TestApp app;
  EXPECT_EQ(migrate(app, empty_payload()).json, R"({"migrated":true,"diskImported":false})");
  EXPECT_EQ(sql_rows(app, migrated_state_sql),
            (std::vector<std::string>{"meta disk_imported_v1=1", "meta frontend_migrated_v1=1"}));
}

// The marker is compared as exact text, so "1 " with a trailing space counts as unset just like
// "0". The migration then has to replace the existing row, which must end as "1". Each value gets
// a fresh app, since a finished call would leave the marker set for the next one.
TEST(LegacyMigration, MarkerCountsOnlyWhenExactlyOne) {
  for (const char* value : {"1 ", "true", "0"}) {
    SCOPED_TRACE(value);
    test::TestApp app;
    test::sql_exec(app, std::string("INSERT INTO meta VALUES ('frontend_migrated_v1', '") + value + "')");
    EXPECT_EQ(migrate(app, empty_payload()).json, R"({"migrated":true,"diskImported":false})");
    EXPECT_EQ(test::sql_column(app, "SELECT value FROM meta WHERE key = 'frontend_migrated_v1'"),
              std::vector<std::string>{"1"});
  }
}

TEST(LegacyMigration, RowsAlreadyStored) {
  test::TestApp app;
  // One stored row for each rule on conflicts: a user with a password, one pref that the payload
  // also has and one that it lacks, a session, a profile with a token, and an import under an id
  // that the payload uses too.
  test::sql_exec(app,
                 "INSERT INTO users (id, name, color, created_at, last_used_at, password_hash) "
                 "VALUES ('u1', 'Old name', '#000', 0, 0, 'hash');"
                 "INSERT INTO prefs VALUES ('u1', 'theme', '\"light\"'), ('u1', 'kept', '1');"
                 "INSERT INTO session (id, user_id) VALUES (1, 'u0');"
                 "INSERT INTO spotify_profiles (id, user_id, name, client_id, created_at, last_used_at, refresh_token) "
                 "VALUES ('p2', 'u0', 'Old', 'cid', 99, 1, 'tg1:kept');"
                 "INSERT INTO spotify_imports (id, user_id, profile_id, profile_name, saved_at) "
                 "VALUES ('s1', 'u0', 'p0', 'Stored', 1);");
  Json payload = full_payload();
  payload["sessionUserId"] = nullptr;
  // Without activeId no profile is chosen, and p2's own isActive of true does not make up for it:
  // the row is expected with active=0.
  payload["profilesByUser"]["u1"].erase("activeId");
  payload["profilesByUser"]["u1"]["profiles"] = Json::array({profile("p2", "u1", true)});
  EXPECT_EQ(test::ok_value(migrate(app, payload))["migrated"], true);

  const auto state = sql_rows(app, migrated_state_sql);
  // A stored user and a stored import win over the payload, and a null session user leaves u0 in
  // place. A pref is overwritten, but one the payload lacks stays. A profile is mixed: owner and
  // name come from the payload, created=99 and the token from the stored row. Only these rows are
  // looked up, so others may be present.
  for (const char* row : {"user u1 Old name hash", "pref u1 theme \"dark\"", "pref u1 kept 1", "session u0",
                          "profile p2 u1 Spotify p2 created=99 active=0 rt=tg1:kept", "import s1 u0 Stored active=0 []",
                          "scan a2 u7 active=0"})
    EXPECT_NE(std::find(state.begin(), state.end(), row), state.end()) << row;
}

TEST(LegacyMigration, FailureMidwayLeavesTheMarkerUnsetAndALaterCallCompletes) {
  test::TestApp app;
  // The trigger lets a1 in and stops at a2, so the failure falls after users, prefs, profiles and
  // one scan are written.
  test::sql_exec(app,
                 "CREATE TRIGGER refuse_a2 BEFORE INSERT ON library_scans WHEN NEW.id = 'a2' "
                 "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  EXPECT_EQ(test::err_text(migrate(app, full_payload())), "disk full");
  // What was written before the failure stays, since the steps do not share one transaction.
  // Missing are a2 with its track, the import, which comes after the scans, and the marker, whose
  // absence lets the next call run again.
  EXPECT_EQ(sql_rows(app, migrated_state_sql),
            (std::vector<std::string>{"meta disk_imported_v1=1", "pref legacy bundle [1,2]", "pref u1 theme \"dark\"",
                                      "pref u1 zoom null", "profile p1 u1 Spotify p1 created=10 active=0 rt=-",
                                      "profile p2 u1 Spotify p2 created=10 active=1 rt=-", "scan a1 u1 active=1",
                                      "session u2", "track a1 a1.mp3", "user u1 Ada -", "user u2 Bo -"}));
  EXPECT_EQ(test::db_changes(app), std::vector<std::string>{});

  test::sql_exec(app, "DROP TRIGGER refuse_a2");
  // The same payload runs over the rows left by the first attempt and must reach the same state as
  // an undisturbed call, so repeating a step may neither fail nor duplicate a row.
  EXPECT_EQ(migrate(app, full_payload()).json, R"({"migrated":true,"diskImported":false})");
  EXPECT_EQ(sql_rows(app, migrated_state_sql), full_state);
}

TEST(LegacyMigration, RefusedBeforeAnythingRuns) {
  test::TestApp app;
  // Decoding fails at the first missing map, before the command can do any work.
  EXPECT_EQ(test::err_text(app.call("db_migrate_legacy", {{"payload", {{"users", Json::array()}}}})),
            "invalid args `payload` for command `db_migrate_legacy`: missing field `prefsByUser`");
  test::poison_database(app);
  EXPECT_EQ(test::err_text(migrate(app, full_payload())), "Base de données verrouillée.");
  // Covers both refusals above, as they share the app: neither may announce a change.
  EXPECT_EQ(test::db_changes(app), std::vector<std::string>{});
}

}  // namespace
}  // namespace tg
