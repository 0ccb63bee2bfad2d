// Spotify profiles and import snapshots: optional fields that are not defaulted, skipped token
// keys, the snapshot's stored genre list and the two command arguments.

#include <gtest/gtest.h>

#include "db/records/spotify.hpp"
#include "host/dispatch.hpp"
#include "support/record_cases.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

// Checks how Spotify JSON turns into profile, import and genre-peek records and back, and pins the
// exact text of each refusal. A baseline for each of the two large records, bare_profile and
// sample_import, is read as it stands and then with one key changed or removed, so a failing row
// points at a single rule. Records are also accepted as positional arrays, where length matters.
// The stored genre list has its own text reader, and two echo commands at the end show what the
// same readers do behind a command call, with no Spotify database command involved.
const char* const bare_profile =
    R"({"id":"p_1","userId":"u_1","name":"Spotify","clientId":"cid","createdAt":10,"lastUsedAt":20,)"
    R"("likedCount":3,"artistCount":2,"groupCount":1,"isActive":true})";

// Fields are given by position, in the order the writer prints them. The three empty braces are
// displayName, avatarUrl and lastSyncedAt, between lastUsedAt 20 and likedCount 3. The counts 3, 2
// and 1 differ, so two swapped fields would show.
const DbSpotifyProfile bare_profile_record{"p_1", "u_1", "Spotify", "cid", 10, 20, {}, {}, {}, 3, 2, 1, true};

// The value is JSON text, not a plain string: a text value must bring its own quotes, and "null"
// sets the key to JSON null. A null pointer is different, as it removes the key. A key the
// baseline lacks is added, which is how the token cases are made.
std::string profile_with(const char* key, const char* value) {
  Json object = Json::parse(bare_profile);
  if (value == nullptr) object.erase(key);
  else object[key] = Json::parse(value);
  return object.dump();
}

