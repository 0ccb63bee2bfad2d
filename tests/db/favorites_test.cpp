// Favourites and settings presets: the times the core sets, the two upsert rules, free JSON in
// and out, the listings, deletions and their events.

#include <gtest/gtest.h>

#include "db/strict_row.hpp"
#include "support/collections_fixtures.hpp"

namespace tg {
namespace {

using test::change;
using test::db_changes;

// Runs the favourite and settings-preset commands through a test app: JSON goes in by command
// name, and the answers, the rows read with plain SQL and the recorded change events are checked.
// Tests build their own TestApp, so ids such as f1 and p1 can be reused freely. The JSON builders
// send updatedAt as 1, far from the present, so a stored time that came from the caller would
// show. Where a test needs a given order or a damaged row, it edits the table directly after the
// upserts, because the commands set the update time themselves.
Json favorite_json(const std::string& id, const std::string& user, const std::string& ref, std::int64_t created_at,
                   const Json& meta = Json::object()) {
  return {{"id", id},     {"userId", user}, {"kind", "artist"},          {"refKey", ref},
          {"title", "T"}, {"meta", meta},   {"createdAt", created_at}, {"updatedAt", 1}};
}

Json preset_json(const std::string& id, const std::string& user, const std::string& name, std::int64_t created_at) {
  return {{"id", id},      {"userId", user},     {"name", name}, {"prefs", {{"theme", "dark"}}},
          {"createdAt", created_at}, {"updatedAt", 1}};
}

// Only for upserts expected to succeed, since it goes through ok_value. Tests of a refusal call
// the app directly and read the text with err_text.
Json upsert_favorite(test::TestApp& app, const Json& favorite) {
  return test::ok_value(app.call("db_upsert_favorite", {{"favorite", favorite}}));
}

TEST(CollectionsFavorites, TimesAreSetByTheCore) {
  struct Case {
    const char* why;
    std::int64_t sent;
    bool keeps_sent;
  };
  for (const Case& c : {Case{"zero_gets_now", 0, false}, Case{"negative_gets_now", -4, false},
                        Case{"a_real_time_is_kept", 5, true}}) {
    // A new app per case matters: with a shared one, f1 and p1 would already exist in the later
    // cases, and an upsert of an existing row answers the stored creation time, so the sent 5
    // would not come back.
    test::TestApp app;
    // Read before the calls to give a lower bound. The comparison below is "not less than" because
    // the upsert may fall in the same millisecond.
    const std::int64_t before = collections::now_millis();
    const Json favorite = upsert_favorite(app, favorite_json("f1", "u1", "r", c.sent));
    const Json preset = test::ok_value(app.call("db_upsert_account_preset", {{"preset", preset_json("p1", "u1", "N", c.sent)}}));
    for (const Json& answer : {favorite, preset}) {
      EXPECT_GE(answer["updatedAt"].get<std::int64_t>(), before) << c.why;
      // A sent time above zero is kept, so 5 comes back as 5. For 0 and -4 both times must be
      // equal, which holds reliably only if one clock reading fills both fields; two readings
      // could differ by a millisecond.
      if (c.keeps_sent) EXPECT_EQ(answer["createdAt"], c.sent) << c.why;
      else EXPECT_EQ(answer["createdAt"], answer["updatedAt"]) << c.why;
    }
    // The listing must give exactly what the upsert answered, so the answer has to carry the times
    // as stored and not as sent.
    EXPECT_EQ(test::ok_value(app.call("db_list_favorites", {{"userId", "u1"}}))[0], favorite) << c.why;
    EXPECT_EQ(test::ok_value(app.call("db_list_account_presets", {{"userId", "u1"}}))[0], preset) << c.why;
  }
}

TEST(CollectionsFavorites, SecondFavoriteOfAKeyReplacesTheRowAndAnswersTheStoredCreationTime) {
  test::TestApp app;
  upsert_favorite(app, favorite_json("f1", "u1", "r", 100));
  // Same id and same key as the stored row: a plain update that changes title and meta.
  Json same = favorite_json("f1", "u1", "r", 100, {{"n", 1}});
  same["title"] = "Renamed";
  EXPECT_EQ(upsert_favorite(app, same)["title"], "Renamed");

  // f2 has the user, kind and refKey of f1, so it takes over that row instead of adding one. The
  // id becomes f2, while the creation time stays 100 although 900 was sent.
  const Json replaced = upsert_favorite(app, favorite_json("f2", "u1", "r", 900, {{"n", 2}}));
  EXPECT_EQ(replaced["id"], "f2");
  EXPECT_EQ(replaced["createdAt"], 100);  // the creation time actually stored
  const Json listed = test::ok_value(app.call("db_list_favorites", {{"userId", "u1"}}));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], replaced);
  // Events carry the id that was sent. When f2 replaces f1 there is one upsert event for f2 and no
  // delete event for f1, so a listener that tracks ids learns nothing about f1 going away.
  EXPECT_EQ(db_changes(app), (std::vector<std::string>{change("favorites", "upsert", "f1"), change("favorites", "upsert", "f1"),
                                                      change("favorites", "upsert", "f2")}));
}

