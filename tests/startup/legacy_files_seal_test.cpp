// The sealing of stored tokens at every start: Spotify profiles and cloud links holding a token in
// clear, rows already sealed, and a secret box without a key.

#include <gtest/gtest.h>

#include "security/secret_box.hpp"
#include "support/legacy_files_fixtures.hpp"

namespace tg {
namespace {

/// A stored token as the cases name it: "NULL", the text itself, or "sealed X" when it is sealed
/// and opens to X.
std::string described(const std::string& stored) {
  if (stored.starts_with(sealed_token_prefix)) return "sealed " + decrypt_token(stored).value_or("?");
  return stored;
}

struct SealCase {
  const char* name;
  const char* table;  // "spotify_profiles" or "cloud_link"
  const char* access;  // SQL literal
  const char* refresh;
  std::string access_after;
  std::string refresh_after;
};

const SealCase seal_cases[] = {
    {"spotify_clear_access_null_refresh", "spotify_profiles", "'AT-1'", "NULL", "sealed AT-1", ""},
    {"spotify_both_clear", "spotify_profiles", "'AT-2'", "'RT-2'", "sealed AT-2", "sealed RT-2"},
    {"spotify_empty_access_clear_refresh", "spotify_profiles", "''", "'RT-3'", "", "sealed RT-3"},
    {"spotify_nothing_stored", "spotify_profiles", "NULL", "NULL", "NULL", "NULL"},
    {"cloud_clear_access_null_refresh", "cloud_link", "'CA-1'", "NULL", "sealed CA-1", "NULL"},
    {"cloud_both_clear", "cloud_link", "'CA-2'", "'CR-2'", "sealed CA-2", "sealed CR-2"},
    {"cloud_nothing_stored", "cloud_link", "NULL", "NULL", "NULL", "NULL"},
    // Only the exact lower-case prefix marks a sealed token; a clear one that merely looks like it
    // in other letter case must not stay in clear.
    {"spotify_clear_token_with_capital_prefix", "spotify_profiles", "'TG1:AT-4'", "NULL", "sealed TG1:AT-4", ""},
    {"cloud_clear_token_with_mixed_case_prefix", "cloud_link", "NULL", "'Tg1:CR-4'", "NULL", "sealed Tg1:CR-4"},
};

std::string insert_sql(const SealCase& c) {
  const std::string tokens = std::string(c.access) + ", " + c.refresh;
  if (std::string_view(c.table) == "cloud_link")
    return "INSERT INTO cloud_link (user_id, access_token, refresh_token) VALUES ('row', " + tokens + ")";
  return "INSERT INTO spotify_profiles (id, user_id, name, client_id, created_at, last_used_at, access_token, "
         "refresh_token) VALUES ('row', 'u1', 'Mine', 'c', 1, 1, " +
         tokens + ")";
}

std::vector<std::string> stored_tokens(test::TestApp& app, const char* table) {
  std::vector<std::string> out;
  for (const auto& line : test::sql_rows(app, std::string("SELECT access_token, refresh_token FROM ") + table)) {
    const auto bar = line.find('|');
    out.push_back(described(line.substr(0, bar)));
    out.push_back(described(line.substr(bar + 1)));
  }
  return out;
}

TEST(TokenSealing, ClearTokensAreSealedAndNullsFollowTheirTable) {
  for (const auto& c : seal_cases) {
    SCOPED_TRACE(c.name);
    test::TestApp app;
    test::sql_exec(app, insert_sql(c));
    ASSERT_TRUE(test::next_start(app));
    EXPECT_EQ(stored_tokens(app, c.table), (std::vector<std::string>{c.access_after, c.refresh_after}));
  }
}

TEST(TokenSealing, NoClearCopyIsLeftInTheDatabaseFiles) {
  test::TestApp app;
  const std::string access = "AT-clear-0123456789abcdef", refresh = "RT-clear-0123456789abcdef";
  test::sql_exec(app,
                 "INSERT INTO spotify_profiles (id, user_id, name, client_id, created_at, last_used_at, access_token, "
                 "refresh_token) VALUES ('p1', 'u1', 'Mine', 'c', 1, 1, '" + access + "', '" + refresh + "');");
  ASSERT_TRUE(test::next_start(app));
  // Old page images of the database and its write-ahead log must not keep the clear text.
  test::expect_nowhere_in_clear(app, access);
  test::expect_nowhere_in_clear(app, refresh);
}

TEST(TokenSealing, RowsAlreadySealedAreNotWritten) {
  test::TestApp app;
  const std::string sealed = encrypt_token("AT-old").value_or("");
  // Any write of these rows would fail the pass.
  test::sql_exec(app,
                 "INSERT INTO spotify_profiles (id, user_id, name, client_id, created_at, last_used_at, access_token, "
                 "refresh_token) VALUES ('p1', 'u1', 'Mine', 'c', 1, 1, '" + sealed + "', '');"
                 "INSERT INTO cloud_link (user_id, access_token, refresh_token) VALUES ('u1', '" + sealed + "', NULL);"
                 "CREATE TRIGGER keep_profile BEFORE UPDATE ON spotify_profiles BEGIN SELECT RAISE(ABORT, 'written'); END;"
                 "CREATE TRIGGER keep_link BEFORE UPDATE ON cloud_link BEGIN SELECT RAISE(ABORT, 'written'); END;");
  ASSERT_TRUE(test::next_start(app));
  EXPECT_EQ(stored_tokens(app, "spotify_profiles"), (std::vector<std::string>{"sealed AT-old", ""}));
  EXPECT_EQ(stored_tokens(app, "cloud_link"), (std::vector<std::string>{"sealed AT-old", "NULL"}));
}

TEST(TokenSealing, WithoutAKeyNothingIsWrittenAndHealingWaits) {
  test::TestApp app;
  test::sql_exec(app,
                 "DELETE FROM meta WHERE key = 'spotify_profiles_healed_v1';"
                 "INSERT INTO cloud_link (user_id, access_token) VALUES ('u1', 'CA-1');");
  reset_token_keys();
  auto pass = test::next_start(app);
  init_token_key(test::data_folder(app));
  ASSERT_FALSE(pass);
  EXPECT_EQ(pass.error(), "Chiffrement non initialisé.");
  EXPECT_EQ(stored_tokens(app, "cloud_link"), (std::vector<std::string>{"CA-1", "NULL"}));
  EXPECT_EQ(test::sql_column(app, "SELECT value FROM meta WHERE key = 'spotify_profiles_healed_v1'"),
            std::vector<std::string>{});

  ASSERT_TRUE(test::next_start(app));
  EXPECT_EQ(stored_tokens(app, "cloud_link"), (std::vector<std::string>{"sealed CA-1", "NULL"}));
}

}  // namespace
}  // namespace tg
