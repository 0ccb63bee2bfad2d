// The active profile's tokens: which profile a read resumes, when a token counts as expired,
// the refresh's request (form fields in order, no redirect followed), what its answer leaves
// stored, and an accounts service that is away told from one that refuses the refresh token,
// through every command that refreshes, against a fake accounts service on 127.0.0.1.

#include <gtest/gtest.h>

#include <limits>

#include "support/collections_fixtures.hpp"
#include "spotify_profiles/profiles.hpp"
#include "spotify_profiles/active_profile.hpp"
#include "spotify_api/browser_sign_in.hpp"
#include "spotify_api/tokens.hpp"
#include "spotify_api/web_api.hpp"
#include "support/fake_catalogue.hpp"
#include "support/fake_spotify.hpp"
#include "support/loopback_client.hpp"

namespace tg {
namespace {

using test::SpotifyReply;
using test::SpotifyRequest;

// Writes the profile's row but does not make the profile active; tests do that themselves with
// set_active_spotify_profile_id. A failed ASSERT returns from this helper only, so the calling
// test goes on after it.
void store_tokens(test::TestApp& app, const std::string& id, const std::string& access, const std::string& refresh,
                  std::int64_t expires_at) {
  ASSERT_TRUE(save_profile_tokens(*app.app, id, "cid", access, refresh, expires_at, "Ana", std::nullopt));
}

TEST(SpotifyTokens, ExpiryRules) {
  const std::int64_t now = 1'700'000'000;
  SpotifyAuthJson auth;
  // The limit is exclusive: a token whose expiry equals now has already expired, and one second
  // more makes it valid.
  auth.expires_at = now;
  EXPECT_FALSE(access_token_valid(auth, now));
  auth.expires_at = now + 1;
  EXPECT_TRUE(access_token_valid(auth, now));

  // 30 seconds are taken off the lifetime, 3600 - 30 = 3570, so a token counts as expired a little
  // before the service drops it. A lifetime of 30 seconds or less gives now itself, which by the
  // rule above is already expired, and not a moment in the past.
  EXPECT_EQ(token_expiry(3600, now), now + 3570);
  EXPECT_EQ(token_expiry(10, now), now);
  EXPECT_EQ(token_expiry(30, now), now);
  // An absurd lifetime is capped rather than wrapped into the past.
  EXPECT_EQ(token_expiry(std::numeric_limits<std::uint64_t>::max(), now),
            now + static_cast<std::int64_t>(max_token_lifetime_secs) - 30);
  // Starting from half the 64-bit range shows that the capped lifetime is added without overflow.
  EXPECT_EQ(token_expiry(std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::max() / 2),
            std::numeric_limits<std::int64_t>::max() / 2 + static_cast<std::int64_t>(max_token_lifetime_secs) - 30);
}

TEST(SpotifyTokens, RefreshAnswerKeepsWhatItDoesNotReplace) {
  // The fields are client id, access token, refresh token, name, avatar and expiry; the answers
  // below give access token, refresh token and lifetime.
  const SpotifyAuthJson stored{"cid", "old-access", "old-refresh", "Ana", "https://a", 5};
  const auto without = refreshed_auth(stored, {"new-access", std::nullopt, 3600}, 100);
  EXPECT_EQ(without.access_token, "new-access");
  EXPECT_EQ(without.refresh_token, "old-refresh");
  EXPECT_EQ(without.expires_at, 100 + 3570);
  EXPECT_EQ(without.display_name, "Ana");
  EXPECT_EQ(without.avatar_url, "https://a");
  // An empty refresh token in the answer counts as none. Storing it would leave the next refresh
  // nothing to send.
  EXPECT_EQ(refreshed_auth(stored, {"n", std::string(), 3600}, 0).refresh_token, "old-refresh");
  EXPECT_EQ(refreshed_auth(stored, {"n", std::string("new-refresh"), 3600}, 0).refresh_token, "new-refresh");
}

TEST(SpotifyTokens, LoadResumesTheBestProfileOnlyWhenNoneIsUsable) {
  test::TestApp app;
  // This id has no row, and there is no other profile to resume, so the load gives empty tokens
  // and leaves the active id as it was.
  set_active_spotify_profile_id(*app.app, "legacy");
  EXPECT_EQ(load_active_spotify_profile(*app.app).access_token, "");
  EXPECT_EQ(get_active_spotify_profile_id(*app.app), "legacy");

  store_tokens(app, "p1", "", "", 0);  // a row holding a client id and a name, no token
  set_active_spotify_profile_id(*app.app, "p1");
  // Without a token the row is not usable, and nothing of it is returned: not even the client id
  // and name that it holds.
  const SpotifyAuthJson empty = load_active_spotify_profile(*app.app);
  EXPECT_EQ(empty.client_id, "");
  EXPECT_EQ(empty.display_name, std::nullopt);

  store_tokens(app, "p2", "A", "R", 9);
  set_active_spotify_profile_id(*app.app, std::nullopt);
  EXPECT_EQ(load_active_spotify_profile(*app.app).refresh_token, "R");
  // Loading also writes: the resumed profile becomes the active one, and its id is stored in the
  // meta table as well.
  EXPECT_EQ(get_active_spotify_profile_id(*app.app), "p2");
  EXPECT_EQ(test::sql_column(app, "SELECT value FROM meta WHERE key = 'active_spotify_profile'"),
            std::vector<std::string>{"p2"});
}

TEST(SpotifyTokens, SaveNeedsAnActiveProfile) {
  test::TestApp app;
  EXPECT_EQ(save_auth_to_active_profile(*app.app, {}).error(), no_active_profile_to_link_text);
  // The id legacy counts as having no profile. Saving must refuse it and, as the last check shows,
  // must not create a row for it.
  set_active_spotify_profile_id(*app.app, "legacy");
  EXPECT_EQ(save_auth_to_active_profile(*app.app, {}).error(), no_active_profile_to_link_text);
  EXPECT_TRUE(test::sql_column(app, "SELECT id FROM spotify_profiles").empty());
}

// The members depend on their order: the server's handler calls reply, env takes its addresses
// from the server, and the app must be built with those addresses in place. The handler captures
// this, so the fixture has to stay where it was built.
struct AccountsFixture {
  std::function<SpotifyReply(const SpotifyRequest&)> reply = [](const SpotifyRequest&) {
    return SpotifyReply{200, R"({"access_token":"fresh","expires_in":3600,"token_type":"Bearer"})"};
  };
  // reply is looked up at each request, so a test can replace it while the server runs. The
  // default answer carries no refresh token, which makes the stored one stay.
  test::FakeSpotify fake{[this](const SpotifyRequest& r) { return reply(r); }};
  test::ScopedEnv env{fake.env()};
  test::TestApp app;
  test::LoopbackClients clients;
  AccountsFixture() { test::use_loopback_clients(*app.app, clients); }
};

TEST(SpotifyTokens, EnsureRefreshesOnlyWhenNeededWithTheFormInOrder) {
  AccountsFixture f;
  EXPECT_EQ(ensure_spotify_token(*f.app.app).error(), no_linked_account_text);

  set_active_spotify_profile_id(*f.app.app, "p1");
  // Ten minutes ahead, so this token is valid and no request may be made for it.
  const std::int64_t later = unix_now_secs() + 600;
  store_tokens(f.app, "p1", "still-good", "R", later);
  EXPECT_EQ(ensure_spotify_token(*f.app.app)->access_token, "still-good");
  EXPECT_TRUE(f.fake.requests().empty());

  // The refresh token holds a plus, a space, an ampersand and an equals sign, all of which have a
  // meaning in a form body.
  store_tokens(f.app, "p1", "", "R+1 &=", later);  // no access token: refreshed anyway
  const auto refreshed = ensure_spotify_token(*f.app.app);
  ASSERT_TRUE(refreshed) << refreshed.error();
  EXPECT_EQ(refreshed->access_token, "fresh");
  EXPECT_EQ(refreshed->refresh_token, "R+1 &=");
  const auto requests = f.fake.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/token");
  EXPECT_EQ(requests[0].content_type, "application/x-www-form-urlencoded");
  // The plus becomes %2B, the space %20, the ampersand %26 and the equals sign %3D. Sent bare, the
  // plus would be read as a space and the ampersand would start a new field.
  EXPECT_EQ(requests[0].body, "client_id=cid&grant_type=refresh_token&refresh_token=R%2B1%20%26%3D");
  // The client names itself by client_id in the form, so there is no authorization header.
  EXPECT_EQ(requests[0].authorization, "");
  const auto stored = load_profile_tokens(*f.app.app, "p1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->access_token, "fresh");
  EXPECT_EQ(stored->refresh_token, "R+1 &=");
  // The stored expiry is the time of the refresh plus 3600 - 30 = 3570; asking for 3560 leaves ten
  // seconds for the test to get from there to here.
  EXPECT_GE(stored->expires_at, unix_now_secs() + 3560);
  // A client of its own, bounded, that follows no redirect.
  EXPECT_EQ(f.clients.made, 1u);
  EXPECT_EQ(f.clients.last_settings.connect_timeout, std::chrono::seconds(10));
  EXPECT_EQ(f.clients.last_settings.total_timeout, std::chrono::seconds(30));
  EXPECT_EQ(f.clients.last_settings.redirects, RedirectPolicy::refuse);

  store_tokens(f.app, "p1", "expired", "", unix_now_secs() - 1);
  EXPECT_EQ(ensure_spotify_token(*f.app.app).error(), spotify_session_expired_text);
  EXPECT_EQ(f.fake.requests().size(), 1u);  // no refresh token: no request
}

TEST(SpotifyTokens, RefusedOrStrangeAnswersLeaveTheStoredTokens) {
  AccountsFixture f;
  set_active_spotify_profile_id(*f.app.app, "p1");
  // An expiry of 1 is long past, so each call below has to refresh. No row may change what is
  // stored, and so all of them start from the same tokens.
  store_tokens(f.app, "p1", "old", "R", 1);
  struct Case {
    const char* why;
    SpotifyReply reply;
    std::string error;
  };
  // A 400 ends the session, while an unfollowed redirect counts as the service being away. The
  // answer with an access token alone lacks expires_in and fails to decode. In the last two rows
  // the answer decodes, but a token of 3 << 20 = 3,145,728 characters is refused.
  const std::vector<Case> cases = {
      {"refused_with_a_body", {400, R"({"error":"invalid_grant"})"}, std::string(spotify_session_expired_text)},
      {"redirect_not_followed",
       {307, "", {{"Location", f.fake.base() + "/elsewhere"}}},
       std::string(spotify_accounts_unreachable_text)},
      {"not_a_token_answer", {200, R"({"access_token":"x"})"}, "error decoding response body"},
      {"empty_body", {200, ""}, "error decoding response body"},
      {"access_token_of_3_MB", {200, R"({"access_token":")" + std::string(3 << 20, 'x') + R"(","expires_in":3600})"},
       std::string(spotify_token_refused_text)},
      {"refresh_token_of_3_MB",
       {200, R"({"access_token":"a","refresh_token":")" + std::string(3 << 20, 'x') + R"(","expires_in":3600})"},
       std::string(spotify_token_refused_text)},
  };
  for (const auto& c : cases) {
    f.reply = [&c](const SpotifyRequest&) { return c.reply; };
    EXPECT_EQ(ensure_spotify_token(*f.app.app).error(), c.error) << c.why;
    EXPECT_EQ(load_profile_tokens(*f.app.app, "p1")->access_token, "old") << c.why;
    EXPECT_EQ(load_profile_tokens(*f.app.app, "p1")->refresh_token, "R") << c.why;
  }
  // One request for each row, all to the token path: a followed redirect would have added one for
  // /elsewhere.
  for (const auto& request : f.fake.requests()) EXPECT_EQ(request.path, "/api/token");
  EXPECT_EQ(f.fake.requests().size(), cases.size());
}

TEST(SpotifyTokens, RefreshWithNoServiceListening) {
  const std::string base = test::closed_local_base();
  test::ScopedEnv env({{"TUNEGROVE_SPOTIFY_ACCOUNTS_URL", base}});
  test::TestApp app;
  test::LoopbackClients clients;
  test::use_loopback_clients(*app.app, clients);
  const SpotifyAuthJson auth{"cid", "a", "R", std::nullopt, std::nullopt, 0};
  // A connection that cannot be made must not read as an expired session, since the refresh token
  // may still be good.
  EXPECT_EQ(refresh_spotify_token(*app.app, auth).error(), spotify_accounts_unreachable_text);
  // The missing refresh token is found before the network is tried, so the error is the expired
  // session although nothing is listening.
  EXPECT_EQ(refresh_spotify_token(*app.app, SpotifyAuthJson{}).error(), spotify_session_expired_text);
}

TEST(SpotifyTokens, AnAccountsServiceAwayKeepsTheSessionInEveryCommand) {
  using namespace std::chrono_literals;
  const std::string hex_id = "0123456789abcdef0123456789abcdef";
  struct Case {
    const char* why;
    std::function<SpotifyReply(const SpotifyRequest&)> token;  // none: nothing listens
    std::string_view error;
  };
  // The first six rows are a service that is away, and the session must outlast them; the last
  // two, 400 and 401, are refusals that end it. The reply that takes 5 seconds runs past the 500
  // ms limit set on the clients below.
  const std::vector<Case> cases{
      {"server error", [](const SpotifyRequest&) { return SpotifyReply{500, "<html>down</html>"}; },
       spotify_accounts_unreachable_text},
      {"unavailable", [](const SpotifyRequest&) { return SpotifyReply{503, ""}; }, spotify_accounts_unreachable_text},
      {"too many requests", [](const SpotifyRequest&) { return SpotifyReply{429, "", {{"Retry-After", "1"}}}; },
       spotify_accounts_unreachable_text},
      {"redirect loop", [](const SpotifyRequest& r) { return SpotifyReply{302, "", {{"Location", r.target}}}; },
       spotify_accounts_unreachable_text},
      {"no answer in time", [](const SpotifyRequest&) { return SpotifyReply{200, "{}", {}, 5s}; },
       spotify_accounts_unreachable_text},
      {"connection refused", nullptr, spotify_accounts_unreachable_text},
      {"refresh token refused", [](const SpotifyRequest&) { return SpotifyReply{400, R"({"error":"invalid_grant"})"}; },
       spotify_session_expired_text},
      {"client unauthorised", [](const SpotifyRequest&) { return SpotifyReply{401, R"({"error":"invalid_client"})"}; },
       spotify_session_expired_text},
  };
  const char* commands[] = {"spotify_resume_session", "spotify_sync_likes", "spotify_enrich_knowledge",
                            "spotify_connect"};
  // Each of the 8 rows runs with each of the 4 commands on a fresh server and app, so no tokens or
  // opened pages carry over from one run to the next.
  for (const Case& c : cases) {
    for (const char* command : commands) {
      SCOPED_TRACE(std::string(c.why) + ", " + command);
      test::FakeSpotify fake{[&c](const SpotifyRequest& r) { return c.token ? c.token(r) : SpotifyReply{404, ""}; }};
      auto env = fake.env();
      // Only the accounts address is moved to a closed port; the other addresses still lead to the
      // fake server, which would record a stray request.
      if (!c.token) env["TUNEGROVE_SPOTIFY_ACCOUNTS_URL"] = test::closed_local_base();
      test::ScopedEnv scoped{env};
      test::TestApp app;
      // The program's own clients, with a limit a test can wait for.
      spotify_services(*app.app).make_client = [](ClientSettings settings) {
        // Taking the minimum shortens long limits and leaves a shorter one as it is.
        settings.total_timeout = std::min<std::chrono::milliseconds>(settings.total_timeout, 500ms);
        return net_spotify_client(settings);
      };
      // Port 0 avoids a clash with a port in use. The 200 ms below bound the sign-in that
      // spotify_connect starts after a refusal, as no browser ever comes back to finish it.
      browser_sign_in_settings(*app.app).ports = {0};
      browser_sign_in_settings(*app.app).callback_limit = 200ms;
      set_active_spotify_profile_id(*app.app, "p1");
      // The access token expired a second ago, so each command has to refresh before it can do
      // anything else.
      ASSERT_TRUE(save_profile_tokens(*app.app, "p1", hex_id, "old", "R", unix_now_secs() - 1, "Ana", std::nullopt));
      const auto before = test::sql_rows(app, "SELECT * FROM spotify_profiles");
      const bool connect = std::string_view(command) == "spotify_connect";
      const Reply answer = app.call(command, connect ? Json{{"clientId", hex_id}} : Json::object());
      // Whole rows are compared, for refusals too: no failed refresh may clear or alter the stored
      // tokens.
      EXPECT_EQ(test::sql_rows(app, "SELECT * FROM spotify_profiles"), before);
      // After a failed refresh, no command may go on to the Web API with the old access token.
      for (const auto& request : fake.requests()) EXPECT_EQ(request.path, "/api/token");
      if (connect && c.error == spotify_session_expired_text) {
        // A refused refresh token is the one case for signing in again.
        EXPECT_EQ(app.shell.opened_urls().size(), 1u);
        // The answer is not compared here, because it comes from the browser sign-in that followed
        // and not from the refresh.
        continue;
      }
      EXPECT_EQ(test::err_text(answer), c.error);
      // An outage must not send the user to the consent page, and the commands other than
      // spotify_connect must not open it even after a refusal.
      EXPECT_TRUE(app.shell.opened_urls().empty());
    }
  }
}

}  // namespace
}  // namespace tg
