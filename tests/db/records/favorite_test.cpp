// Favourites and settings presets: free JSON fields, where null is a value, and the two arguments.

#include <gtest/gtest.h>

#include "db/records/favorite.hpp"
#include "host/dispatch.hpp"
#include "support/record_cases.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

// Checks how favourites and presets are read from JSON and written back, first as bare records and
// then as command arguments. Both records can be read from an object or from an array with the
// fields in order. The helper here starts from a complete favourite and changes a single key: a
// null pointer removes it, while the text "null" sets it to JSON null, a difference the tests
// depend on because null is a valid meta.
std::string favorite_with(const char* key, const char* value) {
  Json object = Json::parse(
      R"({"id":"f1","userId":"u_1","kind":"artist","refKey":"daft punk","title":"Daft Punk","meta":{},"createdAt":1,"updatedAt":2})");
  if (value == nullptr) object.erase(key);
  else object[key] = Json::parse(value);
  return object.dump();
}

TEST(DbFavoriteRead, MetaTakesAnyValueAndComesBackSorted) {
  for (const char* meta : {"null", R"("x")", "-2.5", "[1,{\"b\":1,\"a\":2}]", "true", "{}"}) {
    const DbFavorite favorite = test::read_ok<DbFavorite>(favorite_with("meta", meta));
    EXPECT_EQ(favorite.meta, Json::parse(meta)) << meta;
  }
  // Sorting reaches nested objects too: b, a becomes a, b, and inside a the keys d, c become c, d.
  // The record's own fields keep their declared order.
  const DbFavorite ordered = test::read_ok<DbFavorite>(favorite_with("meta", R"({"b":1,"a":{"d":null,"c":[]}})"));
  EXPECT_EQ(to_json_text(ordered),
            R"({"id":"f1","userId":"u_1","kind":"artist","refKey":"daft punk","title":"Daft Punk",)"
            R"("meta":{"a":{"c":[],"d":null},"b":1},"createdAt":1,"updatedAt":2})");
  EXPECT_EQ(test::read_ok<DbFavorite>(favorite_with("createdAt", "0")).created_at, 0);
  // An unknown key is ignored, so this reads the same as the unchanged favourite.
  EXPECT_EQ(test::read_ok<DbFavorite>(favorite_with("extra", "[1]")), test::read_ok<DbFavorite>(favorite_with("meta", "{}")));
  // In the array form the position decides the field. The null in sixth place is a meta value, not
  // a gap.
  const auto from_array =
      read_json<DbFavorite>(Json::parse(R"(["f1","u_1","artist","daft punk","Daft Punk",null,1,2])"));
  ASSERT_TRUE(from_array) << from_array.error();
  EXPECT_TRUE(from_array->meta.is_null());

  // Rows are name, JSON and expected error; an empty error means the text must be accepted. 1.7e12
  // is a whole number but is parsed as floating point, so an integer field refuses it. Title with
  // a capital is just an unknown key, and the favourite still has its own title, so that row
  // reads.
  const std::string refusals[][3] = {
      {"without_meta", favorite_with("meta", nullptr), "missing field `meta`"},
      {"created_null", favorite_with("createdAt", "null"), "invalid type: null, expected i64"},
      {"created_text", favorite_with("createdAt", R"("1")"), "invalid type: string \"1\", expected i64"},
      {"created_exponent", favorite_with("createdAt", "1.7e12"),
       "invalid type: floating point `1700000000000.0`, expected i64"},
      {"snake_case_ref_key", [] {
         // Adds ref_key and removes refKey. The snake case name is ignored like other unknown
         // keys, so the error names the key that is missing.
         Json o = Json::parse(favorite_with("ref_key", R"("k")"));
         o.erase("refKey");
         return o.dump();
       }(),
       "missing field `refKey`"},
      {"seven_elements", R"(["f1","u_1","artist","k","t",{},1])",
       "invalid length 7, expected struct DbFavorite with 8 elements"},
      {"nine_elements", R"(["f1","u_1","artist","k","t",{},1,2,3])", "invalid length 9, expected fewer elements in array"},
      {"title_case", favorite_with("Title", R"("x")"), ""},
  };
  for (const auto& [why, json, error] : refusals) {
    const auto read = read_json<DbFavorite>(Json::parse(json));
    if (error.empty()) EXPECT_TRUE(read) << why;
    else if (read) ADD_FAILURE() << why << " read";
    else EXPECT_EQ(read.error(), error) << why;
  }
}

