// Organising through the real binary killed with SIGKILL in the middle of a copy: no half track
// under a real name, nothing a scan would list, and the next run finishes the work without
// doubling what was already copied; with copies written as unnamed files (nothing at all is left)
// and as hidden named ones (the way of file systems without unnamed files). A move killed between
// two files is finished by the same plan run again.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "local/organize_files.hpp"
#include "local/scan.hpp"
#include "support/audio_fixtures.hpp"
#include "support/stdio_process.hpp"
#include "support/temp_dir.hpp"

namespace tg {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const Json user = {{"id", "u_org_1"},           {"name", "Lou"},
                   {"color", "#3366ff"},        {"avatarUrl", nullptr},
                   {"createdAt", 1700000000000}, {"lastUsedAt", 1700000000000}};

/// Every name in `folder`, hidden ones included, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void sign_in(test::StdioProcess& p) {
  ASSERT_TRUE(p.request(1, "db_upsert_user", {{"user", user}}).contains("ok"));
  ASSERT_TRUE(p.request(2, "db_set_session", {{"userId", user["id"]}}).contains("ok"));
}

/// Waits until the process says `line` on standard error.
void wait_for_line(test::StdioProcess& p, const std::string& line) {
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (p.stderr_text().find(line) == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << p.stderr_text();
    std::this_thread::sleep_for(20ms);
  }
}

/// An MPEG audio frame header, then enough bytes to pass the size check; the name makes each
/// file's content its own.
std::string mp3_bytes(const std::string& name) { return std::string("\xFF\xFB\x90\x64", 4) + std::string(600, '\0') + name; }

struct KillCase {
  const char* name;
  bool named_copies;
};

class OrganizeKilledMidCopy : public ::testing::TestWithParam<KillCase> {};

