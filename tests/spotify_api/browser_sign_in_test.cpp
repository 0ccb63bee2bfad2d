// The proof key of the browser sign-in, the consent page's address and the callback: which
// request ends the wait, what its query gives and which page the browser is shown.

#include <gtest/gtest.h>

#include <set>

#include "spotify_api/authorize_url.hpp"
#include "spotify_api/oauth_callback.hpp"
#include "spotify_api/pkce.hpp"

namespace tg {
namespace {

// Pins the steps of the browser sign-in as plain function calls, with no socket opened. The
// verifier and its challenge go into the consent address; the redirect that comes back passes
// is_oauth_callback, then parse_callback_query, then judge_oauth_callback, whose verdict picks the
// argument of oauth_result_page. The tests share no state, and in the table tests the why text
// names the failing row. The helper below looks for a character outside the base64url alphabet, so
// padding with an equals sign fails it while an empty text passes; lengths are therefore checked
// beside it.
bool url_safe(const std::string& text) {
  return text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
         std::string::npos;
}

// The challenge is the SHA-256 digest of the verifier's ASCII text, in base64url without padding.
// This fixed pair catches a wrong digest, which the next test cannot, since it compares
// pkce_challenge with itself.
TEST(Pkce, ChallengeOfTheRfc7636Example) {
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, FreshVerifiersAndStatesAreUrlSafeAndOfTheirLength) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    auto pair = make_pkce_pair();
    ASSERT_TRUE(pair) << pair.error();
    // 32 bytes are 256 bits; at 6 bits a character that rounds up to 43 without padding. A SHA-256
    // digest is 32 bytes too, hence the same length for the challenge.
    EXPECT_EQ(pair->verifier.size(), 43u);
    EXPECT_EQ(pair->challenge.size(), 43u);
    EXPECT_TRUE(url_safe(pair->verifier) && url_safe(pair->challenge)) << pair->verifier;
    EXPECT_EQ(pair->challenge, pkce_challenge(pair->verifier));
    auto state = random_base64url(16);
    ASSERT_TRUE(state);
    // 16 bytes are 128 bits, and 128 / 6 rounds up to 22 characters.
    EXPECT_EQ(state->size(), 22u);
    EXPECT_TRUE(url_safe(*state));
    seen.insert(pair->verifier);
    seen.insert(*state);
  }
  // 20 rounds insert two values each; a single repeated verifier or state would leave 39.
  EXPECT_EQ(seen.size(), 40u);
}

TEST(AuthorizeUrl, QueryInOrderWithOnlyTheFreeTextsEncoded) {
  // The client id holds a space, a slash and a two-byte UTF-8 character, which must come out as
  // %20, %2F and %C3%A9. The challenge and the state are made of characters that need no escaping,
  // so they appear as given.
  const AuthorizeRequest request{"ab12 cd/é", oauth_redirect_uri(41821), "CHAL-lenge_1", "st-ate_2", true};
  EXPECT_EQ(spotify_authorize_url("https://accounts.spotify.com", request),
            "https://accounts.spotify.com/authorize?client_id=ab12%20cd%2F%C3%A9&response_type=code"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A41821%2Fcallback"
            "&scope=user-library-read%20user-top-read%20user-follow-read%20user-read-private"
            "&code_challenge_method=S256&code_challenge=CHAL-lenge_1&state=st-ate_2&show_dialog=true");
  AuthorizeRequest again = request;
  again.show_dialog = false;
  // False is written out as a value, not expressed by leaving the parameter off.
  EXPECT_TRUE(spotify_authorize_url("http://127.0.0.1:9", again).ends_with("&show_dialog=false"));
  EXPECT_EQ(oauth_redirect_uri(41822), "http://127.0.0.1:41822/callback");
}

