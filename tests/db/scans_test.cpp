// The analysis history: a save of a scan and its tracks in one transaction, the listing, the
// read-back regrouped by folder, the active flag, deletion, and the events of each write.

#include <gtest/gtest.h>

#include "support/collections_fixtures.hpp"

namespace tg {
namespace {

using test::change;
using test::db_changes;

// Runs the scan commands against a test application and checks three things: the reply, the rows
// left in the tables and the change events. The builders make a payload from a scan, a result and
// groups of tracks; save sends it, and the tests then look through db_get_scan, db_list_scans or
// plain SQL. Events pile up in the application, so a test that measures one step clears them after
// its setup. Saving, activating and deleting are tried in success as well as on unknown ids,
// failed inserts and a broken lock.
Json scan_json(const std::string& id, const std::string& user, std::int64_t saved_at, bool active) {
  // The counts are fixed at 3, 1, 2 and 0, whatever tracks go with the scan, so a read-back can
  // tell stored counts from recounted ones. The percentage is the integer 87 here although the
  // application treats it as a float.
  return {{"id", id},
          {"userId", user},
          {"root", "/music/" + id},
          {"savedAt", saved_at},
          {"selectedFolder", nullptr},
          {"mode", "copy"},
          {"fileCount", 3},
          {"unreadCount", 1},
          {"unknownCount", 2},
          {"lookedUpCount", 0},
          {"sortedPercent", 87},
          {"groupCount", 2},
          {"folderCount", 1},
          {"durationSecs", 12.5},
          {"topGenres", Json::array({{{"genre", "Rock"}, {"folder", "Rock"}, {"count", 3}}})},
          {"detectionLog",
           Json::array({{{"at", 5}, {"percent", 87.5}, {"delta", 87.5}, {"reason", "Analyse initiale"}}})},
          {"isActive", active}};
}

// The path follows from the file name. Nulls are mixed with texts, floats and an integer, and the
// same builder gives the expected value when a stored track is read back.
Json track_json(const std::string& file, const std::string& genre, const std::string& folder) {
  return {{"path", "/music/" + file}, {"fileName", file}, {"title", nullptr}, {"artist", "A"},
          {"album", nullptr},        {"year", "1999"},   {"genre", genre},   {"folder", folder},
          {"durationSecs", 61.5},    {"bpm", nullptr},   {"musicalKey", "8A"}, {"bitrateKbps", 320}};
}

// The root and the counts of the result disagree with those of the scan on purpose of comparison:
// reading back 3 and not 999 proves which of the two was stored.
Json payload_json(const Json& scan, const Json& groups) {
  return {{"scan", scan},
          {"result",
           {{"root", "/elsewhere"},
            {"fileCount", 999},
            {"unreadCount", 998},
            {"unknownCount", 997},
            {"lookedUpCount", 996},
            {"sortedPercent", 1.5},
            {"groups", groups}}}};
}

// The label G differs from the folders the tracks carry, so it would stand out if it were ever
// stored.
Json one_group(const Json& tracks) { return Json::array({{{"genre", "G"}, {"folder", "G"}, {"tracks", tracks}}}); }

// For saves that must succeed; tests that expect a refusal call the command directly and look at
// the error text.
Json save(test::TestApp& app, const Json& payload) {
  return test::ok_value(app.call("db_save_scan", {{"payload", payload}}));
}

// Keeps the order of the listing, newest saved first, so the position of a flag identifies its
// scan.
std::vector<bool> active_flags(test::TestApp& app, const std::string& user) {
  std::vector<bool> flags;
  for (const Json& scan : test::ok_value(app.call("db_list_scans", {{"userId", user}})))
    flags.push_back(scan["isActive"].get<bool>());
  return flags;
}

TEST(CollectionsScans, SaveAnswersTheScanAsSentAndAnnouncesIt) {
  test::TestApp app;
  Json scan = scan_json("a1", "u1", 10, false);
  // The folder is removed from the input while the expected value still has it as null: absent
  // goes in and null comes out.
  scan.erase("selectedFolder");
  const Json answer = save(app, payload_json(scan, one_group(Json::array({track_json("x.mp3", "Rock", "Rock")}))));
  Json expected = scan_json("a1", "u1", 10, false);
  EXPECT_EQ(answer, expected);
  // Declared key order, null for the absent folder, the whole-number percentage as a float.
  const std::string text = app.call("db_save_scan", {{"payload", payload_json(scan, one_group(Json::array()))}}).json;
  EXPECT_TRUE(text.starts_with(R"({"id":"a1","userId":"u1","root":"/music/a1","savedAt":10,"selectedFolder":null,)"))
      << text;
  // The comparison of parsed values above cannot see this, because 87 and 87.0 are equal as JSON
  // numbers; only the text shows the float.
  EXPECT_NE(text.find(R"("sortedPercent":87.0,)"), std::string::npos) << text;
  // The second save used the same id, and replacing a scan is announced with the same action as
  // creating one.
  EXPECT_EQ(db_changes(app), (std::vector<std::string>{change("library_scans", "save", "a1"),
                                                      change("library_scans", "save", "a1")}));
}

TEST(CollectionsScans, ReadBackRegroupsTracksByFolderIgnoringAsciiCase) {
  test::TestApp app;
  // Sent as two groups whose own labels are not stored; the read-back rebuilds them from the tracks.
  const Json groups = Json::array(
      {{{"genre", "Mixed"},
        {"folder", "Mixed"},
        {"tracks", Json::array({track_json("b.mp3", "Rock", "Rock"), track_json("a.mp3", "Rock", "rock"),
                                track_json("c.mp3", "Rock", "ROCK"), track_json("p2.mp3", "Pop", "Pop"),
                                track_json("p1.mp3", "Pop", "Pop"), track_json("e1.mp3", "Électro", "Électro"),
                                track_json("e2.mp3", "électro", "électro")})}},
       {{"genre", "Other"},
        {"folder", "Other"},
        {"tracks", Json::array({track_json("j1.mp3", "Jazz", "Jazz"), track_json("j2.mp3", "Jazz", "Jazz"),
                                track_json("pr1.mp3", "Pop rock", "Pop rock"),
                                track_json("pr2.mp3", "Pop rock", "Pop rock"), track_json("s1.mp3", "Sans genre", "Sans genre"),
                                track_json("s2.mp3", "Sans genre", "Sans genre"),
                                track_json("s3.mp3", "Sans genre", "Sans genre"),
                                track_json("s4.mp3", "Sans genre", "Sans genre")})}}});
  save(app, payload_json(scan_json("a1", "u1", 10, false), groups));

  const Json result = test::ok_value(app.call("db_get_scan", {{"scanId", "a1"}}));
  // The header comes from the scan, never from the result that was sent with it.
  EXPECT_EQ(result["root"], "/music/a1");
  // These are the scan's numbers, although 17 tracks were sent and the result claimed 999 files.
  EXPECT_EQ(result["fileCount"], 3);
  EXPECT_EQ(result["unreadCount"], 1);
  EXPECT_EQ(result["unknownCount"], 2);
  EXPECT_EQ(result["lookedUpCount"], 0);
  EXPECT_EQ(result["sortedPercent"], 87.0);

  // One group as it should come back, with its files in order.
  struct Expected {
    const char* genre;
    const char* folder;
    std::vector<std::string> files;
  };
  // Larger groups come first: four, three, then pairs, then singles. Among the pairs, Jazz
  // precedes Pop, and Pop precedes Pop rock because it is a prefix of it. The capital É is C3 89
  // in UTF-8 and é is C3 A9, so the capital comes first. The three spellings of Rock share one
  // group; their genres are equal, so a.mp3 is first by file name and its folder spelling, rock,
  // becomes the label.
  const std::vector<Expected> expected = {
      {"Sans genre", "Sans genre", {"s1.mp3", "s2.mp3", "s3.mp3", "s4.mp3"}},
      {"Rock", "rock", {"a.mp3", "b.mp3", "c.mp3"}},  // labelled by its first track by (genre, file name)
      {"Jazz", "Jazz", {"j1.mp3", "j2.mp3"}},          // equal counts: genre compared byte by byte
      {"Pop", "Pop", {"p1.mp3", "p2.mp3"}},
      {"Pop rock", "Pop rock", {"pr1.mp3", "pr2.mp3"}},
      {"Électro", "Électro", {"e1.mp3"}},  // a non-ASCII case difference keeps folders apart
      {"électro", "électro", {"e2.mp3"}},
  };
  // Must stop the test on a mismatch, since the loop indexes the reply by the expected positions.
  ASSERT_EQ(result["groups"].size(), expected.size()) << result["groups"].dump();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Json& group = result["groups"][i];
    EXPECT_EQ(group["genre"], expected[i].genre) << i;
    EXPECT_EQ(group["folder"], expected[i].folder) << i;
    std::vector<std::string> files;
    for (const Json& track : group["tracks"]) files.push_back(track["fileName"]);
    // Checks order as well as membership: b, a, c were sent and a, b, c must return.
    EXPECT_EQ(files, expected[i].files) << i;
  }
  // Every track field survives the round trip, null and numbers included.
  Json first = result["groups"][1]["tracks"][0];
  EXPECT_EQ(first, track_json("a.mp3", "Rock", "rock"));
}

TEST(CollectionsScans, UnknownScanReadsNullAndAnEmptyScanHasNoGroups) {
  test::TestApp app;
  // An unknown id is answered with null and is not an error.
  EXPECT_EQ(test::ok_value(app.call("db_get_scan", {{"scanId", "nope"}})), nullptr);
  save(app, payload_json(scan_json("a1", "u1", 10, false), Json::array()));
  const Json result = test::ok_value(app.call("db_get_scan", {{"scanId", "a1"}}));
  // A scan without tracks still exists: its header is returned with an empty list, which sets it
  // apart from the null above.
  EXPECT_EQ(result["groups"], Json::array());
  EXPECT_EQ(result["fileCount"], 3);
}

TEST(CollectionsScans, ResaveKeepsTheOwnerAndReplacesTheTracks) {
  test::TestApp app;
  const Json three = one_group(Json::array(
      {track_json("1.mp3", "Rock", "Rock"), track_json("2.mp3", "Rock", "Rock"), track_json("3.mp3", "Rock", "Rock")}));
  save(app, payload_json(scan_json("a1", "u1", 10, false), three));
  save(app, payload_json(scan_json("b1", "u2", 10, true), Json::array()));
  // Same id as the first scan, but sent for u2 and marked active, so the stored owner and the
  // payload's user now disagree.
  Json moved = scan_json("a1", "u2", 20, true);
  moved["mode"] = "move";
  save(app, payload_json(moved, one_group(Json::array({track_json("9.mp3", "Jazz", "Jazz")}))));

  // Of the two values that changed in the payload, the owner stays u1 while the mode is updated.
  EXPECT_EQ(test::sql_column(app, "SELECT user_id FROM library_scans WHERE id = 'a1'"), std::vector<std::string>{"u1"});
  EXPECT_EQ(test::sql_column(app, "SELECT mode FROM library_scans WHERE id = 'a1'"), std::vector<std::string>{"move"});
  // The three earlier tracks are gone, so a new save replaces the list and does not add to it.
  EXPECT_EQ(test::sql_column(app, "SELECT file_name FROM tracks WHERE scan_id = 'a1'"),
            std::vector<std::string>{"9.mp3"});
  // The deactivation followed the payload's user, not the stored owner.
  EXPECT_EQ(active_flags(app, "u2"), std::vector<bool>{false});
  // The scan is still listed under its owner u1, and carries the active flag the payload gave it.
  EXPECT_EQ(active_flags(app, "u1"), std::vector<bool>{true});
}

TEST(CollectionsScans, ActiveFlagFollowsSavesAndActivation) {
  test::TestApp app;
  // Saving b as active switches off a. Saving c as inactive leaves b alone, and o belongs to
  // another user, so it has no effect on the scans of u1.
  save(app, payload_json(scan_json("a", "u1", 1, true), Json::array()));
  save(app, payload_json(scan_json("b", "u1", 2, true), Json::array()));
  save(app, payload_json(scan_json("c", "u1", 3, false), Json::array()));
  save(app, payload_json(scan_json("o", "u2", 4, true), Json::array()));
  // Newest first: c, b, a.
  EXPECT_EQ(active_flags(app, "u1"), (std::vector<bool>{false, true, false}));

  app.events.clear();
  EXPECT_EQ(test::ok_value(app.call("db_set_active_scan", {{"userId", "u1"}, {"scanId", "a"}})), nullptr);
  EXPECT_EQ(active_flags(app, "u1"), (std::vector<bool>{false, false, true}));
  // An id that does not exist still clears the user's flags, which leaves no active scan, and the
  // call succeeds.
  EXPECT_EQ(test::ok_value(app.call("db_set_active_scan", {{"userId", "u1"}, {"scanId", "missing"}})), nullptr);
  EXPECT_EQ(active_flags(app, "u1"), (std::vector<bool>{false, false, false}));
  // The flag of the other user is untouched by both activations.
  EXPECT_EQ(active_flags(app, "u2"), std::vector<bool>{true});
  // The activation that matched no scan is announced too, with the id as it was sent.
  EXPECT_EQ(db_changes(app), (std::vector<std::string>{change("library_scans", "activate", "a"),
                                                      change("library_scans", "activate", "missing")}));
}

TEST(CollectionsScans, ListingReadsUnreadableListsAsEmptyAndColumnsStrictly) {
  test::TestApp app;
  save(app, payload_json(scan_json("old", "u1", 1, false), Json::array()));
  save(app, payload_json(scan_json("new", "u1", 2, false), Json::array()));
  save(app, payload_json(scan_json("other", "u2", 3, false), Json::array()));
  // Damages one row in three ways: genre text that is not JSON, an active flag of 2, and a log
  // entry that is valid JSON but lacks its reason.
  test::sql_exec(app,
                 "UPDATE library_scans SET top_genres = 'not json', is_active = 2, "
                 "detection_log = '[{\"at\":1,\"percent\":1.0,\"delta\":1.0}]' WHERE id = 'old'");
  const Json scans = test::ok_value(app.call("db_list_scans", {{"userId", "u1"}}));
  ASSERT_EQ(scans.size(), 2u);
  EXPECT_EQ(scans[0]["id"], "new");
  // The undamaged row keeps its genre, so the fallback to an empty list is confined to the row it
  // concerns.
  EXPECT_EQ(scans[0]["topGenres"].size(), 1u);
  EXPECT_EQ(scans[1]["topGenres"], Json::array());
  // One incomplete entry empties the whole log; entries are not dropped one by one.
  EXPECT_EQ(scans[1]["detectionLog"], Json::array());
  // A stored 2 counts as true. Column reading accepts this, while a JSON argument must be a real
  // boolean.
  EXPECT_EQ(scans[1]["isActive"], true);
  EXPECT_EQ(test::ok_value(app.call("db_list_scans", {{"userId", "nobody"}})), Json::array());

  // The column now holds text where a number is needed. Unlike the lists, this has no fallback:
  // the whole listing fails, and the message gives the zero-based position, so index 3 is the
  // fourth column.
  test::sql_exec(app, "UPDATE library_scans SET saved_at = 'soon' WHERE id = 'new'");
  EXPECT_EQ(test::err_text(app.call("db_list_scans", {{"userId", "u1"}})),
            "Invalid column type Text at index: 3, name: saved_at");
}

TEST(CollectionsScans, DeleteRemovesTheScanWithItsTracks) {
  test::TestApp app;
  save(app, payload_json(scan_json("a1", "u1", 1, false), one_group(Json::array({track_json("x.mp3", "Rock", "Rock")}))));
  app.events.clear();
  EXPECT_EQ(test::ok_value(app.call("db_delete_scan", {{"scanId", "a1"}})), nullptr);
  // Deleting again finds nothing, yet it succeeds and is announced like the first time.
  EXPECT_EQ(test::ok_value(app.call("db_delete_scan", {{"scanId", "a1"}})), nullptr);
  // Counts the whole table, as no other scan was saved, so a track left behind under any id would
  // show.
  EXPECT_EQ(test::sql_column(app, "SELECT count(*) FROM tracks"), std::vector<std::string>{"0"});
  EXPECT_EQ(test::ok_value(app.call("db_get_scan", {{"scanId", "a1"}})), nullptr);
  EXPECT_EQ(db_changes(app), (std::vector<std::string>{change("library_scans", "delete", "a1"),
                                                      change("library_scans", "delete", "a1")}));
}

TEST(CollectionsScans, FailedSaveLeavesEverythingAsItWasAndAnnouncesNothing) {
  test::TestApp app;
  save(app, payload_json(scan_json("a", "u1", 1, true), one_group(Json::array({track_json("x.mp3", "Rock", "Rock")}))));
  // The trigger refuses a single file name. As ok.mp3 precedes it in the payload, the save fails
  // partway through, after work that has to be undone. The message given to RAISE is the error
  // text the command returns.
  test::sql_exec(app,
                 "CREATE TRIGGER refuse_track BEFORE INSERT ON tracks WHEN NEW.file_name = 'boom.mp3' "
                 "BEGIN SELECT RAISE(ABORT, 'track refused'); END");
  app.events.clear();
  // Differs from the stored scan in time and mode, so a header update that outlived the failure
  // would be visible.
  Json resave = scan_json("a", "u1", 50, true);
  resave["mode"] = "move";
  const Json tracks = one_group(Json::array({track_json("ok.mp3", "Rock", "Rock"), track_json("boom.mp3", "Rock", "Rock")}));
  EXPECT_EQ(test::err_text(app.call("db_save_scan", {{"payload", payload_json(resave, tracks)}})), "track refused");
  // A new active scan for the same user: had its first steps been kept, scan a would have lost its
  // flag.
  EXPECT_EQ(test::err_text(app.call("db_save_scan", {{"payload", payload_json(scan_json("b", "u1", 2, true), tracks)}})),
            "track refused");
  // Joins mode copy, saved_at 1 and is_active 1 into one text. The single row also shows that scan
  // b was not left behind.
  EXPECT_EQ(test::sql_column(app, "SELECT mode || saved_at || is_active FROM library_scans"),
            std::vector<std::string>{"copy11"});
  // The old track is still there and ok.mp3 is not, so both the replacement and the first insert
  // were rolled back.
  EXPECT_EQ(test::sql_column(app, "SELECT file_name FROM tracks"), std::vector<std::string>{"x.mp3"});
  // No event may go out for a save that failed, since listeners would be told of a change that did
  // not happen.
  EXPECT_TRUE(db_changes(app).empty());
}

TEST(CollectionsScans, RefusedArgumentsAndBrokenLockTouchNothing) {
  test::TestApp app;
  EXPECT_EQ(test::err_text(app.call("db_save_scan", Json::object())),
            "invalid args `payload` for command `db_save_scan`: command db_save_scan missing required key payload");
  Json bad = scan_json("a", "u1", 1, false);
  // The number 1 is not accepted for a boolean. The message names the outer argument payload and
  // the cause, but not the field within it.
  bad["isActive"] = 1;
  EXPECT_EQ(test::err_text(app.call("db_save_scan", {{"payload", payload_json(bad, Json::array())}})),
            "invalid args `payload` for command `db_save_scan`: invalid type: integer `1`, expected a boolean");
  // From here on the commands cannot get at the database. The arguments below are well formed, so
  // the lock is what each call fails on.
  test::poison_database(app);
  const std::vector<std::pair<const char*, Json>> calls = {
      {"db_save_scan", {{"payload", payload_json(scan_json("a", "u1", 1, false), Json::array())}}},
      {"db_get_scan", {{"scanId", "a"}}},
      {"db_list_scans", {{"userId", "u1"}}},
      {"db_delete_scan", {{"scanId", "a"}}},
      {"db_set_active_scan", {{"userId", "u1"}, {"scanId", "a"}}},
  };
  for (const auto& [name, args] : calls) EXPECT_EQ(test::err_text(app.call(name, args)), "Base de données verrouillée.") << name;
  // Deleting or activating an unknown id does announce an event on a working database, so the
  // empty list here shows that these calls stopped at the lock.
  EXPECT_TRUE(db_changes(app).empty());
}

}  // namespace
}  // namespace tg
