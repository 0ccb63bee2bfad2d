// The page's legacy payload and the migration's answer.

#include <gtest/gtest.h>

#include "db/records/legacy.hpp"
#include "host/dispatch.hpp"
#include "support/record_cases.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

// Checks the payload of the legacy migration: a list of users, an optional session user and four
// maps keyed by user, each holding nested records. Payloads are read as objects or as arrays,
// written back, and finally passed as a command argument to a handler that ignores them. Refusals
// are compared by exact text, which shows how far reading gets before it stops. This smallest
// accepted payload leaves out sessionUserId on purpose, as the one top-level key that may be
// absent.
const char* const empty_payload =
    R"({"users":[],"prefsByUser":{},"profilesByUser":{},"librariesByUser":{},"importsByUser":{}})";

// Puts at least one entry in each list and map, so a round trip that loses a nested part is
// noticed.
LegacyFrontendPayload full_payload() {
  LegacyFrontendPayload payload;
  payload.users = {DbUser{"u_1", "Ada", "#f00", {}, 1, 2}, DbUser{"u_2", "Bo", "#0f0", "data:x", 3, 4}};
  payload.session_user_id = "u_2";
  // The key legacy matches no user in the list above. Map keys are not checked against the users,
  // and the value may be an array as well as an object.
  payload.prefs_by_user = {{"u_1", Json::parse(R"({"theme":"dark","zoom":null})")}, {"legacy", Json::parse("[1,2]")}};
  // From the outside in, the braces are the map, one entry, then its active id and its list of
  // profiles.
  payload.profiles_by_user = {
      {"u_1", {"p_1", {DbSpotifyProfile{"p_1", "u_9", "Spotify", "cid", 1, 2, {}, {}, {}, 0, 0, 0, false}}}}};
  DbSaveScanPayload scan;
  scan.scan.id = "a-1";
  scan.scan.user_id = "u_2";
  scan.scan.top_genres = {{"Rock", "Rock", 1}};
  scan.result.groups = {{"Rock", "Rock", {DbTrack{"/m/a", "a", {}, {}, {}, {}, "Rock", "Rock", 1.5, {}, {}, {}}}}};
  // The active id is left unset here but set for profiles and imports, so both states go through
  // the round trip.
  payload.libraries_by_user = {{"u_2", {std::nullopt, {scan}}}};
  DbSpotifyImport snapshot;
  snapshot.id = "s-1";
  snapshot.top_genres = {{"Jazz", "Jazz", 2, 3}};
  payload.imports_by_user = {{"u_1", {"s-1", {snapshot}}}};
  return payload;
}

TEST(LegacyPayloadRead, EmptyMapsAndAbsentSession) {
  const LegacyFrontendPayload payload = test::read_ok<LegacyFrontendPayload>(empty_payload);
  // An absent session reads as unset, and it is written back as an explicit null, not left out.
  EXPECT_EQ(payload, LegacyFrontendPayload{});
  EXPECT_EQ(to_json_text(payload),
            R"({"users":[],"sessionUserId":null,"prefsByUser":{},"profilesByUser":{},"librariesByUser":{},"importsByUser":{}})");
  // In the array form the session needs its place, so the null must be there for the maps to land
  // in the right positions.
  EXPECT_EQ(test::read_ok<LegacyFrontendPayload>(R"([[],null,{},{},{},{}])"), LegacyFrontendPayload{});
}