TEST(OAuthCallback, QueryValuesDecoded) {
  // For the expected values, nullopt means that the key was not in the query, and an empty string
  // that it was there without a usable value. A percent sign without two hex digits after it stays
  // as text, so a%2 is kept whole.
  struct Case {
    const char* why;
    std::string target;
    std::optional<std::string> code, state, error;
  } cases[] = {
      {"plain", "/callback?code=abc&state=S", "abc", "S", std::nullopt},
      {"escaped slash", "/callback?code=a%2Fb", "a/b", std::nullopt, std::nullopt},
      {"plus stays", "/callback?code=a+b", "a+b", std::nullopt, std::nullopt},
      {"stray percent stays", "/callback?code=a%2&state=%zz%", "a%2", "%zz%", std::nullopt},
      {"invalid UTF-8 is empty", "/callback?code=%FF&state=S", "", "S", std::nullopt},
      {"later key wins", "/callback?state=S&state=T", std::nullopt, "T", std::nullopt},
      {"no equals sign", "/callback?code&error", "", std::nullopt, ""},
      {"query ends at the next question mark", "/callback?code=x?state=S", "x", std::nullopt, std::nullopt},
      {"keys compared exactly", "/callback?Code=x&codes=y&error=access_denied", std::nullopt, std::nullopt,
       "access_denied"},
      {"no query", "/favicon.ico", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const OAuthCallbackQuery q = parse_callback_query(c.target);
    EXPECT_EQ(q.code, c.code) << c.why;
    EXPECT_EQ(q.state, c.state) << c.why;
    EXPECT_EQ(q.error, c.error) << c.why;
  }
}

TEST(OAuthCallback, OnlyTheCallbackEndsTheWait) {
  // To end the wait a request must be a GET, its path exactly /callback, and its query must hold a
  // code or an error. An empty code counts, so the user sees the failure page at once instead of a
  // wait that runs to its limit.
  struct Case {
    const char* why;
    std::string method, target;
    bool callback;
  } cases[] = {
      {"code", "GET", "/callback?code=abc&state=S", true},
      {"error", "GET", "/callback?error=access_denied&state=S", true},
      {"empty code still answers", "GET", "/callback?code=&state=S", true},
      {"favicon", "GET", "/favicon.ico", false},
      {"bare path", "GET", "/callback", false},
      {"state alone", "GET", "/callback?state=S", false},
      {"other path with a code", "GET", "/other?code=abc", false},
      {"longer path", "GET", "/callback/x?code=abc", false},
      {"not a GET", "POST", "/callback?code=abc", false},
      {"probe", "HEAD", "/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_oauth_callback(c.method, c.target), c.callback) << c.why;
}

TEST(OAuthCallback, VerdictAndPage) {
  // A missing state is treated like a wrong one. %C3 opens a two-byte UTF-8 sequence that never
  // completes, so it decodes to an empty code and gets the same text as code= does.
  struct Case {
    const char* why;
    std::string target;
    std::string result;  // the code, or the error text
    bool ok, success_page;
  } cases[] = {
      {"code and state", "/callback?code=abc&state=S", "abc", true, true},
      {"refused", "/callback?error=access_denied&state=S", "Spotify a refusé la connexion (access_denied).", false,
       false},
      {"error wins over a code", "/callback?code=abc&error=x&state=S", "Spotify a refusé la connexion (x).", false,
       false},
      {"wrong state", "/callback?code=abc&state=T", "État OAuth invalide.", false, false},
      {"no state", "/callback?code=abc", "État OAuth invalide.", false, false},
      {"empty code", "/callback?code=&state=S", "Spotify n’a pas renvoyé de code.", false, false},
      {"code not UTF-8", "/callback?code=%C3&state=S", "Spotify n’a pas renvoyé de code.", false, false},
  };
  for (const auto& c : cases) {
    const OAuthCallbackOutcome outcome = judge_oauth_callback(parse_callback_query(c.target), "S");
    // This has to stop the test on a mismatch: the next line reads the value or the error
    // according to c.ok, which is valid only if the outcome really holds that one.
    ASSERT_EQ(outcome.code.has_value(), c.ok) << c.why;
    EXPECT_EQ(c.ok ? *outcome.code : outcome.code.error(), c.result) << c.why;
    EXPECT_EQ(outcome.success_page, c.success_page) << c.why;
  }
}

TEST(OAuthCallback, ResultPagesInFrench) {
  const std::string success = oauth_result_page(true), failure = oauth_result_page(false);
  // Both pages share one frame and differ in message, badge and accent colour, which are checked
  // after the loop.
  for (const std::string* page : {&success, &failure}) {
    EXPECT_TRUE(page->starts_with("<!doctype html>\n<html lang=\"fr\">\n"));
    EXPECT_NE(page->find("<meta charset=\"utf-8\">"), std::string::npos);
    EXPECT_NE(page->find("content=\"width=device-width"), std::string::npos);
    EXPECT_NE(page->find("<title>Tunegrove · Spotify</title>"), std::string::npos);
    EXPECT_NE(page->find("<p class=\"eyebrow\">MODULE CLOUD</p>"), std::string::npos);
    EXPECT_NE(page->find("<h1><span class=\"tune\">Tune</span>grove</h1>"), std::string::npos);
    EXPECT_NE(page->find("display=swap"), std::string::npos);
  }
  EXPECT_NE(success.find("<p class=\"message\"><strong>Compte lié</strong><br>Reviens dans Tunegrove — l’import "
                         "démarre tout seul. Tu peux fermer cet onglet.</p>\n<span class=\"badge\">OK</span>"),
            std::string::npos);
  EXPECT_NE(success.find("border:1px solid #7dffd4;color:#7dffd4"), std::string::npos);
  EXPECT_NE(failure.find("<p class=\"message\"><strong>Connexion interrompue</strong><br>Spotify n’a pas validé "
                         "l’accès. Referme cet onglet et réessaie depuis Tunegrove.</p>\n"
                         "<span class=\"badge\">REFUS</span>"),
            std::string::npos);
  EXPECT_NE(failure.find("border:1px solid #ff8a7a;color:#ff8a7a"), std::string::npos);
  // The searched text matches the border and text colour pair of the success page, so the failure
  // page may still use that colour elsewhere.
  EXPECT_EQ(failure.find("#7dffd4;color"), std::string::npos);
}

}  // namespace
}  // namespace tg
