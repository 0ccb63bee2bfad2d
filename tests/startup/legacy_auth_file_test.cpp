// The copy of an earlier version's sign-in file that is kept beside it holds no token, however the
// file was written.

#include <gtest/gtest.h>

#include <string>

#include "core/json.hpp"
#include "startup/legacy_auth_file.hpp"

namespace tg {
namespace {

TEST(LegacyAuthFile, TheKeptCopyHoldsNoToken) {
  struct Case {
    const char* why;
    std::string text;
  };
  const Case cases[] = {
      {"plain", R"({"clientId":"c","accessToken":"a","refreshToken":"r"})"},
      {"a token written twice", R"({"clientId":"c","accessToken":"a","accessToken":"b","refreshToken":"r","refreshToken":"s"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto copy = legacy_auth_without_tokens(c.text);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->find("accessToken"), std::string::npos) << *copy;
    EXPECT_EQ(copy->find("refreshToken"), std::string::npos) << *copy;
    EXPECT_NE(copy->find("clientId"), std::string::npos) << *copy;
  }
}

}  // namespace
}  // namespace tg
