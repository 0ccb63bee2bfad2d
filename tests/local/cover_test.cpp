// Cover pictures: the data URL of the first embedded picture, only for acceptable audio files
// inside a granted folder, and null for every refusal.

#include <gtest/gtest.h>

#include "local/cover.hpp"
#include "support/audio_fixtures.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

using test::AudioFixtures;
using test::FixtureFormat;
using test::TagStyle;

// One row of the URL table. `why` becomes the test's name suffix, so it must be unique and use
// only letters, digits and underscores. An empty `url` means the picture is refused.
struct UrlCase {
  const char* why;
  PictureType declared;
  // A `std::string` rather than a C string, because some pictures contain zero bytes and need an
  // explicit length.
  std::string data;
  std::optional<std::string> url;
};

class CoverDataUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(CoverDataUrl, NamesTheTypeAndEncodesTheBytes) {
  const auto& c = GetParam();
  EXPECT_EQ(cover_data_url({c.declared, c.data}), c.url);
}

// The length 12 (tag 4, size 4, "WEBP" 4) is required: without it the string would end at the
// first zero byte, after five characters.
const std::string webp = std::string("RIFF\x04\0\0\0WEBP", 12);

// A declared type names the URL, even over bytes of another format, but does not excuse
// unrecognised bytes: "hello world" declared as JPEG is refused. Without a usable type the leading
// bytes decide, except that an undeclared TIFF stays null. Three bytes are too few although they
// are a JPEG start; four give "/9j/4A==", one full base64 group plus one padded byte. The last row
// is 3 + 8388606 = 8388609 bytes, one above 8 MiB.
INSTANTIATE_TEST_SUITE_P(
    Pictures, CoverDataUrl,
    ::testing::Values(
        UrlCase{"declared_jpeg", PictureType::jpeg, "\xFF\xD8\xFF\xE0", "data:image/jpeg;base64,/9j/4A=="},
        UrlCase{"declared_type_wins_over_bytes", PictureType::png, "\xFF\xD8\xFF\xE0\x01",
                "data:image/png;base64,/9j/4AE="},
        UrlCase{"declared_tiff", PictureType::tiff, std::string("II*\0", 4), "data:image/tiff;base64,SUkqAA=="},
        UrlCase{"other_type_sniffs_webp", PictureType::other, webp, "data:image/webp;base64,UklGRgQAAABXRUJQ"},
        UrlCase{"undeclared_sniffs_png", PictureType::none, "\x89PNG\r\n\x1A\n", "data:image/png;base64,iVBORw0KGgo="},
        UrlCase{"undeclared_sniffs_gif", PictureType::none, "GIF89a", "data:image/gif;base64,R0lGODlh"},
        UrlCase{"undeclared_sniffs_bmp", PictureType::none, std::string("BM\0\0", 4), "data:image/bmp;base64,Qk0AAA=="},
        UrlCase{"undeclared_tiff_not_shown", PictureType::none, std::string("MM\0*", 4), std::nullopt},
        UrlCase{"three_bytes", PictureType::jpeg, "\xFF\xD8\xFF", std::nullopt},
        UrlCase{"not_an_image", PictureType::jpeg, "hello world", std::nullopt},
        UrlCase{"above_8_mib", PictureType::jpeg, "\xFF\xD8\xFF" + std::string(8388606, 'x'), std::nullopt}),
    [](const auto& info) { return std::string(info.param.why); });

// The accepted side of the size limit; the table's last row is the refused side, one byte longer.
TEST(CoverDataUrl, EightMebibytesExactlyIsEncoded) {
  const std::string big = "\xFF\xD8\xFF" + std::string(8388605, 'x');
  auto url = cover_data_url({PictureType::jpeg, big});
  ASSERT_TRUE(url);
  // Padded base64 turns each started group of three bytes into four characters: (8388608 + 2) / 3
  // = 2796203 groups, so 11184812 characters after the prefix.
  EXPECT_EQ(url->size(), std::string("data:image/jpeg;base64,").size() + 4 * ((big.size() + 2) / 3));
}

// A refusal is expected as a successful call whose value is null, so callers compare with `Json()`
// and not with an error text.
Json cover_of(test::TestApp& t, const std::filesystem::path& file) {
  return test::ok_value(t.call("load_track_cover", {{"path", file.string()}}));
}

