// Text helpers: UTF-8 repair, Unicode white space, ASCII-only case.

#include <gtest/gtest.h>

#include "core/text.hpp"

namespace tg {
namespace {

TEST(Text, InvalidBytesBecomeReplacementCharacters) {
  struct Case { std::string in, out; } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC3", "\xEF\xBF\xBD"},                        // truncated sequence
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},        // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space(" \t\u00A0Jazz\u2003\u3000"), "Jazz");
  EXPECT_EQ(trim_white_space("\u200BZero width\u200B"), "\u200BZero width\u200B");  // not White_Space
  EXPECT_EQ(trim_white_space("  "), "");
  EXPECT_EQ(trim_white_space("a b"), "a b");
}

TEST(Text, CountsScalarsAndFoldsAsciiOnly) {
  EXPECT_EQ(scalar_count("é😀a"), 3u);
  EXPECT_EQ(ascii_lower("ÉCOLE Abc"), "École abc");
  EXPECT_TRUE(ascii_iequals("Rock\\Indie", "rock\\INDIE"));
  EXPECT_FALSE(ascii_iequals("É", "é"));
}

}  // namespace
}  // namespace tg
