// Linking the active Spotify profile: the client id rule, the refresh path that needs no
// browser, the browser sign-in end to end against a fake accounts service and Web API on
// 127.0.0.1 (the consent address, stray requests, the callback, the code exchange checked
// against the challenge), each way the sign-in fails, and resuming a stored session.

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <thread>

#include "core/text.hpp"
#include "net/loopback_listener.hpp"
#include "spotify_profiles/active_profile.hpp"
#include "spotify_api/browser_sign_in.hpp"
#include "spotify_api/oauth_callback.hpp"
#include "spotify_api/pkce.hpp"
#include "spotify_profiles/profiles.hpp"
#include "spotify_api/tokens.hpp"
#include "spotify_account/connect.hpp"
#include "support/collections_fixtures.hpp"
#include "support/fake_catalogue.hpp"
#include "support/fake_spotify.hpp"
#include "support/loopback_client.hpp"

namespace tg {
namespace {

using namespace std::chrono_literals;
using test::SpotifyReply;
using test::SpotifyRequest;

// Thirty-two hexadecimal digits in both cases, so the exact comparisons below also show that the
// letter case is kept.
const std::string client_id = "0123456789abcdef0123456789ABCDEF";

// Cuts at '&' and '=' and decodes nothing, so values keep their percent escapes and expectations
// on them are written escaped. A piece without '=' becomes its own value: "?a=1&b" gives a=1 and
// b=b. A repeated key keeps its last value, and an address without '?' is read from its start,
// because npos + 1 is 0.
std::map<std::string, std::string> query_of(const std::string& url) {
  std::map<std::string, std::string> query;
  std::string_view rest = std::string_view(url).substr(url.find('?') + 1);
  while (!rest.empty()) {
    const std::string_view piece = rest.substr(0, rest.find('&'));
    query[std::string(piece.substr(0, piece.find('=')))] = std::string(piece.substr(piece.find('=') + 1));
    // The last piece has no '&' after it, so its size plus one exceeds what is left; the minimum
    // keeps remove_prefix within bounds.
    rest.remove_prefix(std::min(rest.size(), piece.size() + 1));
  }
  return query;
}

// Borrows query_of by putting a '?' in front, then decodes the values; the `true` also turns '+'
// into a space. Keys stay as sent.
std::map<std::string, std::string> form_of(const std::string& body) {
  std::map<std::string, std::string> form;
  for (const auto& [key, value] : query_of("?" + body)) form[key] = httplib::detail::decode_url(value, true);
  return form;
}

// A program with active profile p1, talking to a fake service whose answers a test can replace.
// The order of the members matters: the fake's handler reads `token_reply`, `me_reply` and
// `challenge`, so they stand above it and outlive it, and `env` is made from the fake and precedes
// the app. A test changes settings and replies before start_connect.
struct ConnectFixture {
  // The token endpoint checks the verifier against the challenge of the consent address.
  std::function<SpotifyReply(const SpotifyRequest&)> token_reply = [this](const SpotifyRequest& r) {
    const auto form = form_of(r.body);
    if (!form.contains("code_verifier") || pkce_challenge(form.at("code_verifier")) != challenge)
      return SpotifyReply{400, R"({"error":"invalid_grant","error_description":"code_verifier"})"};
    return SpotifyReply{200, R"({"access_token":"secret-access","refresh_token":"secret-refresh","expires_in":3600})"};
  };
  // The larger picture comes second, so an avatar of "big" shows that the height was compared and
  // the first entry not simply taken.
  std::function<SpotifyReply(const SpotifyRequest&)> me_reply = [](const SpotifyRequest&) {
    return SpotifyReply{200, R"({"display_name":"Ana","images":[{"url":"small","height":64},{"url":"big","height":640}]})"};
  };
  // Filled by start_connect from the consent address. It has to be there before a test sends the
  // callback, since the code exchange that follows is checked against it.
  std::string challenge;
  test::FakeSpotify fake{[this](const SpotifyRequest& r) {
    if (r.path == "/api/token") {
      // Refreshes are answered here and never reach `token_reply`, so a test that replaces it
      // changes the code exchange alone. This answer carries no refresh token, which obliges the
      // program to keep the stored one.
      if (form_of(r.body)["grant_type"] == "refresh_token")
        return SpotifyReply{200, R"({"access_token":"refreshed-access","expires_in":3600})"};
      return token_reply(r);
    }
    if (r.path == "/v1/me") return me_reply(r);
    return SpotifyReply{404, ""};
  }};
  test::ScopedEnv env{fake.env()};
  test::TestApp app;
  test::LoopbackClients clients;