TEST(DbSpotifyProfileRead, OptionalsAbsentOrNullTokensSkipped) {
  const DbSpotifyProfile profile = test::read_ok<DbSpotifyProfile>(bare_profile);
  EXPECT_EQ(profile, bare_profile_record);
  // Writing does not mirror the input: the three optionals the text left out come back as explicit
  // nulls, in their declared place before likedCount.
  EXPECT_EQ(to_json_text(profile),
            R"({"id":"p_1","userId":"u_1","name":"Spotify","clientId":"cid","createdAt":10,"lastUsedAt":20,)"
            R"("displayName":null,"avatarUrl":null,"lastSyncedAt":null,"likedCount":3,"artistCount":2,"groupCount":1,"isActive":true})");
  EXPECT_EQ(test::read_ok<DbSpotifyProfile>(profile_with("lastSyncedAt", "null")), bare_profile_record);
  // The token is an unknown key to the reader, so it is dropped instead of refused. Searching the
  // rewritten text shows that it has no field to survive in.
  const std::string with_token = profile_with("accessToken", R"("BQD-secret")");
  EXPECT_EQ(to_json_text(test::read_ok<DbSpotifyProfile>(with_token)).find("secret"), std::string::npos);
  // Empty texts and negative numbers are read as they are, since the reader checks kinds and not
  // ranges.
  const DbSpotifyProfile empty_texts = test::read_ok<DbSpotifyProfile>(
      R"({"id":"","userId":"","name":"","clientId":"","createdAt":-1,"lastUsedAt":-2,"likedCount":-3,"artistCount":0,"groupCount":0,"isActive":false})");
  EXPECT_EQ(empty_texts.created_at, -1);

  // An optional key may be left out of an object, but its position may not be left out of an
  // array: six elements stop just before displayName and are refused with length 6. Twelve
  // elements lack only isActive. Fourteen hold a full record plus one and get the other length
  // text.
  const std::string refusals[][3] = {
      {"without_is_active", profile_with("isActive", nullptr), "missing field `isActive`"},
      {"last_synced_fraction", profile_with("lastSyncedAt", "1.5"), "invalid type: floating point `1.5`, expected i64"},
      {"is_active_one", profile_with("isActive", "1"), "invalid type: integer `1`, expected a boolean"},
      {"twelve_elements", R"(["p","u","n","c",1,2,null,null,null,0,0,0])",
       "invalid length 12, expected struct DbSpotifyProfile with 13 elements"},
      {"fourteen_elements", R"(["p","u","n","c",1,2,null,null,null,0,0,0,true,1])",
       "invalid length 14, expected fewer elements in array"},
      {"optional_element_still_needed", R"(["p","u","n","c",1,2])",
       "invalid length 6, expected struct DbSpotifyProfile with 13 elements"},
      {"text", R"("p")", "invalid type: string \"p\", expected struct DbSpotifyProfile"},
  };
  for (const auto& [why, json, error] : refusals) {
    const auto read = read_json<DbSpotifyProfile>(Json::parse(json));
    // A read that succeeds is reported by hand, because error() has a meaning only for a failed
    // read.
    if (read) ADD_FAILURE() << why << " read";
    else EXPECT_EQ(read.error(), error) << why;
  }
  // With both id and isActive gone, the refusal names id, the earlier of the two in declared
  // order.
  Json neither = Json::parse(profile_with("isActive", nullptr));
  neither.erase("id");
  EXPECT_EQ(read_json<DbSpotifyProfile>(neither).error(), "missing field `id`");
  // Positions seven to nine are the optionals: null leaves displayName absent, while the text and
  // the 7 land in avatarUrl and lastSyncedAt.
  const auto from_array = read_json<DbSpotifyProfile>(Json::parse(R"(["p","u","n","c",1,2,null,"https://i",7,0,0,0,true])"));
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_EQ(from_array->display_name, std::nullopt);
  EXPECT_EQ(from_array->avatar_url, "https://i");
  EXPECT_EQ(from_array->last_synced_at, 7);
}

// The empty braces are an optional text left absent. The number 1700000000000 and the date text
// after it are two separate fields; the second is syncedAt, which takes text only.
DbSpotifyImport sample_import() {
  return DbSpotifyImport{"s-lq2x-abc", "u_1", "p_1", "Spotify", "Ada", {}, 1700000000000, "2024-01-02T03:04:05Z",
                         120, 40, 35, 6, {{"Rock", "Rock", 12, 50}, {"Jazz", "Jazz", 3, 9}}, false};
}

TEST(DbSpotifyImportRead, FieldRules) {
  const Json object = Json::parse(to_json_text(sample_import()));
  // The parsed object sorts its keys, so the two texts differ in order and only their lengths can
  // be compared. Equal lengths mean that no key was lost or repeated on the way.
  EXPECT_EQ(object.dump().size(), to_json_text(sample_import()).size());
  // Works on a copy of the parsed sample, so no case sees the change made by another.
  auto with = [&](const char* key, const char* value) {
    Json changed = object;
    if (value == nullptr) changed.erase(key);
    else changed[key] = Json::parse(value);
    return changed;
  };
  // An empty genre list is a valid value. A null or missing list is refused below, unlike
  // syncedAt, where null simply means absent.
  EXPECT_TRUE(read_json<DbSpotifyImport>(with("topGenres", "[]"))->top_genres.empty());
  EXPECT_EQ(read_json<DbSpotifyImport>(with("syncedAt", "null"))->synced_at, std::nullopt);
  // The peek rows show that an error inside the list comes out bare, without the index or the name
  // topGenres. A peek may itself be an array, and then needs exactly its four elements: three give
  // length 3, five give length 5 with the other text.
  const struct {
    const char* why;
    Json json;
    const char* error;
  } refusals[] = {
      {"synced_at_number", with("syncedAt", "1700000000000"), "invalid type: integer `1700000000000`, expected a string"},
      {"top_genres_null", with("topGenres", "null"), "invalid type: null, expected a sequence"},
      {"top_genres_missing", with("topGenres", nullptr), "missing field `topGenres`"},
      {"peek_without_likes", with("topGenres", R"([{"genre":"a","folder":"a","artistCount":1}])"), "missing field `likes`"},
      {"peek_three_elements", with("topGenres", R"([["a","a",1]])"),
       "invalid length 3, expected struct DbImportGenrePeek with 4 elements"},
      {"peek_five_elements", with("topGenres", R"([["a","a",1,2,3]])"), "invalid length 5, expected fewer elements in array"},
      {"peek_number", with("topGenres", "[5]"), "invalid type: integer `5`, expected struct DbImportGenrePeek"},
      {"thirteen_elements", Json::parse(R"(["s","u","p","n",null,null,1,null,0,0,0,0,[]])"),
       "invalid length 13, expected struct DbSpotifyImport with 14 elements"},
      {"fifteen_elements", Json::parse(R"(["s","u","p","n",null,null,1,null,0,0,0,0,[],true,0])"),
       "invalid length 15, expected fewer elements in array"},
      {"null", Json(nullptr), "invalid type: null, expected struct DbSpotifyImport"},
  };
  for (const auto& c : refusals) {
    const auto read = read_json<DbSpotifyImport>(c.json);
    if (read) ADD_FAILURE() << c.why << " read";
    else EXPECT_EQ(read.error(), c.error) << c.why;
  }
}

TEST(SpotifyRecords, RoundTripInBothForms) {
  test::expect_round_trip(bare_profile_record);
  test::expect_round_trip(DbSpotifyProfile{"p", "", "n", "c", 1, 2, "Ada", "https://i", 9, 1, 2, 3, false});
  test::expect_round_trip(sample_import());
  // Covers the import with nothing set, where the genre list is empty.
  test::expect_round_trip(DbSpotifyImport{});
  test::expect_round_trip(DbImportGenrePeek{"Rock", "Rock", 1, -2});
  EXPECT_EQ(to_json_text(sample_import().top_genres),
            R"([{"genre":"Rock","folder":"Rock","artistCount":12,"likes":50},{"genre":"Jazz","folder":"Jazz","artistCount":3,"likes":9}])");
}

// Feeds the reader the same text the writer makes for the list, then texts that must not pass for
// an empty list.
TEST(ImportTopGenresColumn, StoredTextReadsBackOrFails) {
  const std::string stored = to_json_text(sample_import().top_genres);
  EXPECT_EQ(*read_import_top_genres_text(stored), sample_import().top_genres);
  EXPECT_EQ(*read_import_top_genres_text("\r\n  " + stored + "\n\t"), sample_import().top_genres);
  EXPECT_TRUE(read_import_top_genres_text("[]")->empty());
  // An empty text and null are failures, not empty lists. The rest fail on a wrong kind, on text
  // after the closing bracket, on a repeated likes and on a missing artistCount.
  for (const char* bad : {"", "null", "{}", "[] ,", "[]]",
                          R"([{"genre":"a","folder":"a","artistCount":1,"likes":1,"likes":2}])",
                          R"([{"genre":"a","folder":"a","likes":1}])"})
    EXPECT_FALSE(read_import_top_genres_text(bad)) << bad;
  // The object also lacks folder and artistCount, yet the repeat is what gets named: it is met
  // while reading, whereas missing fields are known only once the object ends.
  EXPECT_EQ(read_import_top_genres_text(R"([{"likes":1,"genre":"a","likes":2}])").error(), "duplicate field `likes`");
}

// Returns its argument untouched, so the reply shows exactly what the argument reader built.
DbSpotifyProfile echo_profile(const DbSpotifyProfile& p) { return p; }
DbSpotifyImport echo_import(const DbSpotifyImport& i) { return i; }
constexpr Command spotify_table[] = {
    sync_command<"db_upsert_spotify_profile", echo_profile, "profile">(),
    sync_command<"db_upsert_spotify_import", echo_import, "import">(),
};

TEST(SpotifyArguments, RefusedWithTheInvalidArgsTextAnsweredAsSent) {
  test::TestApp app(false);
  // An absent key and a null value are told apart: the first fails before any record reading, the
  // second carries the record reader's own text after the same prefix.
  EXPECT_EQ(test::err_text(app.call_in(spotify_table, "db_upsert_spotify_import", Json::object())),
            "invalid args `import` for command `db_upsert_spotify_import`: command db_upsert_spotify_import missing "
            "required key import");
  EXPECT_EQ(test::err_text(app.call_in(spotify_table, "db_upsert_spotify_import", Json{{"import", nullptr}})),
            "invalid args `import` for command `db_upsert_spotify_import`: invalid type: null, expected struct "
            "DbSpotifyImport");
  EXPECT_EQ(test::err_text(app.call_in(spotify_table, "db_upsert_spotify_profile",
                                       Json{{"profile", Json::parse(profile_with("isActive", nullptr))}})),
            "invalid args `profile` for command `db_upsert_spotify_profile`: missing field `isActive`");
  // The refreshToken sent along is missing from the reply, which must equal the written baseline
  // to the byte.
  const Reply echoed = app.call_in(spotify_table, "db_upsert_spotify_profile",
                                   Json{{"profile", Json::parse(profile_with("refreshToken", R"("r")"))}});
  EXPECT_EQ(echoed.json, to_json_text(bare_profile_record));
}

}  // namespace
}  // namespace tg
