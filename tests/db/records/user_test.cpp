// The record mechanism through DbUser: both reading forms with their error
// texts, the written form, stored-text reading and the command argument wrapping.

#include <gtest/gtest.h>

#include "db/records/user.hpp"
#include "host/dispatch.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

// Pins the rules of the record reader and writer on one small record. Two paths are compared:
// read_json takes an already parsed value, whose keys are sorted, while read_record_text takes raw
// text and so still sees key order and repeated keys. A parameterised table covers the first path
// in object and array form, a loop covers the second, and further tests cover writing, lists and a
// command argument. The two constants differ in the avatar alone and are the expected results
// throughout.
const DbUser ada{"u_1", "Ada", "#ff0000", std::nullopt, 1700000000000, 1700000000500};
const DbUser ada_with_avatar{"u_1", "Ada", "#ff0000", "data:image/png;base64,AA", 1700000000000, 1700000000500};

// One input with its outcome. When user is set the read must succeed and error is ignored;
// otherwise error must match in full. The label why becomes part of the test name, so it has to be
// unique and made of letters, digits and underscores.
struct ReadCase {
  const char* why;
  const char* json;
  std::optional<DbUser> user;  // when read
  const char* error;           // otherwise
};

// Has no state of its own; it only ties the suite to its parameter type.
class DbUserRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(DbUserRead, ReadsOrRefusesWithTheReaderText) {
  const auto& c = GetParam();
  const auto read = read_json<DbUser>(Json::parse(c.json));
  if (c.user) {
    // Stops here on failure, since the next line dereferences the result. The streamed error() is
    // evaluated only when the assertion fails.
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, *c.user);
  } else {
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.error);
  }
}

// Some rows depend on the order of checks. Sorted keys put color before name, so `false` is
// reported although `true` comes first in the text. A wrong kind is met during reading and
// therefore beats a missing field or a short array. An array of three elements reports length 4:
// the avatar at the fourth place is defaulted when the array ends there, and the failure falls on
// createdAt after it. With one element the failure is at name, so the length is 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DbUserRead,
    ::testing::Values(
        ReadCase{"object_without_avatar",
                 R"({"id":"u_1","name":"Ada","color":"#ff0000","createdAt":1700000000000,"lastUsedAt":1700000000500})",
                 ada, ""},
        ReadCase{"avatar_null",
                 R"({"id":"u_1","name":"Ada","color":"#ff0000","avatarUrl":null,"createdAt":1700000000000,"lastUsedAt":1700000000500})",
                 ada, ""},
        ReadCase{"avatar_given",
                 R"({"id":"u_1","name":"Ada","color":"#ff0000","avatarUrl":"data:image/png;base64,AA","createdAt":1700000000000,"lastUsedAt":1700000000500})",
                 ada_with_avatar, ""},
        ReadCase{"extra_keys_skipped",
                 R"({"id":"u_1","name":"Ada","color":"#ff0000","password":{"x":[1]},"userId":"u_9","createdAt":1700000000000,"lastUsedAt":1700000000500})",
                 ada, ""},
        ReadCase{"key_case_matters",
                 R"({"id":"u_1","name":"Ada","color":"#ff0000","CreatedAt":1,"lastUsedAt":1700000000500})", std::nullopt,
                 "missing field `createdAt`"},
        ReadCase{"first_missing_in_declaration_order", R"({"id":"u_1","color":"#ff0000","lastUsedAt":1})",
                 std::nullopt, "missing field `name`"},
        ReadCase{"type_error_wins_over_missing_field", R"({"id":"u_1","color":5,"createdAt":1,"lastUsedAt":1})",
                 std::nullopt, "invalid type: integer `5`, expected a string"},
        ReadCase{"keys_visited_in_byte_order",
                 R"({"name":true,"color":false,"id":"u_1","createdAt":1,"lastUsedAt":1})", std::nullopt,
                 "invalid type: boolean `false`, expected a string"},
        ReadCase{"null_for_required_text", R"({"id":null,"name":"Ada","color":"c","createdAt":1,"lastUsedAt":1})",
                 std::nullopt, "invalid type: null, expected a string"},
        ReadCase{"fraction_for_integer", R"({"id":"u","name":"Ada","color":"c","createdAt":1.5,"lastUsedAt":1})",
                 std::nullopt, "invalid type: floating point `1.5`, expected i64"},
        ReadCase{"whole_float_for_integer", R"({"id":"u","name":"Ada","color":"c","createdAt":12.0,"lastUsedAt":1})",
                 std::nullopt, "invalid type: floating point `12.0`, expected i64"},
        ReadCase{"integer_above_i64",
                 R"({"id":"u","name":"Ada","color":"c","createdAt":9223372036854775808,"lastUsedAt":1})", std::nullopt,
                 "invalid value: integer `9223372036854775808`, expected i64"},
        ReadCase{"avatar_as_number", R"({"id":"u","name":"Ada","color":"c","avatarUrl":7,"createdAt":1,"lastUsedAt":1})",
                 std::nullopt, "invalid type: integer `7`, expected a string"},
        ReadCase{"string_value", R"("u_1")", std::nullopt, "invalid type: string \"u_1\", expected struct DbUser"},
        ReadCase{"null_value", "null", std::nullopt, "invalid type: null, expected struct DbUser"},
        ReadCase{"number_value", "-2", std::nullopt, "invalid type: integer `-2`, expected struct DbUser"},
        ReadCase{"array_complete", R"(["u_1","Ada","#ff0000",null,1700000000000,1700000000500])", ada, ""},
        ReadCase{"array_with_avatar",
                 R"(["u_1","Ada","#ff0000","data:image/png;base64,AA",1700000000000,1700000000500])", ada_with_avatar,
                 ""},
        ReadCase{"array_ending_at_defaulted_field", R"(["u_1","Ada","#ff0000"])", std::nullopt,
                 "invalid length 4, expected struct DbUser with 6 elements"},
        ReadCase{"array_short", R"(["u_1"])", std::nullopt, "invalid length 1, expected struct DbUser with 6 elements"},
        ReadCase{"array_empty", "[]", std::nullopt, "invalid length 0, expected struct DbUser with 6 elements"},
        ReadCase{"array_long", R"(["u_1","Ada","#ff0000",null,1,2,3])", std::nullopt,
                 "invalid length 7, expected fewer elements in array"},
        ReadCase{"array_type_error_before_length", R"(["u_1",2])", std::nullopt,
                 "invalid type: integer `2`, expected a string"}),
    [](const auto& info) { return std::string(info.param.why); });

