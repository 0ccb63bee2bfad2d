// The stored collections through the real binary's --stdio form: what one run saves, the next
// run lists, and every write is announced on standard output.

#include <gtest/gtest.h>

#include "support/stdio_process.hpp"
#include "support/temp_dir.hpp"

namespace tg {
namespace {

// Runs two processes in turn over one temporary data home, so what the second reads back has come
// through the files the first left there. The first saves a scan and a profile, attempts one
// deletion that is refused, and has its change events compared. The second then answers for the
// scan, its groups and the active profile from storage alone.
TEST(CollectionsStdio, SavedCollectionsSurviveARestart) {
  test::TempDir home;
  const std::map<std::string, std::string> env = {{"XDG_DATA_HOME", home.path().string()}, {"HOME", home.path().string()}};
  // Compared whole with the summary listed after the restart, so a field added here must also be
  // stored and returned with an equal value.
  const Json scan = {{"id", "a1"},          {"userId", "u1"},         {"root", "/music"},       {"savedAt", 5},
                     {"selectedFolder", "Rock"}, {"mode", "copy"},    {"fileCount", 1},         {"unreadCount", 0},
                     {"unknownCount", 0},   {"lookedUpCount", 0},     {"sortedPercent", 100.0}, {"groupCount", 1},
                     {"folderCount", 1},    {"durationSecs", 3.5},    {"topGenres", Json::array()},
                     {"detectionLog", Json::array()}, {"isActive", true}};
  // The title is left out here, and the read-back after the restart expects it as null.
  const Json track = {{"path", "/music/a.mp3"}, {"fileName", "a.mp3"}, {"genre", "Rock"}, {"folder", "Rock"}};
  const Json result = {{"root", "/music"},     {"fileCount", 1},       {"unreadCount", 0}, {"unknownCount", 0},
                       {"lookedUpCount", 0},   {"sortedPercent", 100}, {"groups", Json::array({{{"genre", "Rock"}, {"folder", "Rock"}, {"tracks", Json::array({track})}}})}};
  const Json profile = {{"id", "p1"},        {"userId", "u1"},     {"name", "Moi"},    {"clientId", "cid"},
                        {"createdAt", 1},    {"lastUsedAt", 2},    {"likedCount", 0},  {"artistCount", 0},
                        {"groupCount", 0},   {"isActive", true}};
  {
    test::StdioProcess first(env);
    EXPECT_EQ(first.request(1, "db_save_scan", {{"payload", {{"scan", scan}, {"result", result}}}})["ok"]["id"], "a1");
    EXPECT_TRUE(first.request(2, "db_upsert_spotify_profile", {{"profile", profile}})["ok"].is_object());
    // No preset has this id, so the call fails; the event list below then shows that the failed
    // deletion announced nothing.
    EXPECT_EQ(first.request(3, "db_delete_account_preset", {{"presetId", "none"}})["err"], "Preset introuvable.");
    std::vector<Json> changes;
    for (const Json& event : first.events)
      if (event["event"] == "db-changed") changes.push_back(event["payload"]);
    // Order and count both matter: exactly the two successful writes, in the order they were
    // requested.
    EXPECT_EQ(changes, (std::vector<Json>{{{"entity", "library_scans"}, {"action", "save"}, {"id", "a1"}},
                                          {{"entity", "spotify_profiles"}, {"action", "upsert"}, {"id", "p1"}}}));
    // Input is closed before the wait so that the process ends by itself with code 0, and the
    // second one starts only after that exit.
    first.close_input();
    EXPECT_EQ(first.wait_exit(), 0) << first.stderr_text();
  }
  test::StdioProcess second(env);
  const Json listed = second.request(1, "db_list_scans", {{"userId", "u1"}});
  // Stops the test on an empty list, since the next check indexes entry 0.
  ASSERT_EQ(listed["ok"].size(), 1u) << listed.dump();
  EXPECT_EQ(listed["ok"][0], scan);
  const Json read_back = second.request(2, "db_get_scan", {{"scanId", "a1"}});
  EXPECT_EQ(read_back["ok"]["groups"][0]["tracks"][0]["title"], nullptr);
  EXPECT_EQ(read_back["ok"]["groups"][0]["folder"], "Rock");
  // The active profile was held and stored, so the new run starts with it.
  EXPECT_EQ(second.request(3, "active_spotify_profile")["ok"], "p1");
  EXPECT_EQ(second.request(4, "db_list_spotify_profiles", {{"userId", "u1"}})["ok"][0]["isActive"], true);
  second.close_input();
  EXPECT_EQ(second.wait_exit(), 0);
}

}  // namespace
}  // namespace tg
