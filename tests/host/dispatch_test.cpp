// The dispatcher: exact matching, argument decoding in declared order, the shell's texts,
// and one answer per call whatever the body does.

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "host/dispatch.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

// Stands for a state that has not been registered with the app; `needs_state` asks for it to bring
// about the rejection.
struct UnregisteredState {};

// Together these bodies cover the signatures the dispatcher must adapt: plain, optional and
// `Result` values, no value at all, and reference parameters. `App&` and the state reference are
// supplied by the dispatcher and take no key; the other parameters are decoded from the call's
// JSON.
std::string echo_text(const std::string& text) { return text; }
std::optional<std::int64_t> echo_optional_integer(std::optional<std::int64_t> value) { return value; }
std::optional<std::string> echo_optional_text(std::optional<std::string> value) { return value; }
Result<void> refuse() { return fail("Aucune session active."); }
void nothing(App&) {}
std::string join_two(const std::string& first, const std::string& second) { return first + "+" + second; }
bool needs_state(UnregisteredState&) { return true; }
// The exception leaves the body before it has a value, so the dispatcher has to turn it into an
// answer itself.
std::string throws_midway(const std::string&) { throw std::runtime_error("boom"); }
Result<std::string> on_task(App&, const std::string& text) {
  // The pause leaves the caller time to go on before the answer is ready.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return "task:" + text;
}
Result<std::string> fails_on_task(const std::string&) { return fail("Ce chemin n'est pas un dossier."); }

// Keys pair with the decoded parameters by position, not by the C++ parameter names: `first` feeds
// the first text of `join_two`, `second` the other. Swapping two keys of the same type would still
// compile and would swap the values.
constexpr Command table[] = {
    sync_command<"test_echo_text", echo_text, "text">(),
    sync_command<"test_optional_int", echo_optional_integer, "value">(),
    sync_command<"test_optional_text", echo_optional_text, "value">(),
    sync_command<"test_refuse_now", refuse>(),
    sync_command<"test_nothing_now", nothing>(),
    sync_command<"test_join_two_keys", join_two, "first", "second">(),
    sync_command<"test_needs_state", needs_state>(),
    sync_command<"test_throws_midway", throws_midway, "text">(),
    async_command<"test_on_task_ok", on_task, "text">(),
    async_command<"test_on_task_failing", fails_on_task, "text">(),
};

struct DispatchCase {
  // Also becomes the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* why;
  const char* command;
  // JSON text, parsed for each case, so the way a number is written (`12.0`, `1e3`) reaches the
  // decoder.
  const char* args;
  bool ok;
  const char* answer;  // JSON text when ok, the rejection text otherwise
};

class DispatchTable : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(DispatchTable, AnswersAsTheShellDoes) {
  const auto& c = GetParam();
  test::TestApp app(false);
  const Reply reply = app.call_in(table, c.command, Json::parse(c.args));
  EXPECT_EQ(reply.ok, c.ok) << reply.json;
  // A success is compared as serialized JSON, so a text answer includes its quotes; a rejection is
  // compared as the bare message.
  if (c.ok) EXPECT_EQ(reply.json, c.answer);
  else EXPECT_EQ(test::err_text(reply), c.answer);
}