TEST(CollectionsFavorites, IdOfAnotherFavoriteIsRefusedByTheDatabase) {
  test::TestApp app;
  upsert_favorite(app, favorite_json("f1", "u1", "r1", 100));
  app.events.clear();
  // The new refKey r2 matches no stored key, so this is an insert, and it collides with the id f1
  // already in the table. Only a clash on the key is turned into an update; a clash on the id
  // reaches the caller as SQLite's own message, with the row unchanged and no event sent.
  EXPECT_EQ(test::err_text(app.call("db_upsert_favorite", {{"favorite", favorite_json("f1", "u1", "r2", 100)}})),
            "UNIQUE constraint failed: favorites.id");
  EXPECT_EQ(test::sql_column(app, "SELECT ref_key FROM favorites"), std::vector<std::string>{"r1"});
  EXPECT_TRUE(db_changes(app).empty());
}

TEST(CollectionsFavorites, FreeJsonIsStoredCompactAndReadBackLeniently) {
  test::TestApp app;
  upsert_favorite(app, favorite_json("f1", "u1", "null", 10, nullptr));
  upsert_favorite(app, favorite_json("f2", "u1", "object", 10, Json::parse(R"({"b":1,"a":[true,"x"]})")));
  upsert_favorite(app, favorite_json("f3", "u1", "broken", 10, 7));
  // A null meta is stored as the JSON text null, not as SQL NULL, and object keys are stored
  // sorted, so b, a becomes a, b.
  EXPECT_EQ(test::sql_column(app, "SELECT meta_json FROM favorites ORDER BY id"),
            (std::vector<std::string>{"null", R"({"a":[true,"x"],"b":1})", "7"}));
  // The text starts with a valid object, but the stored value must be JSON from end to end.
  // Reading gives an empty object, not {"a":1}, and the listing still succeeds.
  test::sql_exec(app, "UPDATE favorites SET meta_json = '{\"a\":1} trailing' WHERE id = 'f3'");
  // Collected by id because the three upserts may share an update time, which leaves their order
  // in the listing open.
  std::map<std::string, Json> meta_of;
  for (const Json& favorite : test::ok_value(app.call("db_list_favorites", {{"userId", "u1"}})))
    meta_of[favorite["id"]] = favorite["meta"];
  EXPECT_EQ(meta_of["f1"], nullptr);
  EXPECT_EQ(meta_of["f2"], Json::parse(R"({"a":[true,"x"],"b":1})"));
  EXPECT_EQ(meta_of["f3"], Json::object());
}