TEST(DbUserWrite, EveryKeyInDeclarationOrderWithNullForNoAvatar) {
  EXPECT_EQ(to_json_text(ada),
            R"({"id":"u_1","name":"Ada","color":"#ff0000","avatarUrl":null,"createdAt":1700000000000,"lastUsedAt":1700000000500})");
  // Starts with a character already in the buffer to show that append_json adds to the end and
  // does not overwrite.
  std::string out = "x";
  append_json(out, ada_with_avatar);
  EXPECT_EQ(out,
            R"(x{"id":"u_1","name":"Ada","color":"#ff0000","avatarUrl":"data:image/png;base64,AA","createdAt":1700000000000,"lastUsedAt":1700000000500})");
  // An empty list is written as an empty array and not as null.
  EXPECT_EQ(to_json_text(std::vector<DbUser>{}), "[]");
}

// The byte FF cannot occur in UTF-8. The writer puts the replacement character U+FFFD, bytes EF BF
// BD, in its place instead of failing, so the output stays valid JSON text.
TEST(DbUserWrite, InvalidUtf8IsWrittenAsReplacement) {
  DbUser user = ada;
  user.name = "A\xFF";
  EXPECT_TRUE(to_json_text(user).starts_with("{\"id\":\"u_1\",\"name\":\"A\xEF\xBF\xBD\",\"color\":")) << to_json_text(user);
}

TEST(DbUserRoundTrip, ObjectAndArrayFormsReadBackTheSameRecord) {
  for (const DbUser& user : {ada, ada_with_avatar}) {
    const Json object = Json::parse(to_json_text(user));
    EXPECT_EQ(*read_json<DbUser>(object), user);
    Json array = Json::array();
    // The array is filled from a list of names in declared order, because walking the parsed
    // object would give its sorted order and put avatarUrl first.
    for (const char* key : {"id", "name", "color", "avatarUrl", "createdAt", "lastUsedAt"}) array.push_back(object[key]);
    EXPECT_EQ(*read_json<DbUser>(array), user);
  }
}

// The first element is good and in array form, the second an object with only an id. The result is
// the error of the second and no partial list, and the forms may be mixed within one list.
TEST(DbUserList, FirstFailingElementEndsTheList) {
  EXPECT_EQ(read_json<std::vector<DbUser>>(Json::parse(R"([["u_1","Ada","c",null,1,2],{"id":"u_2"}])")).error(),
            "missing field `name`");
  EXPECT_EQ(read_json<std::vector<DbUser>>(Json::parse("{}")).error(), "invalid type: map, expected a sequence");
  EXPECT_EQ(read_json<std::vector<DbUser>>(Json::parse(R"([["u_1","Ada","c",null,1,2]])"))->size(), 1u);
}

// An expected outcome for raw text, where an empty error stands for success.
struct TextCase {
  const char* why;
  const char* text;
  const char* error;  // empty when the text reads
};

TEST(RecordText, StoredTextKeepsKeyOrderRefusesRepeatsAndTrailingText) {
  // Repeats can be seen only here, since a parsed value keeps one entry per key. Unknown keys are
  // tracked as well, so a doubled `x` is refused although a single one would be skipped. Errors
  // come in text order: in the last row the number for name is refused before the second name is
  // reached.
  const TextCase cases[] = {
      {"surrounding_white_space", " \t\r\n[[\"u\",\"A\",\"c\",null,1,2]] \n\t\r", ""},
      {"duplicate_known_key", R"([{"id":"u","id":"v","name":"A","color":"c","createdAt":1,"lastUsedAt":2}])",
       "duplicate field `id`"},
      {"duplicate_unknown_key", R"([{"x":1,"x":2,"id":"u","name":"A","color":"c","createdAt":1,"lastUsedAt":2}])",
       "duplicate field `x`"},
      // In text order the bad name comes first; sorted, `color` would.
      {"text_order_of_keys", R"([{"name":1,"color":2}])", "invalid type: integer `1`, expected a string"},
      {"type_error_before_repeat", R"([{"name":1,"name":"A"}])", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    const auto read = read_record_text<std::vector<DbUser>>(c.text);
    // The branches are kept apart so that error() is compared only for a read that failed, and an
    // unexpected success is reported by its label.
    if (*c.error == '\0') EXPECT_TRUE(read) << c.why << ": " << read.error();
    else if (!read) EXPECT_EQ(read.error(), c.error) << c.why;
    else ADD_FAILURE() << c.why << " read";
  }
  // JSON allows just space, tab, carriage return and line feed around a value, so a form feed, a
  // vertical tab or a byte order mark is refused, as is anything after the closing bracket.
  for (const char* bad : {"", "[", "[] x", "[],", "\xEF\xBB\xBF[]", "[]\f", "\v[]"})
    EXPECT_FALSE(read_record_text<std::vector<DbUser>>(bad)) << bad;
  // Well-formed JSON of the wrong kind gets the same texts as the parsed path.
  EXPECT_EQ(read_record_text<std::vector<DbUser>>("null").error(), "invalid type: null, expected a sequence");
  EXPECT_EQ(read_record_text<std::vector<DbUser>>("{}").error(), "invalid type: map, expected a sequence");
  EXPECT_EQ(read_record_text<std::vector<DbUser>>("[1]").error(), "invalid type: integer `1`, expected struct DbUser");
  EXPECT_EQ(read_record_text<std::vector<DbUser>>(R"([{"id":"u","name":"A","color":"c","createdAt":1,"lastUsedAt":2}])")
                ->front()
                .id,
            "u");
}

// Passes the record through, so a reply depends on argument reading and writing alone.
DbUser echo_user(const DbUser& user) { return user; }

constexpr Command user_table[] = {sync_command<"db_upsert_user", echo_user, "user">()};

// The prefix names the argument and the command, and the cause follows it. The first row fails
// because the key is absent, the others inside the record reader.
TEST(DbUserArgument, RefusalsAreWrappedAsInvalidArgs) {
  test::TestApp app(false);
  const struct {
    const char* args;
    const char* error;
  } cases[] = {
      {R"({})", "invalid args `user` for command `db_upsert_user`: command db_upsert_user missing required key user"},
      {R"({"user":null})", "invalid args `user` for command `db_upsert_user`: invalid type: null, expected struct DbUser"},
      {R"({"user":{"id":"u","name":"A","createdAt":1,"lastUsedAt":2}})",
       "invalid args `user` for command `db_upsert_user`: missing field `color`"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(test::err_text(app.call_in(user_table, "db_upsert_user", Json::parse(c.args))), c.error) << c.args;
  // Both sides are compared as parsed values, so key order plays no part in this check.
  EXPECT_EQ(test::ok_value(app.call_in(user_table, "db_upsert_user", Json{{"user", Json::parse(to_json_text(ada))}})),
            Json::parse(to_json_text(ada)));
}

}  // namespace
}  // namespace tg
