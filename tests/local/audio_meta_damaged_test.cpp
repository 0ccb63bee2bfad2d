// Damaged audio files of every format (truncated, bytes changed, sizes made tiny or too large)
// through the reader, the folder scan and the cover command: each is read as far as it can be or
// is unreadable, and none ends the process.

#include <gtest/gtest.h>

#include "local/audio_meta.hpp"
#include "support/damaged_audio.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

namespace fs = std::filesystem;
using test::AudioFixtures;
using test::FixtureFormat;

/// Writes every damaged copy of a fully tagged file of `format` into `folder`, and reads each
/// with and without pictures (a crash ends the test binary here, under the sanitizers).
std::vector<fs::path> write_and_read(FixtureFormat format, const fs::path& folder) {
  auto& fx = AudioFixtures::shared();
  const std::string ext = test::extension_of(format);
  const auto good = fx.make(folder / ("good." + ext), test::fully_tagged(format, fx));
  std::vector<fs::path> files;
  for (const auto& damaged : test::damaged_copies(format, test::read_file(good))) {
    // The name gives the title when the content cannot.
    const fs::path file = folder / ("Damaged " + damaged.name + "." + ext);
    test::write_file(file, damaged.bytes);
    files.push_back(file);
    const auto with_properties = read_audio_metadata(file, {.properties = true, .pictures = false});
    const auto with_pictures = read_audio_metadata(file, {.properties = false, .pictures = true});
    if (with_properties && with_pictures) {
      EXPECT_EQ(with_pictures->type, with_properties->type) << file.filename();
    }
  }
  fs::remove(good);
  return files;
}

class DamagedAudio : public ::testing::TestWithParam<FixtureFormat> {};

TEST_P(DamagedAudio, TheReaderTheScanAndTheCoverCommandSurviveEveryCopy) {
  test::TempDir dir;
  const fs::path music = dir.path() / "Music";
  const auto files = write_and_read(GetParam(), music);
  ASSERT_GE(files.size(), 18u);

  test::TestApp t;
  const Reply scanned = t.call("scan_local_library", {{"root", music.string()}});
  ASSERT_TRUE(scanned.ok) << scanned.json;
  const Json result = test::ok_value(scanned);
  EXPECT_LE(result["fileCount"].get<std::size_t>(), files.size());
  for (const auto& group : result["groups"])
    for (const auto& track : group["tracks"])
      EXPECT_TRUE(track["title"].is_string()) << track["fileName"] << ": the title falls back on the name";

  for (const auto& file : files) {
    const Json cover = test::ok_value(t.call("load_track_cover", {{"path", file.string()}}));
    EXPECT_TRUE(cover.is_null() || cover.get<std::string>().starts_with("data:image/")) << file.filename();
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, DamagedAudio, ::testing::ValuesIn(test::all_fixture_formats),
                         [](const auto& info) { return test::extension_of(info.param); });

// The two files of the report: a FLAC cut as an interrupted download leaves it, and an M4A
// ending in an atom shorter than its own header.
TEST(DamagedAudio, ACutFlacAndAnM4aWithAShortLastAtomAreNamedByTheirFiles) {
  auto& fx = AudioFixtures::shared();
  test::TempDir dir;
  const fs::path music = dir.path() / "Music";
  const auto flac = fx.make(dir.path() / "good.flac", test::fully_tagged(FixtureFormat::flac, fx));
  const auto m4a = fx.make(dir.path() / "good.m4a", test::fully_tagged(FixtureFormat::m4a, fx));
  test::write_file(music / "Cut Artist - Cut Song.flac", test::read_file(flac).substr(0, 300));
  test::write_file(music / "Short Atom.m4a", test::read_file(m4a) + std::string("\0\0\0\x05" "free\0", 9));

  EXPECT_FALSE(read_audio_metadata(music / "Cut Artist - Cut Song.flac", {.properties = true, .pictures = true}));

  test::TestApp t;
  const Json result = test::ok_value(t.call("scan_local_library", {{"root", music.string()}}));
  EXPECT_EQ(result["fileCount"], 2);
  std::map<std::string, Json> by_name;
  for (const auto& group : result["groups"])
    for (const auto& track : group["tracks"]) by_name[track["fileName"].get<std::string>()] = track;
  ASSERT_EQ(by_name.size(), 2u);
  EXPECT_EQ(by_name["Cut Artist - Cut Song.flac"]["title"], "Cut Song");
  EXPECT_EQ(by_name["Cut Artist - Cut Song.flac"]["artist"], "Cut Artist");
  EXPECT_EQ(test::ok_value(t.call("load_track_cover", {{"path", (music / "Cut Artist - Cut Song.flac").string()}})),
            Json());
  const Json& atom = by_name["Short Atom.m4a"];
  EXPECT_TRUE(atom["title"] == "Damaged Song" || atom["title"] == "Short Atom") << atom;
}

}  // namespace
}  // namespace tg
