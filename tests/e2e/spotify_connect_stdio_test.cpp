// Linking a Spotify account through the real binary's --stdio form, without a browser: the
// consent address is read from the opener's line on standard error, a stray request reaches
// the loopback listener first, then the callback; the fake token endpoint checks the verifier
// against the challenge. The tokens end up sealed in the database and in no answer or log line.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>

#include <thread>

#include "spotify_api/pkce.hpp"
#include "support/fake_spotify.hpp"
#include "support/stdio_process.hpp"
#include "support/temp_dir.hpp"

namespace tg {
namespace {

using namespace std::chrono_literals;
using test::SpotifyReply;
using test::SpotifyRequest;

// Returns the value still percent-encoded, or an empty string when the key is absent. The key is
// searched with its leading "&" or "?" and its "=", so "code" does not match inside
// "code_challenge". A form body can be read too if the caller puts "?" in front of it.
std::string query_value(const std::string& url, const std::string& key) {
  const std::size_t at = url.find("&" + key + "=") != std::string::npos ? url.find("&" + key + "=")
                                                                        : url.find("?" + key + "=");
  if (at == std::string::npos) return "";
  // The 2 covers the separator and the "=". In "?code=c0de&state=x" the key "code" is found at 0,
  // so the value starts at 0 + 4 + 2 = 6.
  const std::size_t start = at + key.size() + 2;
  // For the last parameter find gives npos; the count is then larger than what is left, and substr
  // stops at the end of the string.
  return url.substr(start, url.find('&', start) - start);
}

// Reads both token columns of profile p1 as they are stored, access token first. A file that can't
// be opened or a missing row gives an empty list, which the caller's check for two entries
// catches.
std::vector<std::string> stored_tokens(const std::filesystem::path& db_file) {
  sqlite3* db = nullptr;
  std::vector<std::string> tokens;
  if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT access_token, refresh_token FROM spotify_profiles WHERE id = 'p1'", -1, &statement,
                       nullptr);
    // The statement stays null when the query can't be prepared, and the loop is then skipped.
    // Each text is copied into a string at once because SQLite's pointer doesn't outlive the next
    // step or the finalize.
    while (statement && sqlite3_step(statement) == SQLITE_ROW)
      for (int column = 0; column < 2; ++column)
        tokens.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)));
    sqlite3_finalize(statement);
  }
  // Outside the if because SQLite can hand back a handle even when opening fails, and that one
  // must be closed too; closing null does nothing.
  sqlite3_close(db);
  return tokens;
}