  ConnectFixture() {
    test::use_loopback_clients(*app.app, clients);
    browser_sign_in_settings(*app.app).ports = {0};  // any free port: tests never wait for one
    // Bounds how long a test can hang when no callback arrives. Tests about the limit itself set
    // another value before they start a sign-in.
    browser_sign_in_settings(*app.app).callback_limit = 20s;
    set_active_spotify_profile_id(*app.app, "p1");
  }

  std::vector<SpotifyRequest> requests_to(std::string_view path) const {
    std::vector<SpotifyRequest> found;
    for (const auto& r : fake.requests())
      if (r.path == path) found.push_back(r);
    return found;
  }
};

/// One connect under way: its answer to come and the consent address it opened.
struct SignIn {
  // Comes from std::async, so its destructor waits for the call to end. A SignIn is declared after
  // its fixture and destroyed before it, which keeps the app alive for as long as the call runs.
  std::future<Reply> answer;
  std::string url;
  std::map<std::string, std::string> query;
  // Stays 0 when no consent address was opened or its redirect does not begin with the loopback
  // prefix; tests check that before they use it to connect.
  int port = 0;
};

// Runs the command on a thread of its own, because it answers only once the browser has come back
// or the sign-in has failed, then waits for the consent address and reads from it what the fake
// browser needs. When the command ends without opening an address, `url` stays empty and `answer`
// holds the reason.
SignIn start_connect(ConnectFixture& f, const std::string& id = client_id) {
  SignIn s;
  // Counted before the command starts, so an address opened by an earlier connect on the same
  // fixture is not taken for this one.
  const std::size_t before = f.app.shell.opened_urls().size();
  // `id` is copied because the call may still run after this function has returned and its
  // argument is gone.
  s.answer = std::async(std::launch::async, [&f, id] { return f.app.call("spotify_connect", {{"clientId", id}}); });
  // At most 1000 rounds of 10 ms, about ten seconds. Waiting on the answer serves as the pause and
  // also ends the loop early when the command answers first.
  for (int i = 0; i < 1000 && f.app.shell.opened_urls().size() == before; ++i) {
    if (s.answer.wait_for(10ms) == std::future_status::ready) return s;
  }
  const auto opened = f.app.shell.opened_urls();
  if (opened.size() == before) return s;
  s.url = opened.back();
  s.query = query_of(s.url);
  f.challenge = s.query["code_challenge"];
  const std::string redirect = s.query["redirect_uri"];
  // Written with escapes because query_of leaves the value undecoded.
  const std::string prefix = "http%3A%2F%2F127.0.0.1%3A";
  // stoi stops at the first character that is no digit: from "41000%2Fcallback" it reads 41000.
  if (redirect.starts_with(prefix)) s.port = std::stoi(redirect.substr(prefix.size()));
  return s;
}

// Plays the browser's part with one GET to the sign-in's listener. The result is empty when the
// connection fails, so callers that go on to read the page assert on it first.
httplib::Result browse(const SignIn& s, const std::string& target) {
  httplib::Client browser("127.0.0.1", s.port);
  return browser.Get(target);
}

// Pins both ends of the accepted length, 16 and 64 digits, with 15 and 65 just outside. Space
// around the id is dropped before the check, and the kept id is otherwise unchanged.
TEST(SpotifyConnect, ClientIdRule) {
  struct Case {
    const char* why;
    std::string given;
    std::optional<std::string> kept;
  } cases[] = {
      {"32 digits padded", "  " + client_id + "\n", client_id},
      {"16 digits", std::string(16, 'a'), std::string(16, 'a')},
      {"64 digits", std::string(64, 'F'), std::string(64, 'F')},
      {"15 digits", std::string(15, 'a'), std::nullopt},
      {"65 digits", std::string(65, 'a'), std::nullopt},
      {"not hexadecimal", std::string(31, 'a') + "g", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto checked = checked_client_id(c.given);
    if (c.kept) {
      ASSERT_TRUE(checked) << c.why;
      EXPECT_EQ(*checked, *c.kept) << c.why;
    } else {
      ASSERT_FALSE(checked) << c.why;
      EXPECT_EQ(checked.error(), invalid_client_id_text) << c.why;
    }
  }
  ConnectFixture f;
  // The same rule seen through the command: a bad id is answered at once, and no address is
  // opened.
  EXPECT_EQ(test::err_text(f.app.call("spotify_connect", {{"clientId", "nope"}})), invalid_client_id_text);
  EXPECT_TRUE(f.app.shell.opened_urls().empty());
}

TEST(SpotifyConnect, AvatarIsTheTallestPictureWithAnAddress) {
  auto image = [](std::optional<std::string> url, std::optional<std::uint32_t> height) {
    return SpotifyImage{std::move(url), height, std::nullopt};
  };
  // A picture without a height loses to one that has it, so "b" does not beat "c" at 640. A
  // picture whose address is empty or absent is passed over even when it is the only one, which
  // leaves no avatar.
  struct Case {
    const char* why;
    std::optional<std::vector<SpotifyImage>> images;
    std::optional<std::string> avatar;
  } cases[] = {
      {"tallest", std::vector{image("a", 64), image("b", std::nullopt), image("c", 640)}, "c"},
      {"equal heights keep their order, empty skipped", std::vector{image("", 300), image("d", 300)}, "d"},
      {"no address", std::vector{image(std::nullopt, 300)}, std::nullopt},
      {"empty list", std::vector<SpotifyImage>{}, std::nullopt},
      {"no list", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_avatar_url(MeResponse{std::nullopt, c.images, std::nullopt}), c.avatar) << c.why;
}

// Follows one sign-in from the consent address to the stored tokens. Both tokens the fake hands
// out begin with "secret-", so a single search for that text shows whether either leaked into the
// status, the database row or an event.
TEST(SpotifyConnect, BrowserSignInLinksTheProfileAndKeepsTheTokensSealed) {
  ConnectFixture f;
  // The id goes in padded; the consent address, the exchange, the status and the stored record
  // must all carry the trimmed form.
  SignIn s = start_connect(f, "  " + client_id + "\n");
  ASSERT_NE(s.port, 0) << s.url;
  EXPECT_TRUE(s.url.starts_with(f.fake.base() + "/authorize?client_id=" + client_id + "&response_type=code&redirect_uri="))
      << s.url;
  EXPECT_EQ(s.query["scope"], "user-library-read%20user-top-read%20user-follow-read%20user-read-private");
  EXPECT_EQ(s.query["code_challenge_method"], "S256");
  EXPECT_EQ(s.query["show_dialog"], "true");
  EXPECT_EQ(s.query["state"].size(), 22u);
  // An S256 challenge is a SHA-256 digest of 32 bytes, which takes 43 characters in base64url
  // without padding.
  EXPECT_EQ(s.query["code_challenge"].size(), 43u);

  // A browser may ask for an icon by itself. Such a request gets a 404 and must leave the listener
  // waiting, or the real callback below would find nobody.
  auto stray = browse(s, "/favicon.ico");
  ASSERT_TRUE(stray);
  EXPECT_EQ(stray->status, 404);
  auto page = browse(s, "/callback?code=the-code&state=" + s.query["state"]);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->body, oauth_result_page(true));

  const Json status = test::ok_value(s.answer.get());
  EXPECT_EQ(status["connected"], true);
  EXPECT_EQ(status["hasStoredAuth"], true);
  EXPECT_EQ(status["clientId"], client_id);
  EXPECT_EQ(status["avatarUrl"], "big");
  EXPECT_EQ(status["knowledge"]["displayName"], "Ana");
  EXPECT_EQ(status.dump().find("secret-"), std::string::npos);

  const auto exchange = f.requests_to("/api/token");
  ASSERT_EQ(exchange.size(), 1u);
  const auto form = form_of(exchange[0].body);
  // Checks the fields in the order they are sent. The redirect address has to repeat the one in
  // the consent address, port included, as OAuth requires for the code exchange.
  EXPECT_TRUE(exchange[0].body.starts_with("client_id=" + client_id + "&grant_type=authorization_code&code=the-code"
                                           "&redirect_uri=http%3A%2F%2F127.0.0.1%3A" + std::to_string(s.port) +
                                           "%2Fcallback&code_verifier="))
      << exchange[0].body;
  // The verifier is made inside the program, so the test can only check it through its hash.
  EXPECT_EQ(pkce_challenge(form.at("code_verifier")), s.query["code_challenge"]);
  const auto me = f.requests_to("/v1/me");
  ASSERT_EQ(me.size(), 1u);
  EXPECT_EQ(me[0].authorization, "Bearer secret-access");

  // Joins both columns into one text: the prefix check sees the start of the access token, while
  // the search for "secret-" covers the two.
  const auto sealed = test::sql_column(f.app, "SELECT access_token || ' ' || refresh_token FROM spotify_profiles WHERE id = 'p1'");
  ASSERT_EQ(sealed.size(), 1u);
  EXPECT_TRUE(sealed[0].starts_with("tg1:")) << sealed[0];
  EXPECT_EQ(sealed[0].find("secret-"), std::string::npos);
  // Reading through the program's own loader gives the plain values back, so the row above is
  // sealed and not damaged.
  const auto stored = load_profile_tokens(*f.app.app, "p1");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->access_token, "secret-access");
  EXPECT_EQ(stored->refresh_token, "secret-refresh");
  EXPECT_EQ(stored->client_id, client_id);
  EXPECT_EQ(stored->display_name, "Ana");
  // The answer promised 3600 seconds; an expiry up to 40 seconds short of that is accepted.
  EXPECT_GE(stored->expires_at, unix_now_secs() + 3560);
  for (const auto& event : f.app.events.events()) EXPECT_EQ(event.payload.find("secret-"), std::string::npos);
}

TEST(SpotifyConnect, FailedSignInsStoreNothing) {
  struct Case {
    const char* why;
    std::function<std::string(const SignIn&)> callback;  // the target the browser comes back to
    std::string error;
    // Whether the callback was good enough for the code to be exchanged. It also decides which
    // page the browser is shown.
    bool exchanged;
  };
  const std::vector<Case> cases = {
      {"refused", [](const SignIn& s) { return "/callback?error=access_denied&state=" + s.query.at("state"); },
       "Spotify a refusé la connexion (access_denied).", false},
      {"wrong state", [](const SignIn&) { return std::string("/callback?code=c&state=forged"); }, "État OAuth invalide.",
       false},
      {"missing code", [](const SignIn& s) { return "/callback?code=&state=" + s.query.at("state"); },
       "Spotify n’a pas renvoyé de code.", false},
      {"exchange refused", [](const SignIn& s) { return "/callback?code=c&state=" + s.query.at("state"); },
       "Échange du token Spotify impossible. {\"error\":\"invalid_grant\"}", true},
  };
  for (const auto& c : cases) {
    ConnectFixture f;
    // Set before the sign-in starts, because the fake calls it from the server's side once the
    // exchange arrives.
    if (c.exchanged) f.token_reply = [](const SpotifyRequest&) { return SpotifyReply{400, R"({"error":"invalid_grant"})"}; };
    SignIn s = start_connect(f);
    ASSERT_NE(s.port, 0) << c.why;
    auto page = browse(s, c.callback(s));
    ASSERT_TRUE(page) << c.why;
    // The page reports on the callback alone: when the service refuses the exchange, the browser
    // has still been shown the success page, and the failure appears only in the command's answer.
    EXPECT_EQ(page->body, oauth_result_page(c.exchanged)) << c.why;
    EXPECT_EQ(test::err_text(s.answer.get()), c.error) << c.why;
    EXPECT_EQ(f.requests_to("/api/token").size(), c.exchanged ? 1u : 0u) << c.why;
    EXPECT_TRUE(f.requests_to("/v1/me").empty()) << c.why;
    EXPECT_EQ(load_profile_tokens(*f.app.app, "p1"), std::nullopt) << c.why;
  }
}

// An error quotes what the service said, and a service may echo the request. The quote therefore
// has to be cut to a fixed length and the verifier in it replaced by an ellipsis.
TEST(SpotifyConnect, ExchangeErrorsAreQuotedShortAndWithoutTheVerifier) {
  ConnectFixture f;
  // A service that echoes the whole request, then a page of megabytes.
  f.token_reply = [](const SpotifyRequest& r) {
    return SpotifyReply{502, "POST /api/token\n" + r.body + "\n" + std::string(2 << 20, 'x')};
  };
  SignIn s = start_connect(f);
  ASSERT_NE(s.port, 0);
  ASSERT_TRUE(browse(s, "/callback?code=c&state=" + s.query.at("state")));
  const std::string error = test::err_text(s.answer.get());
  // Taken from the request the fake recorded, the one place where the test can see the real
  // verifier.
  const std::string verifier = form_of(f.requests_to("/api/token").at(0).body).at("code_verifier");
  EXPECT_TRUE(error.starts_with("Échange du token Spotify impossible. POST /api/token\n")) << error.substr(0, 100);
  EXPECT_TRUE(error.ends_with("…"));
  EXPECT_NE(error.find("code_verifier=…"), std::string::npos) << error;
  EXPECT_EQ(error.find(verifier), std::string::npos);
  // The allowance is the fixed opening, the quoted characters and one for the closing ellipsis. It
  // counts characters and not bytes, since the text holds accents.
  EXPECT_LE(scalar_count(error), scalar_count("Échange du token Spotify impossible. ") + quoted_text_characters + 1);
  EXPECT_EQ(load_profile_tokens(*f.app.app, "p1"), std::nullopt);
}

// A token of 3 MiB, first as the access token and then as the refresh token. Each is refused
// before the profile is read, so /v1/me sees no request and no record is written.
TEST(SpotifyConnect, AbsurdTokenSizesAfterTheSignInStoreNothing) {
  const std::string huge(3 << 20, 'x');
  const std::vector<std::string> answers{
      R"({"access_token":")" + huge + R"(","refresh_token":"r","expires_in":3600})",
      R"({"access_token":"a","refresh_token":")" + huge + R"(","expires_in":3600})",
  };
  for (const std::string& answer : answers) {
    ConnectFixture f;
    f.token_reply = [&answer](const SpotifyRequest&) { return SpotifyReply{200, answer}; };
    SignIn s = start_connect(f);
    ASSERT_NE(s.port, 0);
    ASSERT_TRUE(browse(s, "/callback?code=c&state=" + s.query.at("state")));
    EXPECT_EQ(test::err_text(s.answer.get()), std::string(spotify_token_refused_text));
    EXPECT_TRUE(f.requests_to("/v1/me").empty());
    EXPECT_EQ(load_profile_tokens(*f.app.app, "p1"), std::nullopt);
  }
}

TEST(SpotifyConnect, PortsAndTheTimeLimit) {
  {
    ConnectFixture f;
    // Two ports the system hands out, not fixed ones another test running alongside may hold: the
    // first stays taken, the second is let go for the sign-in to take.
    auto held = LoopbackListener::open(0);
    ASSERT_TRUE(held);
    std::uint16_t next = 0;
    {
      // The probe closes at the end of this inner block, which frees its port, while `held` lives
      // on and keeps the first port taken.
      auto probe = LoopbackListener::open(0);
      ASSERT_TRUE(probe);
      next = probe->port();
    }
    // The ports are tried in this order, so a sign-in that lands on `next` has passed over the
    // taken one.
    browser_sign_in_settings(*f.app.app).ports = {held->port(), next};
    SignIn s = start_connect(f);
    EXPECT_EQ(s.port, next) << s.url;
    // Only ends the sign-in, so that the test need not wait for the limit; the answer is collected
    // and not looked at.
    browse(s, "/callback?error=access_denied&state=x");
    s.answer.get();
  }
  {
    ConnectFixture f;
    auto a = LoopbackListener::open(0), b = LoopbackListener::open(0);
    ASSERT_TRUE(a && b);
    browser_sign_in_settings(*f.app.app).ports = {a->port(), b->port()};
    // With both ports taken the command fails before it opens an address. The text is fixed: the
    // ports tried here come from the system, yet it names 41821.
    EXPECT_EQ(test::err_text(f.app.call("spotify_connect", {{"clientId", client_id}})),
              "Impossible d’ouvrir le port local 41821. Ferme une ancienne tentative puis réessaie.");
    EXPECT_TRUE(f.app.shell.opened_urls().empty());
  }
  {
    ConnectFixture f;
    browser_sign_in_settings(*f.app.app).callback_limit = 300ms;
    SignIn s = start_connect(f);
    ASSERT_NE(s.port, 0);
    // A stray request does not count as the callback, so the sign-in still ends by its time limit.
    // The result is ignored, since the limit may already have passed.
    browse(s, "/favicon.ico");
    EXPECT_EQ(test::err_text(s.answer.get()), "Connexion Spotify annulée (délai dépassé).");
  }
}

TEST(SpotifyConnect, ClosingTheProgramEndsASignInThatWaitsForTheBrowser) {
  ConnectFixture f;
  // Far longer than the 10 seconds allowed below, so an end within those must come from the
  // closing and not from the limit.
  browser_sign_in_settings(*f.app.app).callback_limit = 180s;
  SignIn s = start_connect(f);
  ASSERT_NE(s.port, 0);
  // Closing runs on another thread so that a hang shows as a failed wait with a message, though
  // the future's destructor would then still wait for it.
  auto closed = std::async(std::launch::async, [&] { f.app.app.reset(); });
  ASSERT_EQ(closed.wait_for(10s), std::future_status::ready) << "the program waited for the browser";
  EXPECT_EQ(test::err_text(s.answer.get()), "Connexion Spotify annulée : Tunegrove se ferme.");
}

TEST(SpotifyConnect, MeRefusedAfterTheSignInKeepsTheStoredTokens) {
  ConnectFixture f;
  // With no refresh token in the record, the browser path is taken. The old access token marks the
  // record: it must survive, because the new tokens are saved only after /v1/me has answered.
  ASSERT_TRUE(save_profile_tokens(*f.app.app, "p1", "", "old-access", "", 1, std::nullopt, std::nullopt));
  f.me_reply = [](const SpotifyRequest&) { return SpotifyReply{401, "{}"}; };
  SignIn s = start_connect(f);
  ASSERT_NE(s.port, 0);
  browse(s, "/callback?code=c&state=" + s.query["state"]);
  EXPECT_EQ(test::err_text(s.answer.get()), "Session Spotify expirée. Reconnecte-toi.");
  EXPECT_EQ(load_profile_tokens(*f.app.app, "p1")->access_token, "old-access");
}

TEST(SpotifyConnect, StoredRefreshTokenOfTheSameAppNeedsNoBrowser) {
  ConnectFixture f;
  // The record names no app, and its refresh token is used for the id given; the id is then stored
  // with it.
  ASSERT_TRUE(save_profile_tokens(*f.app.app, "p1", "", "old", "stored-refresh", 1, std::nullopt, std::nullopt));
  const Json status = test::ok_value(f.app.call("spotify_connect", {{"clientId", client_id}}));
  EXPECT_EQ(status["connected"], true);
  EXPECT_EQ(status["clientId"], client_id);
  EXPECT_TRUE(f.app.shell.opened_urls().empty());
  const auto stored = load_profile_tokens(*f.app.app, "p1");
  EXPECT_EQ(stored->access_token, "refreshed-access");
  // The refresh answer brought no new refresh token, so the old one has to stay or the next
  // refresh would be impossible.
  EXPECT_EQ(stored->refresh_token, "stored-refresh");
  EXPECT_EQ(stored->client_id, client_id);
  EXPECT_EQ(stored->display_name, "Ana");  // read from /v1/me, the record having none
  EXPECT_EQ(status["knowledge"]["displayName"], "Ana");
  const auto refresh = f.requests_to("/api/token");
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh[0].body, "client_id=" + client_id + "&grant_type=refresh_token&refresh_token=stored-refresh");

