// Text helpers: UTF-8 repair, Unicode white space, ASCII-only case, and an outside text as an
// error quotes it (credentials masked, cut on a character boundary).

#include <gtest/gtest.h>

#include "core/text.hpp"

namespace tg {
namespace {

// Runs the text helpers over tables of input and expected output: repair of invalid UTF-8,
// trimming, counting, ASCII case folding and the quoting of outside text. Quoting combines several
// steps whose order shows in the results: bytes are repaired, credentials are replaced by an
// ellipsis, and what remains is cut to quoted_text_characters, with one more ellipsis when
// something was dropped.
TEST(Text, InvalidBytesBecomeReplacementCharacters) {
  struct Case { std::string in, out; } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC3", "\xEF\xBF\xBD"},                        // truncated sequence
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},        // overlong
  };
  // The number of replacements matters. ED cannot be followed by A0, so the three surrogate bytes
  // are replaced one by one; C0 never starts a valid character, so the overlong pair gives two; a
  // lone C3 gives one.
  for (const auto& c : cases) EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t\u00A0Jazz\u2003\u3000"), "Jazz");
  EXPECT_EQ(trim_white_space("\u200BZero width\u200B"), "\u200BZero width\u200B");  // not White_Space
  EXPECT_EQ(trim_white_space("  "), "");
  EXPECT_EQ(trim_white_space("a b"), "a b");
}

// Counting goes by code point, not by byte: "é😀a" is 2 + 4 + 1 = 7 bytes but 3 scalars. Letters
// outside ASCII are left alone by the case helpers, so É and é stay different.
TEST(Text, CountsScalarsAndFoldsAsciiOnly) {
  EXPECT_EQ(scalar_count("é😀a"), 3u);
  EXPECT_EQ(ascii_lower("ÉCOLE Abc"), "École abc");
  EXPECT_TRUE(ascii_iequals("Rock\\Indie", "rock\\INDIE"));
  EXPECT_FALSE(ascii_iequals("É", "é"));
}

TEST(Text, QuotedOutsideTextMasksCredentials) {
  struct Case {
    const char* why;
    std::string in, out;
  };
  // Only the secret is replaced, while names, quotes and separators stay. A credential name is
  // masked only when a value follows it: in the form echo, refresh_token after grant_type= is
  // itself a value and remains, and so does "Bearer" as the token_type. The nested JSON case needs
  // escaped quotes to be recognised as delimiters.
  const Case cases[] = {
      {"short text as it came", " {\"error\":\"bad\"}\n", " {\"error\":\"bad\"}\n"},
      {"echoed header", "GET /v1/me\r\nAuthorization: Bearer tok-SECRET.42\r\nHost: x",
       "GET /v1/me\r\nAuthorization: Bearer …\r\nHost: x"},
      {"scheme in any case", "authorization: bAsIc dXNlcjpwYXNz", "authorization: bAsIc …"},
      {"json members", R"({"access_token":"A1","refresh_token": "R-2","token_type":"Bearer"})",
       R"({"access_token":"…","refresh_token": "…","token_type":"Bearer"})"},
      {"camel case members", R"({"accessToken":"A1","refreshToken":"R2"})", R"({"accessToken":"…","refreshToken":"…"})"},
      {"form echo", "client_id=c&grant_type=refresh_token&refresh_token=R%2B1", "client_id=c&grant_type=refresh_token&refresh_token=…"},
      {"json inside a json string", R"({"echo":"{\"authorization\":\"tg-key\"}"})", R"({"echo":"{\"authorization\":\"…\"}"})"},
      {"words that only contain a name", "my_access_token_here bearer", "my_access_token_here bearer"},
      {"invalid bytes repaired", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(quoted_outside_text(c.in), c.out) << c.why;
}

TEST(Text, QuotedOutsideTextIsCutOnACharacterBoundary) {
  const auto characters = [](const std::string& text) { return scalar_count(text); };
  struct Case {
    const char* why;
    std::string in;
    bool cut;
  };
  // The 400 emoji are expected to be cut, so these cases hold only while the limit is below 400
  // characters. In the invalid-byte case each lone C3 becomes one character, giving limit - 1 +
  // 40, which is 39 too many. The long token is masked before the length is measured, so a
  // megabyte shrinks to a short text that needs no cut.
  const Case cases[] = {
      {"a 2 MB page", "<html>" + std::string(2 << 20, 'x'), true},
      {"invalid bytes across the limit", std::string(quoted_text_characters - 1, 'a') + std::string(40, '\xC3'), true},
      {"two-byte characters", [] { std::string s; for (int i = 0; i < 1000; ++i) s += "é"; return s; }(), true},
      {"emoji", [] { std::string s; for (int i = 0; i < 400; ++i) s += "😀"; return s; }(), true},
      {"exactly the limit", std::string(quoted_text_characters, 'z'), false},
      {"a long token masked first", "Bearer " + std::string(1 << 20, 't') + " then the rest", false},
  };
  for (const auto& c : cases) {
    const std::string out = quoted_outside_text(c.in);
    EXPECT_TRUE(is_valid_utf8(out)) << c.why;
    // The extra character is the ellipsis that marks a cut; it is added on top of the limit.
    EXPECT_LE(characters(out), quoted_text_characters + 1) << c.why;
    // A masked credential also leaves an ellipsis, but in these cases it sits inside the text, so
    // a final one can only mean a cut.
    EXPECT_EQ(out.ends_with("…"), c.cut) << c.why;
    if (c.cut) {
      EXPECT_EQ(characters(out), quoted_text_characters + 1) << c.why;
    }
  }
  EXPECT_EQ(quoted_outside_text("Bearer " + std::string(1 << 20, 't') + " then the rest"), "Bearer … then the rest");
}

}  // namespace
}  // namespace tg