// Plays the browser's part by hand: it starts the sign-in, takes the consent address from standard
// error, hands the challenge to the fake token endpoint, and calls the loopback listener itself.
// The stored tokens are read only after the process has exited.
TEST(SpotifyConnectStdio, BrowserSignInEndToEnd) {
  // Guards challenge, which the test body writes and the fake's handler reads.
  std::mutex mutex;
  std::string challenge;
  test::FakeSpotify fake{[&](const SpotifyRequest& r) {
    if (r.path == "/v1/me" && r.authorization == "Bearer at-5ecret")
      return SpotifyReply{200, R"({"display_name":"Ana","images":[]})"};
    if (r.path != "/api/token") return SpotifyReply{404, ""};
    std::lock_guard lock(mutex);
    const std::string verifier = httplib::detail::decode_url(query_value("?" + r.body, "code_verifier"), true);
    // Computes the challenge again from the verifier and compares it with the one in the consent
    // address; a mismatch or another code gets a 400 and no tokens.
    if (pkce_challenge(verifier) != challenge || query_value("?" + r.body, "code") != "c0de")
      return SpotifyReply{400, R"({"error":"invalid_grant"})"};
    return SpotifyReply{200, R"({"access_token":"at-5ecret","refresh_token":"rt-5ecret","expires_in":3600})"};
  }};
  test::TempDir home;
  auto env = fake.env();
  env["XDG_DATA_HOME"] = home.path().string();
  env["HOME"] = home.path().string();
  test::StdioProcess app(env);
  const Json profile = {{"id", "p1"},      {"userId", "u1"},    {"name", "Moi"},      {"clientId", ""},
                        {"createdAt", 1},  {"lastUsedAt", 2},   {"likedCount", 0},    {"artistCount", 0},
                        {"groupCount", 0}, {"isActive", true}};
  ASSERT_TRUE(app.request(1, "db_upsert_spotify_profile", {{"profile", profile}})["ok"].is_object());

  // Sent without waiting, since the answer comes only after the callback made further down. The
  // spaces around the client id must be gone in both the address and the answer.
  app.send(2, "spotify_connect", {{"clientId", " 0123456789abcdef0123456789abcdef "}});
  std::string url;
  // Looks up to 1,000 times with 10 ms between tries, so the wait is about ten seconds at most.
  for (int i = 0; i < 1000 && url.empty(); ++i) {
    const std::string err = app.stderr_text();
    const std::string marker = "[tunegrove] opener: would open ";
    if (const std::size_t at = err.find(marker); at != std::string::npos) {
      const std::size_t start = at + marker.size();
      url = err.substr(start, err.find('\n', start) - start);
    } else {
      std::this_thread::sleep_for(10ms);
    }
  }
  ASSERT_FALSE(url.empty()) << app.stderr_text();
  const std::string redirect = query_value(url, "redirect_uri");
  ASSERT_TRUE(redirect == "http%3A%2F%2F127.0.0.1%3A41821%2Fcallback" ||
              redirect == "http%3A%2F%2F127.0.0.1%3A41822%2Fcallback")
      << url;
  EXPECT_TRUE(url.starts_with(fake.base() + "/authorize?client_id=0123456789abcdef0123456789abcdef&response_type=code"
                                            "&redirect_uri=" + redirect +
                              "&scope=user-library-read%20user-top-read%20user-follow-read%20user-read-private"
                              "&code_challenge_method=S256&code_challenge="))
      << url;
  EXPECT_EQ(query_value(url, "show_dialog"), "true");
  {
    // Must be set before the callback, which leads to the token request that compares against it.
    std::lock_guard lock(mutex);
    challenge = query_value(url, "code_challenge");
  }

  // What remains after the prefix is, for example, "41821%2Fcallback"; stoi stops at the "%" and
  // gives 41821.
  httplib::Client browser("127.0.0.1", std::stoi(redirect.substr(std::string("http%3A%2F%2F127.0.0.1%3A").size())));
  auto stray = browser.Get("/favicon.ico");
  ASSERT_TRUE(stray);
  EXPECT_EQ(stray->status, 404);
  // The state goes back exactly as it was encoded in the address, so it needs no decoding here.
  auto page = browser.Get("/callback?code=c0de&state=" + query_value(url, "state"));
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("Compte lié"), std::string::npos);

  const Json answer = app.wait_answer(2);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"]["connected"], true);
  EXPECT_EQ(answer["ok"]["clientId"], "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(app.request(3, "spotify_status")["ok"]["connected"], true);
  app.close_input();
  EXPECT_EQ(app.wait_exit(), 0);

  const auto tokens = stored_tokens(home.path() / "com.orvel.tunegrove" / "tunegrove.db");
  ASSERT_EQ(tokens.size(), 2u);
  for (const std::string& token : tokens) {
    EXPECT_TRUE(token.starts_with("tg1:")) << token;
    // Both fake tokens share this ending, so one search covers the access and the refresh token,
    // here and in the checks on the log, the answer and the events.
    EXPECT_EQ(token.find("5ecret"), std::string::npos);
  }
  EXPECT_EQ(app.stderr_text().find("5ecret"), std::string::npos);
  EXPECT_EQ(answer.dump().find("5ecret"), std::string::npos);
  for (const Json& event : app.events) EXPECT_EQ(event.dump().find("5ecret"), std::string::npos);
}

}  // namespace
}  // namespace tg
