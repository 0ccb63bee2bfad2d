// The Web API request rule without a network: which "retry-after" values give a wait, the
// capped waits by attempt, and the error texts of failed statuses.

#include <gtest/gtest.h>

#include "spotify_api/retry_rule.hpp"

namespace tg {
namespace {

// Pins how long a Web API request waits before its next attempt and what text a failure gives.
// retry_after_seconds decides which header texts are a whole number of seconds; retry_wait_secs
// takes the same texts, caps the number, and falls back on the attempt when there is none. The
// error text depends on the status and on whether the body is blank.
TEST(SpotifyRetryRule, RetryAfterValuesThatGiveAWait) {
  struct Case {
    const char* why;
    std::optional<std::string_view> value;
    std::optional<std::uint64_t> seconds;
  };
  // No cap applies at this step, so 120 stays 120. The largest 64-bit value is accepted, and one
  // more gives no value instead of wrapping round to 0.
  const Case cases[] = {
      {"zero", "0", 0},
      {"plain", "7", 7},
      {"plus_sign", "+5", 5},
      {"above_the_cap", "120", 120},
      {"largest_u64", "18446744073709551615", 18446744073709551615u},
      {"absent", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt},
      {"minus_one", "-1", std::nullopt},
      {"lone_plus", "+", std::nullopt},
      {"two_plus", "++1", std::nullopt},
      {"letters", "x", std::nullopt},
      {"leading_space", " 4", std::nullopt},
      {"trailing_space", "4 ", std::nullopt},
      {"fraction", "1.5", std::nullopt},
      {"http_date", "Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"above_u64", "18446744073709551616", std::nullopt},
      {"non_ascii_digit", "\xD9\xA3", std::nullopt},
      {"control_byte", "3\x01", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(retry_after_seconds(c.value), c.seconds) << c.why;
}

TEST(SpotifyRetryRule, WaitIsTheHeaderElseTheAttemptAndNeverAboveTwelve) {
  // A header of 0 is obeyed even here, where attempt 3 alone would give 4 seconds.
  EXPECT_EQ(retry_wait_secs("0", 3), 0u);
  EXPECT_EQ(retry_wait_secs("+5", 0), 5u);
  EXPECT_EQ(retry_wait_secs("120", 0), 12u);
  // Attempts count from 0, so the waits without a usable header are 1, 2, 3 seconds and so on.
  for (int attempt = 0; attempt < spotify_api_attempts; ++attempt) {
    EXPECT_EQ(retry_wait_secs(std::nullopt, attempt), static_cast<std::uint64_t>(attempt) + 1);
    EXPECT_EQ(retry_wait_secs("soon", attempt), static_cast<std::uint64_t>(attempt) + 1);
  }
}

TEST(SpotifyRetryRule, ErrorTexts) {
  EXPECT_EQ(spotify_api_error_text(403, "{\"error\":\"anything\"}"), spotify_refused_text);
  EXPECT_NE(spotify_refused_text.find("403"), std::string_view::npos);
  EXPECT_EQ(spotify_api_error_text(500, "  "), "Spotify API : HTTP 500");
  EXPECT_EQ(spotify_api_error_text(502, ""), "Spotify API : HTTP 502");
  EXPECT_EQ(spotify_api_error_text(503, "\xC2\xA0\n"), "Spotify API : HTTP 503");  // Unicode white space
  // White space is ignored only when deciding whether the body is blank; a body with content is
  // appended untrimmed, hence the two spaces after the colon and the final newline.
  EXPECT_EQ(spotify_api_error_text(400, " {\"error\":{\"status\":400}}\n"), "Spotify API :  {\"error\":{\"status\":400}}\n");
  EXPECT_EQ(request_not_sent_text("http://127.0.0.1:9/v1/me"), "error sending request for url (http://127.0.0.1:9/v1/me)");
}

}  // namespace
}  // namespace tg