TEST(LoadTrackCover, OnlyInsideAGrantedFolder) {
  test::TestApp t;
  test::TempDir dir;
  auto& fx = AudioFixtures::shared();
  const auto music = dir.path() / "Music";
  const auto song = fx.make(music / "a" / "song.mp3", {FixtureFormat::mp3, TagStyle::id3v24, {}, {fx.jpeg_picture()}});
  const std::string expected = *cover_data_url({PictureType::jpeg, fx.jpeg_bytes()});
  // "/9j/" is base64 for FF D8 FF, which proves the expected value is a real JPEG URL before
  // anything is compared with it.
  ASSERT_TRUE(expected.starts_with("data:image/jpeg;base64,/9j/"));

  EXPECT_EQ(cover_of(t, song), Json()) << "nothing granted yet";
  // Only a folder can be granted; naming the song itself is an error, unlike a refused cover.
  EXPECT_EQ(test::err_text(t.call("ensure_library_access", {{"root", song.string()}})),
            "Ce chemin n'est pas un dossier.");
  EXPECT_EQ(test::ok_value(t.call("ensure_library_access", {{"root", music.string()}})), Json());
  // The song lies in the subfolder "a", so this also shows that a grant reaches below the folder
  // itself.
  EXPECT_EQ(cover_of(t, song), expected);

  // Same recipe as the first song, so only the location can explain the null.
  const auto outside = fx.make(dir.path() / "Other" / "song.mp3",
                               {FixtureFormat::mp3, TagStyle::id3v24, {}, {fx.jpeg_picture()}});
  EXPECT_EQ(cover_of(t, outside), Json());
}

TEST(LoadTrackCover, EachFormatsPicturesAndRefusals) {
  test::TestApp t;
  test::TempDir dir;
  auto& fx = AudioFixtures::shared();
  const auto music = dir.path() / "Music";
  std::filesystem::create_directories(music);
  // Must succeed first: without the grant the null rows below would pass for the wrong reason.
  ASSERT_TRUE(t.call("ensure_library_access", {{"root", music.string()}}).ok);
  const std::string jpeg_url = *cover_data_url({PictureType::jpeg, fx.jpeg_bytes()});
  const std::string png_url = *cover_data_url({PictureType::png, fx.png_bytes()});

  struct Case {
    const char* name;
    test::FixtureRecipe recipe;
    Json expected;
  };
  // The first embedded picture wins whatever its role: in "back_cover_first.mp3" the PNG of type 4
  // precedes the JPEG front cover of type 3, and the PNG is expected. A picture whose bytes are
  // plain text yields null despite its image/jpeg label.
  const Case cases[] = {
      {"flac_front.flac", {FixtureFormat::flac, TagStyle::native, {}, {fx.jpeg_picture()}}, jpeg_url},
      {"opus_front.opus", {FixtureFormat::opus, TagStyle::native, {}, {fx.png_picture()}}, png_url},
      {"m4a_covr.m4a", {FixtureFormat::m4a, TagStyle::native, {}, {fx.jpeg_picture()}}, jpeg_url},
      {"wavpack_binary_item.wv", {FixtureFormat::wv, TagStyle::native, {}, {fx.jpeg_picture()}}, jpeg_url},
      {"back_cover_first.mp3",
       {FixtureFormat::mp3, TagStyle::id3v24, {}, {fx.png_picture(4), fx.jpeg_picture(3)}},
       png_url},
      {"no_picture.mp3", {FixtureFormat::mp3, TagStyle::id3v24, {.title = "T"}, {}}, Json()},
      {"no_tag.mp3", {FixtureFormat::mp3, TagStyle::none, {}, {}}, Json()},
      {"unknown_picture.mp3", {FixtureFormat::mp3, TagStyle::id3v24, {}, {{"not a picture", "image/jpeg", 3}}}, Json()},
  };
  for (const auto& c : cases) {
    const auto file = fx.make(music / c.name, c.recipe);
    EXPECT_EQ(cover_of(t, file), c.expected) << c.name;
  }

  // Refused by the file check although the folder is granted.
  test::copy_fixture(music / "flac_front.flac", music / "renamed.wma");
  test::write_file(music / "tiny.mp3", "\xFF\xFB\x90\x64" + std::string(200, '\0'));
  // The same bytes gave a cover as "flac_front.flac", so the new extension alone causes the
  // refusal. The copy needs the file made in the loop above.
  EXPECT_EQ(cover_of(t, music / "renamed.wma"), Json());
  EXPECT_EQ(cover_of(t, music / "tiny.mp3"), Json());
  EXPECT_EQ(cover_of(t, music / "missing.mp3"), Json());
}

}  // namespace
}  // namespace tg
