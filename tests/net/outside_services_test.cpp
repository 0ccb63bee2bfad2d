// The list of outside services: each variable replaces its service's base, and no code of src/
// reads a service variable of its own beside the list.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "net/outside_services.hpp"
#include "support/fake_catalogue.hpp"

namespace tg {
namespace {

namespace fs = std::filesystem;

TEST(OutsideServices, EachVariableReplacesItsBaseAndItsAbsenceGivesThePublicHttpsService) {
  // The exact count stops the test on an empty list, which would pass the loop without checking a
  // row; a new service needs this number raised.
  ASSERT_EQ(outside_services().size(), 5u);
  for (const auto& row : outside_services()) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_TRUE(row.variable.starts_with("TUNEGROVE_") && row.variable.ends_with("_URL"));
    EXPECT_TRUE(row.default_base.starts_with("https://"));
    {
      // The variable ends in a slash and the expected base does not, so a path such as "/search"
      // can be appended without doubling it.
      test::ScopedEnv env({{std::string(row.variable), "http://127.0.0.1:4321/"}});
      EXPECT_EQ(outside_service_base(row.service), "http://127.0.0.1:4321");
    }
    {
      // A variable that is set but empty counts as absent and gives the default base.
      test::ScopedEnv env({{std::string(row.variable), ""}});
      EXPECT_EQ(outside_service_base(row.service), row.default_base);
    }
  }
}

TEST(OutsideServices, NoSourceReadsAServiceVariableOutsideTheList) {
  // The quotes belong to the pattern: only a complete string literal matches, not a mention in a
  // comment.
  const std::regex service_variable(R"("TUNEGROVE_[A-Z_]+_URL")");
  std::vector<std::string> readers;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(TUNEGROVE_SOURCE_DIR) / "src")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    if (std::regex_search(body, service_variable)) readers.push_back(entry.path().string());
  }
  // The message is built only on failure, so front() is never called on an empty list.
  EXPECT_TRUE(readers.empty()) << "a service's variable belongs in config/outside-services.json: " << readers.front();
}

}  // namespace
}  // namespace tg