// An optional parameter takes an absent key and null alike, while a required one rejects them with
// different messages. Numbers are judged by how they are written: `12.0` and `1e3` are whole but
// count as floating point, and the message shows the latter as `1000.0`. 9223372036854775808 is
// one above the largest i64, so its type is right and its value is not. Decoding stops at the
// first key that fails, which is why an empty object given to `test_join_two_keys` names `first`
// only.
INSTANTIATE_TEST_SUITE_P(
    Cases, DispatchTable,
    ::testing::Values(
        DispatchCase{"text_resolves", "test_echo_text", R"({"text":"é"})", true, R"("é")"},
        DispatchCase{"extra_keys_ignored", "test_echo_text", R"({"text":"a","other":1})", true, R"("a")"},
        DispatchCase{"missing_key", "test_echo_text", R"({})", false,
                     "invalid args `text` for command `test_echo_text`: command test_echo_text missing required key text"},
        DispatchCase{"null_for_required_text", "test_echo_text", R"({"text":null})", false,
                     "invalid args `text` for command `test_echo_text`: invalid type: null, expected a string"},
        DispatchCase{"number_for_text", "test_echo_text", R"({"text":5})", false,
                     "invalid args `text` for command `test_echo_text`: invalid type: integer `5`, expected a string"},
        DispatchCase{"optional_absent", "test_optional_int", R"({})", true, "null"},
        DispatchCase{"optional_null", "test_optional_int", R"({"value":null})", true, "null"},
        DispatchCase{"integer_negative", "test_optional_int", R"({"value":-9223372036854775808})", true,
                     "-9223372036854775808"},
        DispatchCase{"integer_with_fraction", "test_optional_int", R"({"value":1.5})", false,
                     "invalid args `value` for command `test_optional_int`: invalid type: floating point `1.5`, expected i64"},
        DispatchCase{"whole_number_with_point", "test_optional_int", R"({"value":12.0})", false,
                     "invalid args `value` for command `test_optional_int`: invalid type: floating point `12.0`, expected i64"},
        DispatchCase{"exponent", "test_optional_int", R"({"value":1e3})", false,
                     "invalid args `value` for command `test_optional_int`: invalid type: floating point `1000.0`, expected i64"},
        DispatchCase{"above_i64", "test_optional_int", R"({"value":9223372036854775808})", false,
                     "invalid args `value` for command `test_optional_int`: invalid value: integer `9223372036854775808`, expected i64"},
        DispatchCase{"digits_as_text", "test_optional_int", R"({"value":"12"})", false,
                     "invalid args `value` for command `test_optional_int`: invalid type: string \"12\", expected i64"},
        DispatchCase{"optional_text_number", "test_optional_text", R"({"value":true})", false,
                     "invalid args `value` for command `test_optional_text`: invalid type: boolean `true`, expected a string"},
        DispatchCase{"body_error_unchanged", "test_refuse_now", R"({})", false, "Aucune session active."},
        DispatchCase{"no_value_is_null", "test_nothing_now", R"({})", true, "null"},
        DispatchCase{"keys_in_declared_order", "test_join_two_keys", R"({"first":"a","second":"b"})", true, R"("a+b")"},
        DispatchCase{"first_missing_key_wins", "test_join_two_keys", R"({})", false,
                     "invalid args `first` for command `test_join_two_keys`: command test_join_two_keys missing required key first"},
        DispatchCase{"second_key_checked_after_first", "test_join_two_keys", R"({"first":"a","second":[]})", false,
                     "invalid args `second` for command `test_join_two_keys`: invalid type: sequence, expected a string"},
        DispatchCase{"exception_still_answers", "test_throws_midway", R"({"text":"x"})", false,
                     "Une erreur inattendue a interrompu l’opération ; réessaie, et si elle revient, le journal du programme en dit plus."},
        DispatchCase{"async_resolves_from_task", "test_on_task_ok", R"({"text":"x"})", true, R"("task:x")"},
        DispatchCase{"async_bad_argument_rejected_by_task", "test_on_task_ok", R"({"text":{}})", false,
                     "invalid args `text` for command `test_on_task_ok`: invalid type: map, expected a string"},
        DispatchCase{"async_body_error", "test_on_task_failing", R"({"text":"x"})", false,
                     "Ce chemin n'est pas un dossier."}),
    [](const auto& info) { return std::string(info.param.why); });

// The field's name, which stands between the two checked parts, is left open.
TEST(Dispatch, StateNotRegisteredIsRejectedWithTheShellText) {
  test::TestApp app(false);
  const std::string text = test::err_text(app.call_in(table, "test_needs_state", Json::object()));
  EXPECT_TRUE(text.starts_with("state not managed for field `")) << text;
  EXPECT_NE(text.find("on command `test_needs_state`"), std::string::npos) << text;
}