  // With a name stored, no /v1/me call and the avatar stays.
  const std::size_t me_calls = f.requests_to("/v1/me").size();
  test::ok_value(f.app.call("spotify_connect", {{"clientId", client_id}}));
  EXPECT_EQ(f.requests_to("/v1/me").size(), me_calls);
}

TEST(SpotifyConnect, AnotherAppsRefreshTokenSignsInAgainWithoutTheDialog) {
  ConnectFixture f;
  // A valid id, but not the one connected below. A refresh token belongs to the app it was issued
  // to, so this one must not be sent, and the empty request list at the end confirms it.
  ASSERT_TRUE(save_profile_tokens(*f.app.app, "p1", "ffffffffffffffff", "a", "r", 1, std::nullopt, std::nullopt));
  browser_sign_in_settings(*f.app.app).callback_limit = 300ms;
  SignIn s = start_connect(f);
  // False here, while the sign-in of a profile without stored tokens asks for the dialog.
  EXPECT_EQ(s.query["show_dialog"], "false");
  EXPECT_EQ(test::err_text(s.answer.get()), "Connexion Spotify annulée (délai dépassé).");
  EXPECT_TRUE(f.requests_to("/api/token").empty());
}

TEST(SpotifyResume, RefreshesAnExpiredTokenAndNeedsARefreshToken) {
  ConnectFixture f;
  EXPECT_EQ(test::err_text(f.app.call("spotify_resume_session")), "Aucune session Spotify enregistrée pour ce profil.");
  // The access token is good for ten more minutes, yet without a refresh token the record does not
  // count as a session.
  ASSERT_TRUE(save_profile_tokens(*f.app.app, "p1", client_id, "only-access", "", unix_now_secs() + 600, "Ana", std::nullopt));
  EXPECT_EQ(test::err_text(f.app.call("spotify_resume_session")), "Aucune session Spotify enregistrée pour ce profil.");

  // Expired by one second, which is enough for exactly one refresh.
  ASSERT_TRUE(save_profile_tokens(*f.app.app, "p1", client_id, "expired", "R", unix_now_secs() - 1, "Ana", std::nullopt));
  const Json status = test::ok_value(f.app.call("spotify_resume_session"));
  EXPECT_EQ(status["connected"], true);
  EXPECT_EQ(load_profile_tokens(*f.app.app, "p1")->access_token, "refreshed-access");
  EXPECT_EQ(f.requests_to("/api/token").size(), 1u);

  // A valid token is stored again, and announced, without a request.
  f.app.events.clear();
  test::ok_value(f.app.call("spotify_resume_session"));
  // Still the single request from before: the refreshed token lasts 3600 seconds, so the second
  // resume has no reason to ask again.
  EXPECT_EQ(f.requests_to("/api/token").size(), 1u);
  const auto changes = test::db_changes(f.app);
  EXPECT_NE(std::find(changes.begin(), changes.end(), test::change("spotify_profiles", "auth", "p1")), changes.end());
}

}  // namespace
}  // namespace tg