TEST(DbAccountPresetRead, LengthsAndPrefs) {
  // Too many and too few elements give different texts: with 7 the reader has its 6 fields and
  // finds one left over, with 5 it runs out and names the record and the length it needs.
  const test::Refusal refusals[] = {
      {"seven_elements", R"(["preset_1","u_1","Soir",{},1,2,3])", "invalid length 7, expected fewer elements in array"},
      {"five_elements", R"(["preset_1","u_1","Soir",{},1])",
       "invalid length 5, expected struct DbAccountPreset with 6 elements"},
      {"without_prefs", R"({"id":"p","userId":"u","name":"n","createdAt":1,"updatedAt":2})", "missing field `prefs`"},
      {"number", "6", "invalid type: integer `6`, expected struct DbAccountPreset"},
  };
  test::expect_refusals<DbAccountPreset>(refusals);
  const DbAccountPreset preset = test::read_ok<DbAccountPreset>(R"(["preset_1","u_1","Soir",{},1,2])");
  EXPECT_EQ(to_json_text(preset), R"({"id":"preset_1","userId":"u_1","name":"Soir","prefs":{},"createdAt":1,"updatedAt":2})");
  // Both ways of writing a record must give the same text.
  std::string out;
  append_json(out, preset);
  EXPECT_EQ(out, to_json_text(preset));
}

TEST(FavoriteRecords, RoundTripInBothForms) {
  // Covers a negative time, a zero time, a fraction, a non-ASCII string and a null inside meta.
  test::expect_round_trip(DbFavorite{"f", "u", "album", "k", "T", Json::parse(R"({"z":[1,2.5,"é"],"a":null})"), -1, 0});
  test::expect_round_trip(DbFavorite{"f", "u", "", "", "", Json(nullptr), 1, 2});
  test::expect_round_trip(DbAccountPreset{"preset_x", "u", "Nuit", Json::parse(R"({"theme":"dark","density":2})"), 5, 6});
  // prefs is free JSON like meta, so an array is as good as an object.
  test::expect_round_trip(DbAccountPreset{"preset_x", "u", "Nuit", Json::array(), 5, 6});
}

// These handlers return their argument unchanged, so the answer shows exactly what was read from
// the call and how it is written.
DbFavorite echo_favorite(const DbFavorite& f) { return f; }
DbAccountPreset echo_preset(const DbAccountPreset& p) { return p; }
constexpr Command favorite_table[] = {
    sync_command<"db_upsert_favorite", echo_favorite, "favorite">(),
    sync_command<"db_upsert_account_preset", echo_preset, "preset">(),
};

TEST(FavoriteArguments, RefusedWithTheInvalidArgsText) {
  test::TestApp app(false);
  EXPECT_EQ(test::err_text(app.call_in(favorite_table, "db_upsert_favorite", Json::object())),
            "invalid args `favorite` for command `db_upsert_favorite`: command db_upsert_favorite missing required key "
            "favorite");
  EXPECT_EQ(test::err_text(app.call_in(favorite_table, "db_upsert_account_preset", Json{{"preset", nullptr}})),
            "invalid args `preset` for command `db_upsert_account_preset`: invalid type: null, expected struct "
            "DbAccountPreset");
  // A null inside the favourite is accepted because meta is free JSON, while null in place of the
  // whole preset is refused above.
  EXPECT_EQ(app.call_in(favorite_table, "db_upsert_favorite", Json{{"favorite", Json::parse(favorite_with("meta", "null"))}}).json,
            R"({"id":"f1","userId":"u_1","kind":"artist","refKey":"daft punk","title":"Daft Punk","meta":null,"createdAt":1,"updatedAt":2})");
}

}  // namespace
}  // namespace tg