INSTANTIATE_TEST_SUITE_P(Ways, OrganizeKilledMidCopy,
                         ::testing::Values(KillCase{"UnnamedCopies", false}, KillCase{"NamedCopies", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(OrganizeKilledMidCopy, LeavesNoHalfTrackAndTheNextRunFinishes) {
  const bool named = GetParam().named_copies;
  test::TempDir home, dir;
  const fs::path root = dir / "Musique";
  const fs::path destination = dir / "Trié";
  const std::string small = test::pcm_wav_bytes(2000);  // 16 kB: copied before the kill
  const std::string large = test::pcm_wav_bytes(60000);  // 480 kB: stopped after 64 KiB
  test::write_file(root / "a.wav", small);
  test::write_file(root / "b.wav", large);
  test::write_file(root / "c.wav", small + std::string(8, '\0'));
  const Json args = {{"root", root.string()},
                     {"destination", destination.string()},
                     {"mode", "copy"},
                     {"renameMode", "keep"},
                     {"tracks",
                      {{{"path", (root / "a.wav").string()}, {"folder", "Rock"}},
                       {{"path", (root / "b.wav").string()}, {"folder", "Rock"}},
                       {{"path", (root / "c.wav").string()}, {"folder", "Jazz"}}}}};
  const fs::path rock = destination / "Rock";

  {
    std::map<std::string, std::string> env = {{"XDG_DATA_HOME", home.path().string()},
                                              {"TUNEGROVE_TEST_COPY_PAUSE_AT", "65536"}};
    if (named) env["TUNEGROVE_TEST_NAMED_COPIES"] = "1";
    test::StdioProcess p(env);
    sign_in(p);
    p.send(3, "organize_local_library", args);
    wait_for_line(p, "test: copie en pause");
    p.send_signal(SIGKILL);
    EXPECT_EQ(p.wait_exit(), 128 + SIGKILL);
  }

  // The track being copied is nowhere under its name; a named partial copy is hidden from a scan.
  const std::vector<std::string> left = names_in(rock);
  ASSERT_EQ(left.size(), named ? 2u : 1u) << ::testing::PrintToString(left);
  EXPECT_EQ(left.back(), "a.wav");
  if (named) {
    EXPECT_TRUE(is_partial_copy_name(left[0])) << left[0];
    EXPECT_EQ(fs::file_size(rock / left[0]), 65536u);
  }
  EXPECT_TRUE(test::read_file(rock / "a.wav") == small);
  EXPECT_FALSE(fs::exists(destination / "Jazz"));
  EXPECT_EQ(list_scan_files(destination), std::vector<fs::path>{rock / "a.wav"});

  // Again, as the person would after the crash: what is there already counts as skipped.
  test::StdioProcess p({{"XDG_DATA_HOME", home.path().string()}});
  sign_in(p);
  const Json again = p.request(3, "organize_local_library", args);
  ASSERT_TRUE(again.contains("ok")) << again.dump();
  EXPECT_EQ(again["ok"]["copied"], 2);
  EXPECT_EQ(again["ok"]["skipped"], 1);
  EXPECT_EQ(again["ok"]["errors"], Json::array());
  EXPECT_EQ(names_in(rock), (std::vector<std::string>{"a.wav", "b.wav"}));
  EXPECT_TRUE(test::read_file(rock / "b.wav") == large) << "b.wav is not the whole track";
  EXPECT_TRUE(test::read_file(destination / "Jazz" / "c.wav") == small + std::string(8, '\0'));
  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
}

// A move on one disk renames each file whole: killed after 300 of 3,000, the same plan run again
// moves the other 2,700 and counts the 300 as in place, with no error line.
TEST(OrganizeKilledMidMove, TheSamePlanRunAgainFinishesTheWork) {
  constexpr int count = 3000;
  test::TempDir home, dir;
  const fs::path album = dir / "Musique" / "album";
  const fs::path destination = dir / "Trié";
  Json tracks = Json::array();
  std::vector<fs::path> targets;
  for (int i = 0; i < count; ++i) {
    const std::string name = "t" + std::to_string(i) + ".mp3";
    const char* folder = i % 3 == 0 ? "Jazz" : "Rock/Hard rock";
    test::write_file(album / name, mp3_bytes(name));
    tracks.push_back({{"path", (album / name).string()}, {"folder", folder}});
    targets.push_back(destination / (i % 3 == 0 ? fs::path("Jazz") : fs::path("Rock") / "Hard rock") / name);
  }
  const Json args = {{"root", (dir / "Musique").string()},
                     {"destination", destination.string()},
                     {"mode", "move"},
                     {"renameMode", "keep"},
                     {"tracks", tracks}};
  {
    test::StdioProcess p({{"XDG_DATA_HOME", home.path().string()}, {"TUNEGROVE_TEST_ORGANIZE_PAUSE_AFTER", "300"}});
    sign_in(p);
    p.send(3, "organize_local_library", args);
    wait_for_line(p, "test: organisation en pause");
    p.send_signal(SIGKILL);
    EXPECT_EQ(p.wait_exit(), 128 + SIGKILL);
  }
  ASSERT_EQ(std::count_if(targets.begin(), targets.end(), [](const fs::path& t) { return fs::exists(t); }), 300);

  test::StdioProcess p({{"XDG_DATA_HOME", home.path().string()}});
  sign_in(p);
  const Json again = p.request(3, "organize_local_library", args);
  ASSERT_TRUE(again.contains("ok")) << again.dump().substr(0, 2000);
  EXPECT_EQ(again["ok"]["errors"], Json::array());
  EXPECT_EQ(again["ok"]["moved"], count - 300);
  EXPECT_EQ(again["ok"]["skipped"], 300);
  // Every file in place exactly once: at its name, whole, and nowhere else.
  for (int i = 0; i < count; ++i)
    EXPECT_TRUE(test::read_file(targets[i]) == mp3_bytes(targets[i].filename().string())) << targets[i];
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(destination)) files += entry.is_regular_file();
  EXPECT_EQ(files, static_cast<std::size_t>(count));
  EXPECT_EQ(names_in(album), std::vector<std::string>{});
  p.close_input();
  EXPECT_EQ(p.wait_exit(), 0) << p.stderr_text();
}

}  // namespace
}  // namespace tg