// When no row matches, `dispatch_command` returns false and leaves the callback alone, so the
// caller still owes the answer. The near misses are another case, a space at either end, a mere
// prefix and the empty name.
TEST(Dispatch, NamesMatchOnlyByteForByte) {
  test::TestApp app(false);
  for (const char* name : {"TEST_ECHO_TEXT", "test_echo_text ", " test_echo_text", "test_echo", ""}) {
    bool answered = false;
    EXPECT_FALSE(dispatch_command(*app.app, table, name, Json::object(), [&](Reply) { answered = true; })) << name;
    EXPECT_FALSE(answered) << name;
  }
}

// Here the call does get an answer, a rejection that repeats the name. The second name has 42
// bytes, more than any row of the program's table, so it also tries a lookup past the longest
// length.
TEST(Dispatch, UnknownCommandOfTheProgramIsNotFound) {
  test::TestApp app(false);
  EXPECT_EQ(test::err_text(app.call("nope")), "Command nope not found");
  EXPECT_EQ(test::err_text(app.call("a_name_that_is_far_longer_than_any_command")),
            "Command a_name_that_is_far_longer_than_any_command not found");
}

// The bounds describe the present table. A command with a shorter or longer name fails here until
// they are moved; the index itself is not tied to them, as the `CommandIndex` test shows.
TEST(Dispatch, ProgramCommandNamesAreElevenToTwentyNineBytes) {
  for (const auto& row : command_table()) {
    EXPECT_GE(row.name.size(), 11u) << row.name;
    EXPECT_LE(row.name.size(), 29u) << row.name;
  }
}

TEST(Dispatch, CommandListGivesEachRowsKeysInDecodingOrder) {
  const Json list = command_list(command_table());
  ASSERT_EQ(list.size(), command_table().size());
  // Both stay null if their row is not found, and `at` on null throws, so a missing command fails
  // the test.
  Json cloud_link, users;
  for (const auto& row : list) {
    if (row.at("name") == "db_set_cloud_link") cloud_link = row;
    if (row.at("name") == "db_list_users") users = row;
  }
  // Arrays compare in order, so this holds the decoding sequence as well as the set of keys.
  EXPECT_EQ(cloud_link.at("keys"), Json::parse(R"(["userId","accountId","email","apiBaseUrl","accessToken","refreshToken","expiresAt"])"));
  // A command without keys lists an empty array, not null.
  EXPECT_EQ(users.at("keys"), Json::array());
}

TEST(Dispatch, AsyncCommandsDoNotBlockTheCaller) {
  test::TestApp app(false);
  // A promise can be set only once, so a second answer to the same call would throw.
  std::promise<Reply> answered;
  auto future = answered.get_future();
  // True means only that the name was found and the call taken on. The callback refers to
  // `answered` on this stack frame, so the test must not return before the task has answered.
  EXPECT_TRUE(dispatch_command(*app.app, table, "test_on_task_ok", Json{{"text", "x"}},
                               [&](Reply r) { answered.set_value(std::move(r)); }));
  // The answer arrives later, from the task.
  EXPECT_EQ(future.get().json, R"("task:x")");
}

TEST(CommandIndex, ReachesNamesOfEveryLengthInTheTable) {
  // A name past the longest of the program's table today: the index grows with the table.
  constexpr Command long_names[] = {
      sync_command<"test_a_command_name_well_past_twenty_nine_bytes", echo_text, "text">(),
      sync_command<"test_echo_text", echo_text, "text">(),
  };
  const CommandIndex index(long_names);
  ASSERT_NE(index.find("test_a_command_name_well_past_twenty_nine_bytes"), nullptr);
  // The result is the address of the row in the array, not a copy, so the table has to outlive the
  // index.
  EXPECT_EQ(index.find("test_echo_text"), &long_names[1]);
  // Same length with only the last letter different: equal length alone is not a match.
  EXPECT_EQ(index.find("test_echo_texT"), nullptr);
  // This name is 56 bytes long and the longest row 47, so the lookup goes past every length in the
  // table and must still give null.
  EXPECT_EQ(index.find("test_a_command_name_well_past_twenty_nine_bytes_and_more"), nullptr);
  EXPECT_EQ(index.find(""), nullptr);
}

}  // namespace
}  // namespace tg
