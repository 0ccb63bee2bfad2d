// The one-time import of the files a file-based version left in the data folder: the genre
// cache, artist dictionaries and Spotify authorisations, each readable, unreadable or unparseable,
// and what each leaves in the database and in the folder.

#include <gtest/gtest.h>

#include "dictionary/knowledge_json.hpp"
#include "security/secret_box.hpp"
#include "startup/setup.hpp"
#include "support/legacy_files_fixtures.hpp"

namespace tg {
namespace {

using test::data_files;
using test::data_folder;
using test::sql_rows;

// Everything an import can write, one line per row, sorted.
constexpr std::string_view imported_state_sql =
    "SELECT 'cache ' || artist_key || '=' || genre FROM genre_cache "
    "UNION ALL SELECT 'knowledge ' || profile_id || ' v' || version || ' liked ' || liked_count || ' ' || "
    "COALESCE(display_name, '-') FROM knowledge_meta "
    "UNION ALL SELECT 'artist ' || profile_id || '/' || artist_key || ' ' || parent FROM knowledge_artists "
    "UNION ALL SELECT 'profile ' || id || ' user=' || user_id || ' ' || name || ' ' || client_id || ' ' || "
    "COALESCE(display_name, '-') || ' exp=' || COALESCE(expires_at, '-') || ' active=' || is_active "
    "FROM spotify_profiles "
    "UNION ALL SELECT 'marker ' || value FROM meta WHERE key = 'disk_imported_v1' ORDER BY 1";

// Stored under a profile id, this gives one artist row and one header row: read from
// knowledge.json, the state lists "artist legacy/daft punk Electro" and "knowledge legacy v1 liked
// 4 Ada". The artist key is the lower-case member name, not the "name" inside the object.
const std::string dictionary =
    R"({"version":1,"syncedAt":null,"likedCount":4,"displayName":"Ada","artists":{"daft punk":)"
    R"({"name":"Daft Punk","spotifyId":"","likes":2,"rawGenres":["french house"],"parent":"Electro","sub":"House"}}})";
// The token texts are distinctive, so that searching the stored data for them means something.
// "extra" shows up in no state line, but the kept copy of the file must still carry it.
const std::string authorisation =
    R"({"clientId":"cid","accessToken":"AT-clear","refreshToken":"RT-clear","expiresAt":1700000000,)"
    R"("displayName":"Ada","extra":true})";
// The byte 0xff cannot occur in UTF-8, while the JSON around it is well formed, so for the genre
// cache the encoding is the sole fault. The hex escape ends at the backslash; a hex digit typed
// right after it would be taken into the escape.
const std::string not_utf8 = "{\"artists\":{\"a\xff\":\"X\"}}";

// The path is relative to the data folder and may name a subfolder. The bytes are written as they
// stand, so they need not be valid text.
struct FileFixture {
  std::string path;
  std::string bytes;
};

// The SQL in setup_sql runs once the import marker is gone, and before the files are written. The
// field runs is the value the import returns. Both expected lists are compared whole and in order,
// so a surplus row or a leftover file fails the case as surely as a missing one.
struct ImportCase {
  const char* name;
  const char* setup_sql;
  std::vector<FileFixture> files;
  bool runs;
  std::vector<std::string> state;
  std::vector<std::string> files_after;
};

// The file names tell how a file was treated. A genre cache that does not parse counts as empty
// and still becomes .bak, but one that is not UTF-8 keeps its name. A refused knowledge.json or
// spotify-auth.json keeps its name too, whereas inside the folders a refused file is moved aside:
// knowledge/p2.json holding "{" ends as p2.json.bak without a row. The extension match is
// case-sensitive, so p3.JSON stays. A refused file does not hold back the marker, and a marker of
// "1 " with a trailing space does not count as set.
const ImportCase import_cases[] = {
    {"no_files", "", {}, true, {"marker 1"}, {}},
    {"genre_cache_replaces_stored_genre_and_older_backup",
     "INSERT INTO genre_cache VALUES ('daft punk', 'Pop'), ('air', 'Electro');",
     {{"genre-cache.json", R"({"artists":{"daft punk":"Electro","justice":""},"other":1})"},
      {"genre-cache.json.bak", "older"}},
     true,
     {"cache air=Electro", "cache daft punk=Electro", "cache justice=", "marker 1"},
     {"genre-cache.json.bak"}},
    {"genre_cache_last_repeated_artist_counts", "", {{"genre-cache.json", R"({"artists":{"a":"X","a":"Y"}})"}}, true,
     {"cache a=Y", "marker 1"}, {"genre-cache.json.bak"}},
    {"genre_cache_repeated_artists_key_is_empty", "",
     {{"genre-cache.json", R"({"artists":{"a":"X"},"artists":{"b":"Y"}})"}}, true, {"marker 1"},
     {"genre-cache.json.bak"}},
    {"genre_cache_not_json_is_empty", "", {{"genre-cache.json", "nope"}}, true, {"marker 1"}, {"genre-cache.json.bak"}},
    {"genre_cache_without_artists_is_empty", "", {{"genre-cache.json", R"({"other":{}})"}}, true, {"marker 1"},
     {"genre-cache.json.bak"}},
    {"genre_cache_text_after_value_is_empty", "", {{"genre-cache.json", R"({"artists":{"a":"X"}} x)"}}, true,
     {"marker 1"}, {"genre-cache.json.bak"}},
    {"genre_cache_not_utf8_keeps_name", "", {{"genre-cache.json", not_utf8}}, true, {"marker 1"}, {"genre-cache.json"}},
    {"dictionary_file_goes_to_legacy", "", {{"knowledge.json", dictionary}}, true,
     {"artist legacy/daft punk Electro", "knowledge legacy v1 liked 4 Ada", "marker 1"}, {"knowledge.json.bak"}},
    {"dictionary_without_version_keeps_name", "", {{"knowledge.json", R"({"likedCount":1,"artists":{}})"}}, true,
     {"marker 1"}, {"knowledge.json"}},
    {"dictionary_not_utf8_keeps_name", "", {{"knowledge.json", not_utf8}}, true, {"marker 1"}, {"knowledge.json"}},
    {"authorisation_file_makes_unowned_legacy_profile", "", {{"spotify-auth.json", authorisation}}, true,
     {"marker 1", "profile legacy user= Spotify cid Ada exp=1700000000 active=0"}, {"spotify-auth.json.bak"}},
    {"authorisation_without_refresh_token_keeps_name", "",
     {{"spotify-auth.json", R"({"clientId":"c","accessToken":"a","expiresAt":1})"}}, true, {"marker 1"},
     {"spotify-auth.json"}},
    {"authorisation_fractional_expiry_keeps_name", "",
     {{"spotify-auth.json", R"({"clientId":"c","accessToken":"a","refreshToken":"r","expiresAt":1.5})"}}, true,
     {"marker 1"}, {"spotify-auth.json"}},
    {"authorisation_expiry_beyond_i64_keeps_name", "",
     {{"spotify-auth.json", R"({"clientId":"c","accessToken":"a","refreshToken":"r","expiresAt":9223372036854775808})"}},
     true, {"marker 1"}, {"spotify-auth.json"}},
    {"authorisation_repeated_key_keeps_name", "",
     {{"spotify-auth.json", R"({"clientId":"c","clientId":"d","accessToken":"a","refreshToken":"r","expiresAt":1})"}},
     true, {"marker 1"}, {"spotify-auth.json"}},
    {"authorisation_not_utf8_keeps_name", "", {{"spotify-auth.json", not_utf8}}, true, {"marker 1"},
     {"spotify-auth.json"}},
    {"dictionary_folder_takes_json_files_by_stem", "",
     {{"knowledge/p1.json", dictionary},
      {"knowledge/p2.json", "{"},
      {"knowledge/p3.JSON", dictionary},
      {"knowledge/notes.txt", dictionary}},
     true,
     {"artist p1/daft punk Electro", "knowledge p1 v1 liked 4 Ada", "marker 1"},
     {"knowledge/notes.txt", "knowledge/p1.json.bak", "knowledge/p2.json.bak", "knowledge/p3.JSON"}},
    {"authorisation_folder_makes_profile_by_stem", "",
     {{"spotify-auth/p9.json", authorisation},
      {"spotify-auth/bad.json", R"({"clientId":"c","accessToken":"a","expiresAt":1})"}},
     true,
     {"marker 1", "profile p9 user= Spotify cid Ada exp=1700000000 active=0"},
     {"spotify-auth/bad.json.bak", "spotify-auth/p9.json.bak"}},
    {"authorisation_folder_updates_stored_profile",
     "INSERT INTO spotify_profiles (id, user_id, name, client_id, created_at, last_used_at, display_name, is_active) "
     "VALUES ('p9', 'u1', 'Mine', 'old', 1, 1, 'Kept', 1);",
     {{"spotify-auth/p9.json", R"({"expiresAt":5,"refreshToken":"r","accessToken":"a","clientId":"new"})"}},
     true,
     {"marker 1", "profile p9 user=u1 Mine new Kept exp=5 active=1"},
     {"spotify-auth/p9.json.bak"}},
    {"marker_other_than_one_lets_it_run", "INSERT INTO meta VALUES ('disk_imported_v1', '1 ');",
     {{"knowledge.json", dictionary}}, true,
     {"artist legacy/daft punk Electro", "knowledge legacy v1 liked 4 Ada", "marker 1"}, {"knowledge.json.bak"}},
    {"marker_one_touches_nothing", "INSERT INTO meta VALUES ('disk_imported_v1', '1');",
     {{"knowledge.json", dictionary}, {"genre-cache.json", R"({"artists":{"a":"X"}})"}}, false, {"marker 1"},
     {"genre-cache.json", "knowledge.json"}},
};

/// The profile's two stored tokens opened, each required to be sealed.
std::vector<std::string> sealed_tokens_of(test::TestApp& app, const std::string& id) {
  std::vector<std::string> opened;
  // The column order fixes the order of the result: access token first, then refresh token, as the
  // callers list them.
  for (const char* column : {"access_token", "refresh_token"}) {
    const auto value =
        test::sql_column(app, std::string("SELECT ") + column + " FROM spotify_profiles WHERE id = '" + id + "'");
    // Without this, a missing row would mean indexing an empty vector. The one-element answer
    // cannot equal the two tokens a caller expects, and it names the id in the failure message.
    if (value.size() != 1) return {"no row " + id};
    // A fatal ASSERT needs a function returning void, so the prefix check is an EXPECT and the
    // loop goes on after a failure.
    EXPECT_TRUE(value[0].starts_with("tg1:")) << value[0];
    // A token that does not open becomes "?", which shows up as a mismatch in the caller's
    // comparison.
    opened.push_back(decrypt_token(value[0]).value_or("?"));
  }
  return opened;
}

// These texts go straight to decode_knowledge, without a file or a database, so the refusal
// message itself can be checked. The import cases above show just the effect of a refusal.
struct DictionaryText {
  const char* name;
  const char* text;
  const char* error;  // empty: read
};

// Null is accepted for syncedAt and displayName, and unknown members are skipped, but a repeated
// known member is refused even when both values agree. Messages are compared in full, including
// the type they name: likes of -1 is refused as not a u32, a likedCount of 1.5 as not a u64.
const DictionaryText dictionary_texts[] = {
    {"header_without_sync_or_name", R"({"version":1,"likedCount":0,"artists":{}})", ""},
    {"nulls_and_unknown_members", R"({"version":2,"syncedAt":null,"displayName":null,"x":[],"likedCount":7,"artists":{}})", ""},
    {"without_version", R"({"likedCount":0,"artists":{}})", "missing field `version`"},
    {"without_artists", R"({"version":1,"likedCount":0})", "missing field `artists`"},
    {"repeated_member", R"({"version":1,"version":1,"likedCount":0,"artists":{}})", "duplicate field `version`"},
    {"negative_likes", R"({"version":1,"likedCount":0,"artists":{"a":{"name":"A","spotifyId":"","likes":-1,"rawGenres":[],"parent":"","sub":""}}})",
     "invalid value: integer `-1`, expected u32"},
    {"artist_without_sub", R"({"version":1,"likedCount":0,"artists":{"a":{"name":"A","spotifyId":"","likes":1,"rawGenres":[],"parent":""}}})",
     "missing field `sub`"},
    {"artist_not_an_object", R"({"version":1,"likedCount":0,"artists":{"a":[]}})",
     "invalid type: sequence, expected struct KnowledgeArtist"},
    {"fractional_count", R"({"version":1,"likedCount":1.5,"artists":{}})",
     "invalid type: floating point `1.5`, expected u64"},
    {"not_an_object", "[]", "invalid type: sequence, expected struct Knowledge"},
};

// The first half checks acceptance or the exact refusal; the second half checks the values that
// come out of an accepted text.
TEST(LegacyFileImport, DictionaryTextsReadOrRefused) {
  for (const auto& c : dictionary_texts) {
    SCOPED_TRACE(c.name);
    const auto read = decode_knowledge(c.text);
    // The string_view makes this a comparison of text rather than of pointers. The error is
    // streamed just when the check fails, so read.error() is not touched on a successful read.
    if (std::string_view(c.error).empty()) EXPECT_TRUE(read) << read.error();
    else EXPECT_EQ(read ? "read" : read.error(), c.error);
  }
  const auto full = decode_knowledge(dictionary);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->likedCount, 4u);
  EXPECT_EQ(full->displayName, "Ada");
  // A JSON null reads as an absent value, not as an empty string.
  EXPECT_EQ(full->syncedAt, std::nullopt);
  const KnowledgeArtist& artist = full->artists.at("daft punk");
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(artist, (KnowledgeArtist{"Daft Punk", "", 2, {"french house"}, "Electro", "House"}));
}

// Runs the import by itself for every case and compares its answer, the rows and the folder.
TEST(LegacyFileImport, EachFileReadableUnreadableOrUnparseable) {
  for (const auto& c : import_cases) {
    SCOPED_TRACE(c.name);
    // A new app for each case, so that neither rows nor files carry over from the one before.
    test::TestApp app;
    // The marker has to go first, since a value of "1" makes the import do nothing. It is deleted
    // ahead of the case's own SQL, so that the two marker cases can insert their value and keep
    // it.
    test::sql_exec(app, std::string("DELETE FROM meta WHERE key = 'disk_imported_v1';") + c.setup_sql);
    for (const auto& f : c.files) test::write_file(data_folder(app) / f.path, f.bytes);

    // The import is called directly instead of through a whole start, so the rows compared below
    // are its own work, without the sealing and healing steps that follow in a start.
    auto ran = with_db(test::db_of(app), [&](Connection& conn) { return import_legacy_files(*app.app, conn); });
    ASSERT_TRUE(ran) << ran.error();
    // False is a success as well: it means the marker was already "1" and the files were left
    // alone.
    EXPECT_EQ(*ran, c.runs);
    EXPECT_EQ(sql_rows(app, imported_state_sql), c.state);
    EXPECT_EQ(data_files(app), c.files_after);
  }
}

// The import cases compare file names, which cannot tell an old backup from a new one. Here the
// content is read back: "older" must be gone and the backup must hold the bytes of the cache just
// imported.
TEST(LegacyFileImport, GenreCacheBackupReplacesTheOlderOne) {
  test::TestApp app;
  test::sql_exec(app, "DELETE FROM meta WHERE key = 'disk_imported_v1'");
  const std::string cache = R"({"artists":{"air":"Electro"}})";
  test::write_file(data_folder(app) / "genre-cache.json", cache);
  test::write_file(data_folder(app) / "genre-cache.json.bak", "older");
  ASSERT_TRUE(test::next_start(app));
  EXPECT_EQ(test::read_file(data_folder(app) / "genre-cache.json.bak"), cache);
}

// Covers both places an authorisation can come from, the single file and the folder. No marker
// needs deleting, because the files are put in place before the first setup_app.
TEST(LegacyFileImport, AuthorisationBackupKeepsAllButTheTokensPrivately) {
  test::TestApp app(false);
  test::write_file(data_folder(app) / "spotify-auth.json", authorisation);
  test::write_file(data_folder(app) / "spotify-auth" / "p9.json",
                   R"({"clientId":"c9","accessToken":"AT-nine","refreshToken":"RT-nine","expiresAt":9})");
  ASSERT_TRUE(setup_app(*app.app));

  // Comparing parsed values leaves spacing and member order free, while an added or lost member
  // still fails. The two tokens must be gone, and the unknown "extra" must remain.
  const Json kept = Json::parse(test::read_file(data_folder(app) / "spotify-auth.json.bak"));
  EXPECT_EQ(kept, Json::parse(R"({"clientId":"cid","expiresAt":1700000000,"displayName":"Ada","extra":true})"));
  EXPECT_EQ(Json::parse(test::read_file(data_folder(app) / "spotify-auth" / "p9.json.bak")),
            Json::parse(R"({"clientId":"c9","expiresAt":9})"));
  // Mode 0600 lets the owner read and write and gives group and others nothing.
  EXPECT_EQ(test::mode_of(data_folder(app) / "spotify-auth.json.bak"), 0600u);
  EXPECT_EQ(test::mode_of(data_folder(app) / "spotify-auth" / "p9.json.bak"), 0600u);

  // The tokens live sealed in the database, and only there ("legacy" was folded into p9, which
  // kept its own).
  for (const char* token : {"AT-clear", "RT-clear", "AT-nine", "RT-nine"}) test::expect_nowhere_in_clear(app, token);
  // The row p9 must open to the tokens of its own file, not to AT-clear and RT-clear from the
  // single file.
  EXPECT_EQ(sealed_tokens_of(app, "p9"), (std::vector<std::string>{"AT-nine", "RT-nine"}));
}

// A token that already carries the sealed prefix must not be sealed a second time: opening it once
// would then give sealed text instead of AT-before.
TEST(LegacyFileImport, AlreadySealedTokenIsStoredUnchanged) {
  test::TestApp app;
  test::sql_exec(app, "DELETE FROM meta WHERE key = 'disk_imported_v1'");
  const auto sealed = encrypt_token("AT-before");
  ASSERT_TRUE(sealed);
  test::write_file(data_folder(app) / "spotify-auth.json",
                   R"({"clientId":"c","accessToken":")" + *sealed + R"(","refreshToken":"","expiresAt":1})");
  ASSERT_TRUE(test::next_start(app));
  // Both columns are joined with a bar. The expected value is the sealed text byte for byte, then
  // nothing, as the empty refresh token stays empty.
  EXPECT_EQ(test::sql_column(app, "SELECT access_token || '|' || refresh_token FROM spotify_profiles"),
            std::vector<std::string>{*sealed + "|"});
}

// The trigger makes the insert of p2 fail, which stands in for a database fault halfway through
// the folder. The failed start must leave enough undone for the next one to finish the work, and
// the finished result must not depend on the interruption.
TEST(LegacyFileImport, DatabaseErrorMidFolderStopsThePassAndTheNextStartGoesOn) {
  test::TestApp app;
  // Both one-time markers are removed so that import and healing are due again. The row p0 holds a
  // clear token, which shows whether the sealing step was reached.
  test::sql_exec(app,
                 "DELETE FROM meta WHERE key IN ('disk_imported_v1', 'spotify_profiles_healed_v1');"
                 "INSERT INTO spotify_profiles (id, user_id, name, client_id, created_at, last_used_at, access_token) "
                 "VALUES ('p0', 'u1', 'Mine', 'c0', 1, 1, 'AT-zero');"
                 "CREATE TRIGGER refuse_p2 BEFORE INSERT ON spotify_profiles WHEN NEW.id = 'p2' "
                 "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  test::write_file(data_folder(app) / "spotify-auth" / "p1.json",
                   R"({"clientId":"c1","accessToken":"a","refreshToken":"r","expiresAt":1})");
  test::write_file(data_folder(app) / "spotify-auth" / "p2.json",
                   R"({"clientId":"c2","accessToken":"a","refreshToken":"r","expiresAt":1})");

  auto first = test::next_start(app);
  ASSERT_FALSE(first);
  // The trigger's own message comes back unchanged as the error of the start.
  EXPECT_EQ(first.error(), "disk full");
  // With neither marker written, the next start will try both steps again.
  EXPECT_EQ(sql_rows(app, "SELECT key FROM meta WHERE key LIKE '%_v1'"), std::vector<std::string>{});
  // Still in clear: a failed import ends the start before tokens are sealed.
  EXPECT_EQ(test::sql_column(app, "SELECT access_token FROM spotify_profiles WHERE id = 'p0'"),
            std::vector<std::string>{"AT-zero"});
  // The file that could not be stored keeps its name, which is what lets the next start find it.
  EXPECT_TRUE(std::filesystem::exists(data_folder(app) / "spotify-auth" / "p2.json"));

  // With the trigger gone the same folder imports fully, and p1 must end with one row and one
  // backup whichever start stored it.
  test::sql_exec(app, "DROP TRIGGER refuse_p2");
  ASSERT_TRUE(test::next_start(app));
  EXPECT_EQ(data_files(app), (std::vector<std::string>{"spotify-auth/p1.json.bak", "spotify-auth/p2.json.bak"}));
  EXPECT_EQ(test::sql_column(app, "SELECT id FROM spotify_profiles ORDER BY id"),
            (std::vector<std::string>{"p0", "p1", "p2"}));
  EXPECT_EQ(test::sql_column(app, "SELECT value FROM meta WHERE key LIKE '%_v1' ORDER BY key"),
            (std::vector<std::string>{"1", "1"}));
  // The second start got as far as sealing, so p0 now carries the prefix and opens to the text it
  // held in clear.
  const auto sealed = test::sql_column(app, "SELECT access_token FROM spotify_profiles WHERE id = 'p0'");
  ASSERT_EQ(sealed.size(), 1u);
  EXPECT_EQ(decrypt_token(sealed[0]).value_or("?"), "AT-zero");
  EXPECT_TRUE(sealed[0].starts_with("tg1:"));
}

// With no other profile to fold it into, the "legacy" profile stays, unowned and inactive. The
// second start must find nothing left to do.
TEST(LegacyFileImport, SingleProfileEraFolderStartsCleanlyAndASecondStartChangesNothing) {
  test::TestApp app(false);
  test::write_file(data_folder(app) / "genre-cache.json", R"({"artists":{"air":"Electro"}})");
  test::write_file(data_folder(app) / "knowledge.json", dictionary);
  test::write_file(data_folder(app) / "spotify-auth.json", authorisation);
  ASSERT_TRUE(setup_app(*app.app));

  const auto state = sql_rows(app, imported_state_sql);
  EXPECT_EQ(state, (std::vector<std::string>{"artist legacy/daft punk Electro", "cache air=Electro",
                                             "knowledge legacy v1 liked 4 Ada", "marker 1",
                                             "profile legacy user= Spotify cid Ada exp=1700000000 active=0"}));
  const auto files = data_files(app);
  EXPECT_EQ(files, (std::vector<std::string>{"genre-cache.json.bak", "knowledge.json.bak", "spotify-auth.json.bak"}));
  test::expect_nowhere_in_clear(app, "AT-clear");
  test::expect_nowhere_in_clear(app, "RT-clear");
  EXPECT_EQ(sealed_tokens_of(app, "legacy"), (std::vector<std::string>{"AT-clear", "RT-clear"}));

  // The stored text is compared, not the opened tokens, so a second start that sealed them afresh
  // into different text would be noticed.
  const auto tokens = sql_rows(app, "SELECT access_token, refresh_token FROM spotify_profiles");
  ASSERT_TRUE(test::next_start(app));
  EXPECT_EQ(sql_rows(app, imported_state_sql), state);
  EXPECT_EQ(data_files(app), files);
  EXPECT_EQ(sql_rows(app, "SELECT access_token, refresh_token FROM spotify_profiles"), tokens);
}

// A lock left poisoned must come back as an error of the start, not as an exception or a crash.
TEST(LegacyFileImport, PoisonedLockStopsThePass) {
  test::TestApp app;
  test::poison_database(app);
  auto pass = test::next_start(app);
  ASSERT_FALSE(pass);
  EXPECT_EQ(pass.error(), "Base de données verrouillée.");
}

}  // namespace
}  // namespace tg