TEST(CollectionsFavorites, ListsAreTheUsersNewestUpdateFirst) {
  test::TestApp app;
  upsert_favorite(app, favorite_json("f1", "u1", "a", 10));
  upsert_favorite(app, favorite_json("f2", "u1", "b", 10));
  upsert_favorite(app, favorite_json("f3", "u2", "c", 10));
  // Upserts in quick succession can get the same millisecond, so f2 is moved back to 5 to make the
  // expected order certain. f3 belongs to u2 and must not show up for u1.
  test::sql_exec(app, "UPDATE favorites SET updated_at = 5 WHERE id = 'f2'");
  std::vector<std::string> ids;
  for (const Json& favorite : test::ok_value(app.call("db_list_favorites", {{"userId", "u1"}}))) ids.push_back(favorite["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"f1", "f2"}));

  test::ok_value(app.call("db_upsert_account_preset", {{"preset", preset_json("p1", "u1", "One", 10)}}));
  test::ok_value(app.call("db_upsert_account_preset", {{"preset", preset_json("p2", "u1", "Two", 10)}}));
  test::sql_exec(app, "UPDATE account_presets SET updated_at = 5 WHERE id = 'p2'");
  const Json presets = test::ok_value(app.call("db_list_account_presets", {{"userId", "u1"}}));
  ASSERT_EQ(presets.size(), 2u);
  EXPECT_EQ(presets[0]["id"], "p1");
  EXPECT_EQ(presets[0]["prefs"], Json({{"theme", "dark"}}));
  // A user without presets gets an empty array, not null or an error.
  EXPECT_EQ(test::ok_value(app.call("db_list_account_presets", {{"userId", "u3"}})), Json::array());
}

TEST(CollectionsFavorites, PresetOfAnotherOwnerKeepsItsOwnerAndCreationTime) {
  test::TestApp app;
  test::ok_value(app.call("db_upsert_account_preset", {{"preset", preset_json("p1", "u1", "Mine", 100)}}));
  // Presets are matched by id, unlike favourites, which are matched by their key. The upsert
  // rewrites the name and prefs of p1 but leaves user_id and created_at alone, so u2 with time 900
  // ends up as u1|Theirs|{}|100.
  Json theirs = preset_json("p1", "u2", "Theirs", 900);
  theirs["prefs"] = Json::object();
  const Json answer = test::ok_value(app.call("db_upsert_account_preset", {{"preset", theirs}}));
  EXPECT_EQ(answer["createdAt"], 100);
  EXPECT_EQ(test::sql_column(app, "SELECT user_id || '|' || name || '|' || prefs_json || '|' || created_at FROM account_presets"),
            std::vector<std::string>{"u1|Theirs|{}|100"});
}

TEST(CollectionsFavorites, DeletesAndTheirEvents) {
  test::TestApp app;
  upsert_favorite(app, favorite_json("f1", "u1", "a", 10));
  test::ok_value(app.call("db_upsert_account_preset", {{"preset", preset_json("p1", "u1", "One", 10)}}));
  app.events.clear();
  EXPECT_EQ(test::ok_value(app.call("db_delete_favorite", {{"favoriteId", "f1"}})), nullptr);
  // Deleting a favourite that is already gone succeeds and sends its event again, whereas a second
  // delete of a preset is an error and sends none. That is why the list below has two events for
  // f1 and one for p1.
  EXPECT_EQ(test::ok_value(app.call("db_delete_favorite", {{"favoriteId", "f1"}})), nullptr);
  EXPECT_EQ(test::ok_value(app.call("db_delete_account_preset", {{"presetId", "p1"}})), nullptr);
  EXPECT_EQ(test::err_text(app.call("db_delete_account_preset", {{"presetId", "p1"}})), "Preset introuvable.");
  EXPECT_EQ(db_changes(app), (std::vector<std::string>{change("favorites", "delete", "f1"), change("favorites", "delete", "f1"),
                                                      change("account_presets", "delete", "p1")}));
}

TEST(CollectionsFavorites, RefusedArgumentsAndBrokenLockTouchNothing) {
  test::TestApp app;
  // An absent argument and a null one fail at different points: the first when the key is looked
  // up, the second when the record is read from the null, hence the two kinds of text.
  EXPECT_EQ(test::err_text(app.call("db_upsert_favorite", Json::object())),
            "invalid args `favorite` for command `db_upsert_favorite`: command db_upsert_favorite missing required key favorite");
  EXPECT_EQ(test::err_text(app.call("db_upsert_account_preset", {{"preset", nullptr}})),
            "invalid args `preset` for command `db_upsert_account_preset`: invalid type: null, expected struct DbAccountPreset");
  // Comes after the argument checks, since from here on the database commands answer with the lock
  // error. The arguments below are well formed, so that error can only come from the lock.
  test::poison_database(app);
  const std::vector<std::pair<const char*, Json>> calls = {
      {"db_list_favorites", {{"userId", "u1"}}},
      {"db_upsert_favorite", {{"favorite", favorite_json("f1", "u1", "a", 1)}}},
      {"db_delete_favorite", {{"favoriteId", "f1"}}},
      {"db_list_account_presets", {{"userId", "u1"}}},
      {"db_upsert_account_preset", {{"preset", preset_json("p1", "u1", "N", 1)}}},
      {"db_delete_account_preset", {{"presetId", "p1"}}},
  };
  for (const auto& [name, args] : calls) EXPECT_EQ(test::err_text(app.call(name, args)), "Base de données verrouillée.") << name;
  EXPECT_TRUE(db_changes(app).empty());
}

}  // namespace
}  // namespace tg