TEST(LegacyPayloadRead, Refusals) {
  // Reading goes down into the nested records, and an inner failure comes out as it is: bad_user
  // says only that name is missing, not which user it concerns. In session_element_needed, one
  // element fills users and the next is not there, so the optional session does not excuse a short
  // array.
  const test::Refusal payloads[] = {
      {"five_elements", R"([[],null,{},{},{}])", "invalid length 5, expected struct LegacyFrontendPayload with 6 elements"},
      {"session_element_needed", "[[]]", "invalid length 1, expected struct LegacyFrontendPayload with 6 elements"},
      {"seven_elements", R"([[],null,{},{},{},{},1])", "invalid length 7, expected fewer elements in array"},
      {"without_users", R"({"prefsByUser":{},"profilesByUser":{},"librariesByUser":{},"importsByUser":{}})",
       "missing field `users`"},
      {"prefs_as_array", R"({"users":[],"prefsByUser":[],"profilesByUser":{},"librariesByUser":{},"importsByUser":{}})",
       "invalid type: sequence, expected a map"},
      {"session_as_number", R"({"users":[],"sessionUserId":1,"prefsByUser":{},"profilesByUser":{},"librariesByUser":{},"importsByUser":{}})",
       "invalid type: integer `1`, expected a string"},
      {"bad_user", R"({"users":[{"id":"u"}],"prefsByUser":{},"profilesByUser":{},"librariesByUser":{},"importsByUser":{}})",
       "missing field `name`"},
      {"profiles_without_list", R"({"users":[],"prefsByUser":{},"profilesByUser":{"u":{"activeId":"p"}},"librariesByUser":{},"importsByUser":{}})",
       "missing field `profiles`"},
      {"libraries_entry_string", R"({"users":[],"prefsByUser":{},"profilesByUser":{},"librariesByUser":{"u":"x"},"importsByUser":{}})",
       "invalid type: string \"x\", expected struct LegacyLibraries"},
      {"imports_short_array", R"({"users":[],"prefsByUser":{},"profilesByUser":{},"librariesByUser":{},"importsByUser":{"u":[null]}})",
       "invalid length 1, expected struct LegacyImports with 2 elements"},
      {"null", "null", "invalid type: null, expected struct LegacyFrontendPayload"},
  };
  test::expect_refusals<LegacyFrontendPayload>(payloads);
  // The nested readers called directly follow the same rules. In the one-element array the null is
  // accepted as the active id, and the error is about the list that should follow it.
  EXPECT_EQ(decode_legacy_profiles(Json::parse("[null]")).error(),
            "invalid length 1, expected struct LegacyProfiles with 2 elements");
  EXPECT_EQ(decode_legacy_libraries(Json::parse("[null,[],3]")).error(), "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(decode_legacy_imports(Json::parse("true")).error(), "invalid type: boolean `true`, expected struct LegacyImports");
  EXPECT_EQ(decode_legacy_libraries(Json::parse(R"({"scans":[{}]})")).error(), "missing field `scan`");
}

TEST(LegacyPayloadRead, MapReaders) {
  const auto prefs = decode_json_value_map(Json::parse(R"({"u_1":{"a":1},"legacy":null})"));
  ASSERT_TRUE(prefs);
  // A null in the preferences map is kept as a value under its key, not dropped as if it were
  // absent.
  EXPECT_EQ(prefs->at("legacy"), Json(nullptr));
  EXPECT_EQ(decode_json_value_map(Json::parse("[]")).error(), "invalid type: sequence, expected a map");
  // The object form may leave out activeId, while the array form below has to hold its place with
  // null.
  EXPECT_EQ(decode_profiles_by_user(Json::parse(R"({"u":{"profiles":[]}})"))->at("u").active_id, std::nullopt);
  EXPECT_EQ(decode_libraries_by_user(Json::parse(R"({"u":[null,[]]})"))->at("u").scans.size(), 0u);
  EXPECT_EQ(decode_imports_by_user(Json::parse(R"({"u":{"activeId":"s","imports":[]}})"))->at("u").active_id, "s");
}

TEST(LegacyRecords, RoundTripInBothForms) {
  test::expect_round_trip(full_payload());
  // The per-user records are also tried alone, so a failure here points to the part and not just
  // to the whole payload.
  test::expect_round_trip(full_payload().profiles_by_user.at("u_1"));
  test::expect_round_trip(full_payload().libraries_by_user.at("u_2"));
  test::expect_round_trip(full_payload().imports_by_user.at("u_1"));
  test::expect_round_trip(LegacyMigrationResult{true, false});
}

TEST(LegacyMigrationResultWrite, TwoKeysInOrder) {
  // The two flags have opposite values and are swapped in the second check, so writing one under
  // the other's key would be caught.
  EXPECT_EQ(to_json_text(LegacyMigrationResult{true, false}), R"({"migrated":true,"diskImported":false})");
  EXPECT_EQ(to_json_text(LegacyMigrationResult{false, true}), R"({"migrated":false,"diskImported":true})");
}

// Ignores the payload and answers with a fixed value, so the test below depends only on whether
// the argument could be read.
LegacyMigrationResult accept_payload(const LegacyFrontendPayload&) { return {true, true}; }
constexpr Command legacy_table[] = {sync_command<"db_migrate_legacy", accept_payload, "payload">()};

TEST(LegacyPayloadArgument, RefusedWithTheInvalidArgsText) {
  test::TestApp app(false);
  // With only users given, the first missing key in field order is reported. sessionUserId comes
  // before prefsByUser but is optional, so it is passed over.
  EXPECT_EQ(test::err_text(app.call_in(legacy_table, "db_migrate_legacy", Json{{"payload", Json::parse(R"({"users":[]})")}})),
            "invalid args `payload` for command `db_migrate_legacy`: missing field `prefsByUser`");
  EXPECT_EQ(test::err_text(app.call_in(legacy_table, "db_migrate_legacy", Json{{"payload", nullptr}})),
            "invalid args `payload` for command `db_migrate_legacy`: invalid type: null, expected struct LegacyFrontendPayload");
  // The same text that reads as a bare record must also be accepted as an argument.
  EXPECT_EQ(app.call_in(legacy_table, "db_migrate_legacy", Json{{"payload", Json::parse(empty_payload)}}).json,
            R"({"migrated":true,"diskImported":true})");
}

}  // namespace
}  // namespace tg
