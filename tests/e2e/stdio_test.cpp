// The --stdio form of the real binary: setup, one answer per request line, and start failures.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/stdio_process.hpp"
#include "support/temp_dir.hpp"

namespace tg {
namespace {

// Runs the real binary with --stdio on a temporary home and compares its raw answer lines, exit
// code and standard error. Most tests feed their whole input at once through run_binary and then
// check what came out, so answers are matched to requests by position. The helper here makes the
// temporary folder both data home and HOME, which keeps a run away from the user's real data. The
// later tests send no request or expect none to be answered, and look at the folder made or at the
// refusal to start.
std::map<std::string, std::string> env_for(const test::TempDir& home) {
  return {{"XDG_DATA_HOME", home.path().string()}, {"HOME", home.path().string()}};
}

TEST(Stdio, UnknownCommandIsNotFound) {
  test::TempDir home;
  const auto run = test::run_binary(R"({"id":1,"cmd":"nope","args":{}})", env_for(home));
  ASSERT_EQ(run.out_lines.size(), 1u) << run.err;
  EXPECT_EQ(run.out_lines[0], R"({"id":1,"err":"Command nope not found"})");
  EXPECT_EQ(run.exit_code, 0);
}

TEST(Stdio, BadLinesAreAnsweredAndTheLoopGoesOn) {
  test::TempDir home;
  // Three bad lines and one good one: no JSON, JSON that is no object, and an object without an
  // id. The last answer shows that the loop outlived them.
  const auto run = test::run_binary("not json\n[1,2]\n{\"cmd\":\"nope\"}\n{\"id\":\"x\",\"cmd\":\"nope\"}\n",
                                    env_for(home));
  ASSERT_EQ(run.out_lines.size(), 4u) << run.err;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(run.out_lines[i].starts_with(R"({"id":null,"err":")")) << run.out_lines[i];
  EXPECT_EQ(run.out_lines[3], R"({"id":"x","err":"Command nope not found"})");
  EXPECT_EQ(run.exit_code, 0);
}

TEST(Stdio, AnUnreadableLineIsAnsweredWithItsIdWhenOneCanBeRead) {
  // Compared with the raw output line, so the text is written as JSON escapes it: the doubled
  // backslash before the u and the backslashes before the quotes are part of the answer.
  const std::string unreadable =
      "Requête illisible : cette ligne n’est pas un JSON valide (texte UTF-8 mal formé, échappement \\\\u isolé, "
      "nombre hors limites…) ; chaque ligne doit être un objet {\\\"id\\\":…,\\\"cmd\\\":\\\"…\\\",\\\"args\\\":{…}}.";
  // For a line that parses as JSON but does not have the shape of a request, such as a cmd that is
  // a number.
  const std::string not_an_object =
      "Requête illisible : une ligne doit être un objet {\\\"id\\\":…,\\\"cmd\\\":\\\"…\\\",\\\"args\\\":{…}}.";
  // The id is the JSON text expected in the answer, quotes included: "r-8" keeps them and 7 has
  // none. In a line that does not parse, the id is recovered only when it is the first key and
  // readable itself, so id 9 survives the spaces around it while id 11, after cmd, becomes null.
  struct Case {
    const char* why;
    std::string line, id, error;
  } cases[] = {
      {"invalid UTF-8", "{\"id\":7,\"cmd\":\"nope\",\"args\":{\"x\":\"\xff\"}}", "7", unreadable},
      {"a lone surrogate", R"({"id":"r-8","cmd":"nope","args":{"x":"\ud800"}})", R"("r-8")", unreadable},
      {"a number out of range", R"({ "id" : 9 , "cmd":"nope","args":{"n":1e400}})", "9", unreadable},
      {"cut short", R"({"id":10,"cmd":"no)", "10", unreadable},
      {"an id that is not the first key", R"({"cmd":"nope","id":11,"args":{"x":"\ud800"}})", "null", unreadable},
      {"an id that does not read either", "{\"id\":\"\xff\",\"cmd\":\"nope\"}", "null", unreadable},
      {"no object at all", "not json", "null", unreadable},
      {"an object without its command", R"({"id":12,"cmd":3})", "12", not_an_object},
  };
  test::TempDir home;
  std::string input;
  for (const auto& c : cases) input += c.line + "\n";
  const auto run = test::run_binary(input, env_for(home));
  // One run handles all the lines, so the answer at an index belongs to the case at the same
  // index. The count is asserted first because the loop indexes both.
  ASSERT_EQ(run.out_lines.size(), std::size(cases)) << run.err;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(run.out_lines[i], "{\"id\":" + cases[i].id + ",\"err\":\"" + cases[i].error + "\"}") << cases[i].why;
}

TEST(Stdio, AHugeArgumentIsQuotedOnlyInPartInItsDecodingError) {
  test::TempDir home;
  // 10 << 20 is 10,485,760 characters, sent as a string where a map is expected.
  const std::string huge(std::size_t{10} << 20, 'x');
  const auto run =
      test::run_binary(R"({"id":1,"cmd":"db_set_prefs","args":{"userId":"u_1","prefs":")" + huge + "\"}}", env_for(home));
  ASSERT_EQ(run.out_lines.size(), 1u) << run.err;
  const std::string& answer = run.out_lines[0];
  // The limit of 600 bytes covers the whole answer, so the argument cannot have been echoed in
  // full; the checks below pin its start, the ellipsis in the middle and the end.
  EXPECT_LT(answer.size(), 600u);
  EXPECT_TRUE(answer.starts_with(R"({"id":1,"err":"invalid args `prefs` for command `db_set_prefs`: invalid type: string \"xxxx)"))
      << answer.substr(0, 300);
  EXPECT_NE(answer.find("xxx…xxx"), std::string::npos) << answer.substr(0, 600);
  EXPECT_TRUE(answer.ends_with(R"(", expected a map"})")) << answer.substr(0, 600);
}

TEST(Stdio, ActiveSpotifyProfileIsNullOnAFreshStart) {
  test::TempDir home;
  const auto run = test::run_binary(R"({"id":7,"cmd":"active_spotify_profile","args":{}})", env_for(home));
  ASSERT_EQ(run.out_lines.size(), 1u) << run.err;
  EXPECT_EQ(run.out_lines[0], R"({"id":7,"ok":null})");
}

TEST(Stdio, CreatesThePrivateDataFolderWithItsParents) {
  test::TempDir home;
  // None of these three levels exists yet, so the program has to create them before its own
  // folder.
  const auto data_home = home / "deep/er/share";
  const auto run = test::run_binary("", {{"XDG_DATA_HOME", data_home.string()}, {"HOME", home.path().string()}});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  struct stat info {};
  ASSERT_EQ(::stat((data_home / "com.orvel.tunegrove").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The mask drops the file type bits and keeps the permissions, which must be for the owner
  // alone. Only the last folder is checked, not its parents.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(Stdio, RelativeDataHomeIsIgnored) {
  test::TempDir home;
  // A relative path would depend on the working directory; the data must land under HOME in
  // .local/share instead.
  const auto run = test::run_binary("", {{"XDG_DATA_HOME", "relative/share"}, {"HOME", home.path().string()}});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(std::filesystem::is_directory(home / ".local/share/com.orvel.tunegrove"));
}

TEST(Stdio, AFileWhereTheFolderShouldBeEndsTheStart) {
  test::TempDir home;
  // The data home is the temporary folder itself, so this file sits exactly where the data folder
  // should be.
  test::write_file(home / "com.orvel.tunegrove", "in the way");
  const auto run = test::run_binary(R"({"id":1,"cmd":"nope","args":{}})", env_for(home));
  EXPECT_NE(run.exit_code, 0);
  EXPECT_TRUE(run.out_lines.empty());
  EXPECT_NE(run.err.find("[tunegrove] setup failed: "), std::string::npos) << run.err;
  // Either wording passes, since the system's text depends on which call meets the file first.
  EXPECT_TRUE(run.err.find("Not a directory") != std::string::npos || run.err.find("File exists") != std::string::npos)
      << run.err;
}

TEST(Stdio, UnknownOptionIsRefused) {
  test::TempDir home;
  const auto run = test::run_binary("", env_for(home), {"--bogus"});
  // The code is pinned to 2 here, while a failed setup only has to be non-zero.
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.err.find("unknown option"), std::string::npos);
}

}  // namespace
}  // namespace tg
