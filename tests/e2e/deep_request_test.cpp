// Requests nested far too deep, sent to the real binary through --stdio and --serve: each is
// refused with the depth text, and the process goes on answering.

#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

#include "support/stdio_process.hpp"
#include "support/temp_dir.hpp"

namespace tg {
namespace {

std::map<std::string, std::string> env_for(const test::TempDir& home) {
  return {{"XDG_DATA_HOME", home.path().string()}, {"HOME", home.path().string()}};
}

std::string deep_value(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string refused(std::string_view id) {
  return "{\"id\":" + std::string(id) + ",\"err\":\"" + std::string(too_deep_json_text) + "\"}";
}

TEST(DeepRequest, StdioRefusesEachDeepPlaceAndGoesOn) {
  test::TempDir home;
  const std::string deep = deep_value(100'000);
  const std::string input = "{\"id\":" + deep + ",\"cmd\":\"nope\"}\n" +
                            R"({"id":2,"cmd":"db_set_prefs","args":{"prefs":{"v":)" + deep + "}}}\n" +
                            R"({"id":3,"cmd":"db_upsert_favorite","args":{"favorite":{"meta":)" + deep + "}}}\n" +
                            std::string(100'000, '[') + "\n" +
                            "{\"id\":" + deep_value(250) + ",\"cmd\":\"nope\"}\n";
  const auto run = test::run_binary(input, env_for(home));
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(run.out_lines.size(), 5u) << run.err;
  // The id is kept when it reads before the depth runs out.
  const char* ids[] = {"null", "2", "3", "null"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(run.out_lines[i], refused(ids[i])) << i;
  // Within the limit the id is kept and written back whole.
  EXPECT_EQ(run.out_lines[4], "{\"id\":" + deep_value(250) + ",\"err\":\"Command nope not found\"}");
}

TEST(DeepRequest, ServeRefusesWithABadRequestAndGoesOn) {
  test::TempDir home;
  test::StdioProcess serve(env_for(home), {"--serve=0"});
  const auto line = serve.read_line();
  ASSERT_TRUE(line);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*line, m, std::regex(R"(127\.0\.0\.1:(\d+)/\?token=([0-9A-Za-z_-]+))"))) << *line;
  httplib::Client client("127.0.0.1", std::stoi(m[1]));
  const httplib::Headers token = {{"X-Tunegrove-Token", m[2]}};

  const std::string deep = R"({"cmd":"db_set_prefs","args":{"prefs":{"v":)" + deep_value(100'000) + "}}}";
  auto answer = client.Post("/__tunegrove/invoke", token, deep, "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_EQ(Json::parse(answer->body), Json({{"err", std::string(too_deep_json_text)}}));

  auto after = client.Post("/__tunegrove/invoke", token, R"({"cmd":"active_spotify_profile"})", "application/json");
  ASSERT_TRUE(after) << "the server is still up";
  EXPECT_EQ(after->body, R"({"ok":null})");
}

}  // namespace
}  // namespace tg
