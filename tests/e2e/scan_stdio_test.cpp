// The scan through the real binary: a folder of mixed real audio files scanned over --stdio,
// with its answer and its event sequence.

#include <gtest/gtest.h>

#include "support/audio_fixtures.hpp"
#include "support/stdio_process.hpp"
#include "support/temp_dir.hpp"

namespace tg {
namespace {

namespace fs = std::filesystem;
using test::FixtureFormat;
using test::TagStyle;

// Builds a folder of six tagged tracks and two files that must not count, scans it, then checks
// the totals, the groups, the keys of a track and the progress events in order. A second request,
// made on a file instead of a folder, checks that a refusal sends no event.
TEST(ScanOverStdio, AMixedFolderGivesGroupsCountsAndEvents) {
  test::TempDir home, dir;
  auto& fx = test::AudioFixtures::shared();
  const fs::path root = dir / "Musique";
  // Five of the six can be placed: a, b, c and d carry a genre, and e has none but shares its
  // artist with a and b. f has only a title.
  fx.make_many({
      {root / "rock" / "a.mp3", {FixtureFormat::mp3, TagStyle::id3v23, {.title = "A", .artist = "Groupe", .genre = "Rock"}}},
      {root / "rock" / "b.flac", {FixtureFormat::flac, TagStyle::native, {.title = "B", .artist = "Groupe", .genre = "Rock"}}},
      {root / "jazz" / "c.m4a", {FixtureFormat::m4a, TagStyle::native, {.title = "C", .genre = "Jazz"}}},
      {root / "jazz" / "d.opus", {FixtureFormat::opus, TagStyle::native, {.title = "D", .genre = "Jazz"}}},
      {root / "e.wv", {FixtureFormat::wv, TagStyle::native, {.title = "E", .artist = "Groupe"}}},
      {root / "f.wav", {FixtureFormat::wav, TagStyle::riff_info, {.title = "F"}}},
  });
  // A track's extension on a "._" name, then an image: neither may raise fileCount above 6 or show
  // up in unreadCount.
  test::write_file(root / "._e.wv", std::string(300, 'x'));
  test::write_file(root / "cover.jpg", fx.jpeg_bytes());

  test::StdioProcess process({{"XDG_DATA_HOME", home.path().string()}});
  const Json answer = process.request(1, "scan_local_library", {{"root", root.string()}});
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  const Json& result = answer["ok"];
  // The answer holds the resolved path, so the comparison still works when the temporary folder is
  // reached through a symbolic link.
  EXPECT_EQ(result["root"], fs::canonical(root).string());
  EXPECT_EQ(result["fileCount"], 6);
  EXPECT_EQ(result["unreadCount"], 0);
  EXPECT_EQ(result["unknownCount"], 1);  // f.wav: no genre, no artist
  EXPECT_EQ(result["lookedUpCount"], 0);
  // 5 placed tracks of 6 make 83.33 percent, given as 83.
  EXPECT_EQ(result["sortedPercent"], 83);
  ASSERT_EQ(result["groups"].size(), 3u);
  // The artist's untagged track joins its other tracks in "Rock".
  EXPECT_EQ(result["groups"][0]["genre"], "Rock");
  EXPECT_EQ(result["groups"][0]["tracks"].size(), 3u);
  EXPECT_EQ(result["groups"][1]["genre"], "Jazz");
  EXPECT_EQ(result["groups"][2]["genre"], "Sans genre");
  const Json& first = result["groups"][0]["tracks"][0];
  // contains is also true for a key that holds null, so this asks for the full set of keys, not
  // for a value in each.
  for (const char* key : {"path", "fileName", "title", "artist", "album", "year", "genre", "folder", "durationSecs",
                          "bpm", "musicalKey", "bitrateKbps"})
    EXPECT_TRUE(first.contains(key)) << key;

  std::vector<std::string> sequence;
  for (const Json& e : process.events) {
    ASSERT_EQ(e["event"], "local-scan-progress");
    const Json& p = e["payload"];
    sequence.push_back(p["phase"].get<std::string>() + " " + std::to_string(p["done"].get<int>()) + "/" +
                       std::to_string(p["total"].get<int>()) + " " + p["label"].get<std::string>());
  }
  // The whole list is compared, so an extra, missing or reordered event fails. The total goes from
  // 0 to 6 once the listing is done, and the tag reading reports 1, 4 and 6 but not 2, 3 or 5.
  EXPECT_EQ(sequence, (std::vector<std::string>{
                          "list 0/0 Parcours du dossier — on repère les titres audio…",
                          "list 0/6 6 titres valides — lecture des tags…",
                          "tags 1/6 Lecture des tags — 1 / 6",
                          "tags 4/6 Lecture des tags — 4 / 6",
                          "tags 6/6 Lecture des tags — 6 / 6",
                          "classify 6/6 Classement local des genres (mots-clés + Spotify)…",
                          "group 6/6 Construction du plan par dossiers / genres…",
                      }));

  // A refused folder answers the guard's text and sends nothing.
  process.events.clear();
  // The path exists but is a file, so the refusal is about its kind. The events were cleared just
  // before because the list still held the seven from the first scan.
  const Json refused = process.request(2, "scan_local_library", {{"root", (root / "e.wv").string()}});
  EXPECT_EQ(refused["err"], "Ce chemin n'est pas un dossier.");
  EXPECT_TRUE(process.events.empty());
}

}  // namespace
}  // namespace tg
