// The audio-metadata reader on real files of every format: type from content, each family's own
// items, the primary tag, properties, pictures, and files it must refuse.

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "local/audio_meta.hpp"
#include "security/path_guard.hpp"
#include "support/audio_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace tg {
namespace {

namespace fs = std::filesystem;
using test::AudioFixtures;
using test::FixtureFormat;
using test::FixtureRecipe;
using test::TagStyle;

// One row of the signature table: the first bytes of a file and the type they must give, where no
// value means not recognised. `why` becomes part of the test's name, so it may hold letters,
// digits and underscores only.
struct DetectCase {
  const char* why;
  std::string head;
  std::optional<AudioType> type;
};

// Puts `text` at `offset`, filling any gap with zero bytes: with_at("OggS", 29, "vorbis") is 35
// bytes long, with 25 zeros in between. A literal passed as `base` ends at its first zero byte, so
// "RIFF\x24\0\0\0" arrives as five bytes and the filling restores the other three.
std::string with_at(std::string base, std::size_t offset, std::string_view text) {
  if (base.size() < offset + text.size()) base.resize(offset + text.size(), '\0');
  base.replace(offset, text.size(), text);
  return base;
}

class DetectAudioType : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectAudioType, FollowsTheSignatureTable) {
  EXPECT_EQ(detect_audio_type(GetParam().head), GetParam().type);
}

// A frame needs 0xFF and then a byte with its top three bits set: 0xE0 is the lowest that passes,
// and 0xD8 fails. In an Ogg file the page header takes 27 bytes and its one-entry segment table
// one more, so the codec's packet starts at 28; Vorbis puts a type byte first, which moves its
// name to 29. The short row ends inside that name and must give nothing.
INSTANTIATE_TEST_SUITE_P(
    Heads, DetectAudioType,
    ::testing::Values(
        DetectCase{"mpeg_frame", "\xFF\xFB\x90\x64", AudioType::mpeg},
        DetectCase{"adts_frame", "\xFF\xF1\x50\x80", AudioType::aac},
        DetectCase{"mpeg_any_byte_from_E0", "\xFF\xE0", AudioType::mpeg},
        DetectCase{"ff_then_low_byte", "\xFF\xD8\xFF\xE0", std::nullopt},
        DetectCase{"flac", "fLaC\0\0\0\x22", AudioType::flac},
        DetectCase{"ape", "MAC \x96\x0F", AudioType::ape},
        DetectCase{"wavpack", "wvpk", AudioType::wavpack},
        DetectCase{"musepack_sv8", "MPCK", AudioType::mpc},
        DetectCase{"musepack_sv7", "MP+\x07", AudioType::mpc},
        DetectCase{"ogg_vorbis", with_at("OggS", 29, "vorbis") + std::string(10, '\0'), AudioType::vorbis},
        DetectCase{"ogg_opus", with_at("OggS", 28, "OpusHead"), AudioType::opus},
        DetectCase{"ogg_speex", with_at("OggS", 28, "Speex   "), AudioType::speex},
        DetectCase{"ogg_too_short", with_at("OggS", 29, "vorb"), std::nullopt},
        DetectCase{"ogg_other_codec", with_at("OggS", 28, "\x80theora\0"), std::nullopt},
        DetectCase{"wav", with_at("RIFF\x24\0\0\0", 8, "WAVE"), AudioType::wav},
        DetectCase{"riff_not_wave", with_at("RIFF\x24\0\0\0", 8, "AVI "), std::nullopt},
        DetectCase{"aiff", with_at("FORM\0\0\0\0", 8, "AIFF"), AudioType::aiff},
        DetectCase{"aifc", with_at("FORM\0\0\0\0", 8, "AIFC"), AudioType::aiff},
        DetectCase{"mp4", with_at("\0\0\0\x1C", 4, "ftypM4A "), AudioType::mp4},
        DetectCase{"id3_tag_shows_nothing", "ID3\x04\0\0\0\0\0\0", std::nullopt},
        DetectCase{"text", "hello world", std::nullopt},
        DetectCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.why); });

// ---------------------------------------------------------------- every format, fully tagged

struct FormatCase {
  const char* why;
  FixtureFormat format;
  TagStyle style;
  AudioType type;
  // The family the chosen tag must have, which is not fixed by the format: WAV appears once with
  // RIFF INFO and once with an ID3 chunk.
  TagFamily family;
  // Expected item texts in TagItem order; none means the item is absent.
  std::array<std::optional<std::string>, tag_item_count> items;
  PictureType picture;  // declared type of the one picture; none also when the format has none
  // Kept apart from `picture` because a picture can be there without declaring a type, as in the
  // APE rows; `PictureType::none` alone could not tell that from no picture.
  bool has_picture;
};

// The values are chosen to show changes on the way: an accent for the text encoding, a slash and a
// semicolon in the genre to show it stays one text, and no year, so that a year read back can only
// come from the date.
const test::FixtureTags full_tags{.title = "Titre é",
                                  .artist = "Artiste",
                                  .album_artist = "Album Artiste",
                                  .album = "Album",
                                  .date = "2019-05-04",
                                  .year = std::nullopt,
                                  .genre = "Rock/Pop; Indie",
                                  .bpm = "128",
                                  .key = "Am",
                                  .raw = {}};

using Items = std::array<std::optional<std::string>, tag_item_count>;
const std::nullopt_t none = std::nullopt;

// title, artist, album artist, album, recording date, year, genre, initial key, BPM (decimal)
const Items id3v2_items{"Titre é", "Artiste", "Album Artiste", "Album", "2019-05-04", none, "Rock/Pop; Indie", "Am", none};
// The Vorbis list is the only one of the five that expects the tempo, because there it is a plain
// text item.
const Items vorbis_items{"Titre é", "Artiste", "Album Artiste", "Album", "2019-05-04", none, "Rock/Pop; Indie", "Am", "128"};
const Items mp4_items{"Titre é", "Artiste", "Album Artiste", "Album", "2019-05-04", none, "Rock/Pop; Indie", "Am", none};
// APE keeps its date under the year, so the full "2019-05-04" comes back as the year and the
// recording date is absent. The key and the tempo are not expected from it either.
const Items ape_items{"Titre é", "Artiste", "Album Artiste", "Album", none, "2019-05-04", "Rock/Pop; Indie", none, none};
// RIFF INFO gives no album artist, key or tempo; the other items come back as they do from ID3v2.
const Items info_items{"Titre é", "Artiste", none, "Album", "2019-05-04", none, "Rock/Pop; Indie", none, none};

class EveryFormat : public ::testing::TestWithParam<FormatCase> {};

// Writes one file with the full tags and a JPEG picture, then checks the four parts of the reading
// in turn: the type, the chosen tag's items, the properties and the picture.
TEST_P(EveryFormat, ReadsItsOwnTagPropertiesAndPicture) {
  const auto& c = GetParam();
  test::TempDir dir;
  auto& fx = AudioFixtures::shared();
  const auto file = fx.make(dir / ("song." + test::extension_of(c.format)),
                            FixtureRecipe{c.format, c.style, full_tags, {fx.jpeg_picture()}});

  auto meta = read_audio_metadata(file, {.properties = true, .pictures = true});
  ASSERT_TRUE(meta) << meta.error();
  EXPECT_EQ(meta->type, c.type);
  const AudioTag* tag = meta->chosen_tag();
  // The chosen tag is a null pointer when the file has none, so this has to stop the test before
  // the lines below use it.
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->family, c.family);
  // These names run parallel to the item order of the expected arrays and serve for messages
  // alone. An item added to TagItem needs a name here in the same place, or the loop reads past
  // the end of this list.
  static constexpr const char* item_names[] = {"title", "artist", "album artist", "album", "date",
                                               "year", "genre", "key", "bpm"};
  for (std::size_t i = 0; i < tag_item_count; ++i) EXPECT_EQ(tag->items[i], c.items[i]) << item_names[i];

  ASSERT_TRUE(meta->properties);
  // One second of audio; lossy encoders add a few frames of padding.
  EXPECT_GE(meta->properties->duration_ms, 950u);
  EXPECT_LE(meta->properties->duration_ms, 1200u);
  EXPECT_TRUE(meta->properties->audio_bitrate_kbps || meta->properties->overall_bitrate_kbps);
  EXPECT_TRUE(meta->properties->overall_bitrate_kbps);

  if (c.has_picture) {
    ASSERT_EQ(tag->pictures.size(), 1u);
    EXPECT_EQ(tag->pictures[0].declared, c.picture);
    // Compares the bytes themselves, so a picture that was cut short or converted on the way would
    // fail.
    EXPECT_EQ(tag->pictures[0].data, fx.jpeg_bytes());
  } else {
    EXPECT_TRUE(tag->pictures.empty());
  }
}

// The format alone does not decide the expected items: rows that share a tag family share a list.
// MP3, AAC, AIFF and the second WAV row all use the ID3v2 one, and the three APE-tagged formats
// use the APE one.
INSTANTIATE_TEST_SUITE_P(
    Formats, EveryFormat,
    ::testing::Values(
        FormatCase{"mp3_id3v24", FixtureFormat::mp3, TagStyle::id3v24, AudioType::mpeg, TagFamily::id3v2,
                   id3v2_items, PictureType::jpeg, true},
        FormatCase{"aac_adts_id3v24", FixtureFormat::aac, TagStyle::id3v24, AudioType::aac, TagFamily::id3v2,
                   id3v2_items, PictureType::jpeg, true},
        FormatCase{"flac", FixtureFormat::flac, TagStyle::native, AudioType::flac, TagFamily::vorbis_comment,
                   vorbis_items, PictureType::jpeg, true},
        FormatCase{"ogg_vorbis", FixtureFormat::ogg, TagStyle::native, AudioType::vorbis,
                   TagFamily::vorbis_comment, vorbis_items, PictureType::jpeg, true},
        FormatCase{"opus", FixtureFormat::opus, TagStyle::native, AudioType::opus, TagFamily::vorbis_comment,
                   vorbis_items, PictureType::jpeg, true},
        FormatCase{"m4a", FixtureFormat::m4a, TagStyle::native, AudioType::mp4, TagFamily::mp4_ilst, mp4_items,
                   PictureType::jpeg, true},
        FormatCase{"wav_riff_info", FixtureFormat::wav, TagStyle::riff_info, AudioType::wav, TagFamily::riff_info,
                   info_items, PictureType::none, false},
        FormatCase{"wav_id3_chunk", FixtureFormat::wav, TagStyle::id3v24, AudioType::wav, TagFamily::id3v2,
                   id3v2_items, PictureType::jpeg, true},
        FormatCase{"aiff_id3_chunk", FixtureFormat::aiff, TagStyle::id3v24, AudioType::aiff, TagFamily::id3v2,
                   id3v2_items, PictureType::jpeg, true},
        FormatCase{"wavpack_ape", FixtureFormat::wv, TagStyle::native, AudioType::wavpack, TagFamily::ape,
                   ape_items, PictureType::none, true},
        FormatCase{"monkeys_audio_ape", FixtureFormat::ape, TagStyle::native, AudioType::ape, TagFamily::ape,
                   ape_items, PictureType::none, true},
        FormatCase{"musepack_ape", FixtureFormat::mpc, TagStyle::native, AudioType::mpc, TagFamily::ape,
                   ape_items, PictureType::none, true}),
    [](const auto& info) { return std::string(info.param.why); });

// ---------------------------------------------------------------- which tag, which item

AudioMetadata read_made(const test::TempDir& dir, const std::string& name, const FixtureRecipe& recipe,
                        AudioReadOptions options = {.properties = true, .pictures = true}) {
  // Makes the file and reads it in one step. ADD_FAILURE does not leave the function, so an
  // unreadable file is recorded under its name and the caller goes on with empty metadata, which
  // has no tag to choose.
  const auto file = AudioFixtures::shared().make(dir / name, recipe);
  auto meta = read_audio_metadata(file, options);
  if (!meta) ADD_FAILURE() << name << ": " << meta.error();
  return meta ? std::move(*meta) : AudioMetadata{};
}

TEST(AudioMetaTags, ChoosesThePrimaryTagElseTheFirstFound) {
  test::TempDir dir;
  const test::FixtureTags tags{.title = "T", .artist = "A", .album = "L", .year = "1999", .genre = "Jazz"};

  auto v1_only = read_made(dir, "v1.mp3", {FixtureFormat::mp3, TagStyle::id3v1, tags, {}});
  // This file has no tag of the MP3 format's primary family, so the choice falls back on the first
  // tag found, here ID3v1.
  ASSERT_NE(v1_only.chosen_tag(), nullptr);
  EXPECT_EQ(v1_only.chosen_tag()->family, TagFamily::id3v1);
  EXPECT_EQ(v1_only.chosen_tag()->item(TagItem::track_title), "T");
  EXPECT_EQ(v1_only.chosen_tag()->item(TagItem::year), "1999");
  EXPECT_EQ(v1_only.chosen_tag()->item(TagItem::genre), "Jazz");  // from the ID3v1 genre list
  // ID3v1 has no field for the album artist, so the item must be absent and not an empty text.
  EXPECT_EQ(v1_only.chosen_tag()->item(TagItem::album_artist), std::nullopt);

  test::FixtureTags v2_tags = tags;
  v2_tags.title = "from v2";
  auto both = read_made(dir, "both.mp3", {FixtureFormat::mp3, TagStyle::id3v1_and_id3v24, v2_tags, {}});
  // Both tags are kept in the result; choosing one does not drop the other. The ID3v2 tag is the
  // primary one for an MP3 file.
  ASSERT_EQ(both.tags.size(), 2u);
  EXPECT_EQ(both.chosen_tag()->family, TagFamily::id3v2);

  // A file without tags is still readable: the chosen tag is null while the properties are filled
  // in.
  auto untagged = read_made(dir, "bare.mp3", {FixtureFormat::mp3, TagStyle::none, {}, {}});
  EXPECT_EQ(untagged.chosen_tag(), nullptr);
  ASSERT_TRUE(untagged.properties);
  EXPECT_GT(untagged.properties->duration_ms, 900u);
}

TEST(AudioMetaTags, ReadsEachFamilysOwnKeysOnly) {
  test::TempDir dir;
  // TBPM and MP4 tmpo are integer tempo fields, not the decimal BPM item.
  auto mp3 = read_made(dir, "bpm.mp3", {FixtureFormat::mp3, TagStyle::id3v24, {.bpm = "128"}, {}});
  EXPECT_EQ(mp3.chosen_tag()->item(TagItem::bpm_decimal), std::nullopt);
  auto m4a = read_made(dir, "bpm.m4a",
                       {FixtureFormat::m4a, TagStyle::native,
                        {.bpm = "128", .raw = {{"----:com.apple.iTunes:BPM", "126"}}}, {}});
  // The two tempo values differ on purpose: 128 sits in the integer field and 126 in the free-form
  // item, so the result shows which of them was read.
  EXPECT_EQ(m4a.chosen_tag()->item(TagItem::bpm_decimal), "126");

  // Vorbis YEAR is its own item beside DATE; blank items stay present.
  auto ogg = read_made(dir, "year.ogg",
                       {FixtureFormat::ogg, TagStyle::native,
                        {.artist = " ", .album_artist = "AA", .raw = {{"YEAR", "1987"}}}, {}});
  // The year does not stand in for the missing date: the recording date stays absent, although a
  // year was found.
  EXPECT_EQ(ogg.chosen_tag()->item(TagItem::year), "1987");
  EXPECT_EQ(ogg.chosen_tag()->item(TagItem::recording_date), std::nullopt);
  // The single space comes back untouched. The reader does not trim or drop blank items, so that
  // decision is left to whoever uses them.
  EXPECT_EQ(ogg.chosen_tag()->item(TagItem::track_artist), " ");
  EXPECT_EQ(ogg.chosen_tag()->item(TagItem::album_artist), "AA");

  // A TCON that is an ID3v1 genre number names that genre; ID3v2.3 TYER is read as the date.
  auto numbered = read_made(dir, "tcon.mp3", {FixtureFormat::mp3, TagStyle::id3v23, {.year = "2001", .genre = "17"}, {}});
  EXPECT_EQ(numbered.chosen_tag()->item(TagItem::genre), "Rock");
  // Compares the first four characters alone, so the test does not depend on what may follow the
  // year. With `value_or`, a missing date is a plain mismatch and not an access to an empty
  // optional.
  EXPECT_EQ(numbered.chosen_tag()->item(TagItem::recording_date).value_or("").substr(0, 4), "2001");
}

TEST(AudioMetaTags, SkipsPropertiesAndPicturesWhenNotAsked) {
  test::TempDir dir;
  auto& fx = AudioFixtures::shared();
  // The file does contain a picture and a stream, so their absence from the result shows that they
  // were skipped and not that there was nothing to find.
  auto meta = read_made(dir, "lean.flac", {FixtureFormat::flac, TagStyle::native, {.title = "T"}, {fx.png_picture()}},
                        {.properties = false, .pictures = false});
  EXPECT_FALSE(meta.properties);
  ASSERT_NE(meta.chosen_tag(), nullptr);
  EXPECT_TRUE(meta.chosen_tag()->pictures.empty());
}

// ---------------------------------------------------------------- pictures

TEST(AudioMetaPictures, KeepTheTagsOrderAndDeclaredTypes) {
  test::TempDir dir;
  auto& fx = AudioFixtures::shared();
  // The numbers are the standard picture types: 4 is a back cover and 3 a front cover. With the
  // back cover first, a reader that moved the front cover ahead would fail. One is a PNG and the
  // other a JPEG, so the declared types tell them apart as well.
  const std::vector<test::FixturePicture> back_then_front{fx.png_picture(4), fx.jpeg_picture(3)};
  for (auto format : {FixtureFormat::mp3, FixtureFormat::flac, FixtureFormat::opus, FixtureFormat::m4a}) {
    SCOPED_TRACE(test::extension_of(format));
    // The tags are empty apart from the pictures, so this also shows that pictures are read from a
    // tag without a single text item.
    auto meta = read_made(dir, "two." + test::extension_of(format), {format, TagStyle::native, {}, back_then_front});
    ASSERT_NE(meta.chosen_tag(), nullptr);
    const auto& pictures = meta.chosen_tag()->pictures;
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].declared, PictureType::png);
    EXPECT_EQ(pictures[0].data, fx.png_bytes());
    EXPECT_EQ(pictures[1].declared, PictureType::jpeg);
  }
  // A MIME text outside the known five is "other"; an empty one declares nothing.
  auto odd = read_made(dir, "odd.mp3",
                       {FixtureFormat::mp3, TagStyle::native, {},
                        {{"RIFF\x10\0\0\0WEBPVP8 xxxx", "image/webp", 3}, {fx.jpeg_bytes(), "", 3}}});
  // Two outcomes are kept apart here: a type that was declared but is not known, and no
  // declaration at all. The second picture holds real JPEG bytes, yet its type stays `none`, so
  // the declaration is not filled in from the content.
  ASSERT_EQ(odd.chosen_tag()->pictures.size(), 2u);
  EXPECT_EQ(odd.chosen_tag()->pictures[0].declared, PictureType::other);
  EXPECT_EQ(odd.chosen_tag()->pictures[1].declared, PictureType::none);
}

// ---------------------------------------------------------------- content, not extension

TEST(AudioMetaContent, TypeComesFromTheBytesNotTheName) {
  test::TempDir dir;
  auto& fx = AudioFixtures::shared();
  const auto flac = fx.make(dir / "real.flac", {FixtureFormat::flac, TagStyle::native, {.title = "Vrai FLAC"}, {}});
  // The same bytes under an .mp3 name: a reader that went by the extension would look for MPEG
  // frames and miss the Vorbis comment holding the title.
  test::copy_fixture(flac, dir / "named.mp3");
  // Called without options, the reader still gives the properties, which the duration check below
  // relies on.
  auto meta = read_audio_metadata(dir / "named.mp3");
  ASSERT_TRUE(meta) << meta.error();
  EXPECT_EQ(meta->type, AudioType::flac);
  EXPECT_EQ(meta->chosen_tag()->item(TagItem::track_title), "Vrai FLAC");
  EXPECT_GT(meta->properties->duration_ms, 900u);
}

// `junk` is the number of foreign bytes put before the stream, and `readable` tells whether the
// reader must still find it. The limit is 1024 bytes: that many pass and 1025 do not.
struct JunkCase {
  const char* why;
  FixtureFormat format;
  std::size_t junk;
  bool readable;
};

class AudioMetaJunk : public ::testing::TestWithParam<JunkCase> {};

TEST_P(AudioMetaJunk, ToleratesUpToOneKibibyteBeforeTheStream) {
  const auto& c = GetParam();
  test::TempDir dir;
  auto& fx = AudioFixtures::shared();
  const auto clean = fx.make(dir / ("clean." + test::extension_of(c.format)),
                             {c.format, TagStyle::native, {.title = "Derrière"}, {}});
  const auto junked = dir / ("junk." + test::extension_of(c.format));
  test::write_with_junk(clean, junked, c.junk);
  auto meta = read_audio_metadata(junked);
  // Both outcomes go through this one line: the message takes the error text only when there is no
  // value, and the rows that must be refused end right after it.
  ASSERT_EQ(meta.has_value(), c.readable) << (meta ? "read" : meta.error());
  if (!c.readable) return;
  ASSERT_NE(meta->chosen_tag(), nullptr);
  // Finding the stream is not enough: the tag and the duration must also be right, so everything
  // read later has to count from where the stream really begins and not from the start of the
  // file.
  EXPECT_EQ(meta->chosen_tag()->item(TagItem::track_title), "Derrière");
  EXPECT_GT(meta->properties->duration_ms, 900u);
}

// The accepted rows range from a few bytes to exactly the limit. The two refused rows are one byte
// past it and far past it, so the search must stop at the limit and not run on through the file.
INSTANTIATE_TEST_SUITE_P(
    Junk, AudioMetaJunk,
    ::testing::Values(JunkCase{"flac_300", FixtureFormat::flac, 300, true},
                      JunkCase{"ogg_300", FixtureFormat::ogg, 300, true},
                      JunkCase{"m4a_1024", FixtureFormat::m4a, 1024, true},
                      JunkCase{"wavpack_17", FixtureFormat::wv, 17, true},
                      JunkCase{"ogg_1025", FixtureFormat::ogg, 1025, false},
                      JunkCase{"flac_4000", FixtureFormat::flac, 4000, false}),
    [](const auto& info) { return std::string(info.param.why); });

TEST(AudioMetaContent, JunkAfterAnId3TagBeforeMpegFrames) {
  test::TempDir dir;
  auto& fx = AudioFixtures::shared();
  const auto bare = fx.base(FixtureFormat::mp3);
  // An ID3v2 tag, then junk, then the frames: the tag is still read.
  const auto tagged = fx.make(dir / "tagged.mp3", {FixtureFormat::mp3, TagStyle::id3v24, {.title = "Avec tag"}, {}});
  const std::string all = test::read_file(tagged);
  const std::string stream = test::read_file(bare);
  // Cuts the tag out by length: the tagged file is the tag followed by the bare stream, so what is
  // left after taking off the stream's size is the tag. This holds as long as the fixture puts the
  // tag in front of an unchanged stream.
  const std::string tag = all.substr(0, all.size() - stream.size());
  // The filler is plain letters without a 0xFF byte, so nothing in it can pass for the start of an
  // MPEG frame.
  test::write_file(dir / "junk.mp3", tag + std::string(500, 'x') + stream);
  auto meta = read_audio_metadata(dir / "junk.mp3");
  ASSERT_TRUE(meta) << meta.error();
  EXPECT_EQ(meta->type, AudioType::mpeg);
  EXPECT_EQ(meta->chosen_tag()->item(TagItem::track_title), "Avec tag");
}

// ---------------------------------------------------------------- what TagLib alone reads short

const AudioTag* tag_of_family(const AudioMetadata& meta, TagFamily family) {
  // Gives the first tag of the family, or null. The pointer leads into `meta.tags`, so it is valid
  // only while that metadata lives. The tests with an ID3v2 tag before a FLAC stream need it,
  // because they must look at that tag whichever one the reader chooses.
  for (const auto& tag : meta.tags)
    if (tag.family == family) return &tag;
  return nullptr;
}

using Frames = std::vector<std::pair<std::string, std::string>>;

// The three frames the empty ones are mixed into. Each carries a text, so one that is missing from
// the result shows where the reading stopped.
const Frames texts{{"TIT2", test::id3v2_text("Titre")}, {"TPE1", test::id3v2_text("Artiste")},
                   {"TALB", test::id3v2_text("Album")}};

// Works on its own copy, so `texts` stays as it is and calls can be nested. An index equal to the
// size appends. Inserting TENC at 0 and then TCOP at 2 gives TENC, TIT2, TCOP, TPE1, TALB, since
// the second index counts the frame already added.
Frames inserted(Frames frames, std::size_t index, std::pair<std::string, std::string> frame) {
  frames.insert(frames.begin() + static_cast<long>(index), std::move(frame));
  return frames;
}

struct EmptyFrameCase {
  const char* why;
  // The bytes of a complete tag, which the test writes directly before the untagged stream.
  std::string tag;
  FixtureFormat stream;
  std::array<std::optional<std::string>, 3> expected;  // title, artist, album
};

std::string unsynchronised(std::string tag) {
  // Byte 5 of an ID3v2 header holds the flags, after the three letters and two version bytes, and
  // its top bit says that the tag is unsynchronised. The tag must already have its header.
  tag[5] = static_cast<char>(tag[5] | 0x80);  // nothing to undo in plain texts: only the flag differs
  return tag;
}

class AudioMetaEmptyFrames : public ::testing::TestWithParam<EmptyFrameCase> {};

// A frame with no content must not end the reading of the tag: the texts after it have to be
// found, and the audio behind the tag must still be located correctly.
TEST_P(AudioMetaEmptyFrames, AreSteppedOverAndTheFramesAfterThemRead) {
  const auto& c = GetParam();
  test::TempDir dir;
  auto& fx = AudioFixtures::shared();
  const auto file = dir / ("song." + test::extension_of(c.stream));
  test::write_file(file, c.tag + test::read_file(fx.base(c.stream)));
  auto meta = read_audio_metadata(file);
  ASSERT_TRUE(meta) << meta.error();
  // Asks for the ID3v2 tag by family and not for the chosen one, since a FLAC stream has a tag
  // family of its own that may come first.
  const AudioTag* tag = tag_of_family(*meta, TagFamily::id3v2);
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->item(TagItem::track_title), c.expected[0]);
  EXPECT_EQ(tag->item(TagItem::track_artist), c.expected[1]);
  EXPECT_EQ(tag->item(TagItem::album_title), c.expected[2]);
  ASSERT_TRUE(meta->properties);
  EXPECT_GT(meta->properties->duration_ms, 900u) << "the stream after the tag stays where it was";
}

const std::array<std::optional<std::string>, 3> all_texts{"Titre", "Artiste", "Album"};

// The rows move the empty frame about: first, between, twice, last, and before a FLAC stream. In
// the last row the offset 40 is the size field of TPE1: ten bytes of tag header, ten for the empty
// TENC, ten for the header of TIT2, six for its text and four for the name TPE1. The new size is
// 0x1000, or 4096 bytes, more than the tag holds, so only the title before it is expected.
INSTANTIATE_TEST_SUITE_P(
    Tags, AudioMetaEmptyFrames,
    ::testing::Values(
        EmptyFrameCase{"v23_first", test::id3v2_tag_bytes(3, inserted(texts, 0, {"TENC", ""})), FixtureFormat::mp3,
                       all_texts},
        EmptyFrameCase{"v24_between", test::id3v2_tag_bytes(4, inserted(texts, 1, {"COMM", ""})), FixtureFormat::mp3,
                       all_texts},
        EmptyFrameCase{"v24_several",
                       test::id3v2_tag_bytes(4, inserted(inserted(texts, 0, {"TENC", ""}), 2, {"TCOP", ""})),
                       FixtureFormat::mp3, all_texts},
        EmptyFrameCase{"v23_unsynchronised", unsynchronised(test::id3v2_tag_bytes(3, inserted(texts, 0, {"TENC", ""}))),
                       FixtureFormat::mp3, all_texts},
        EmptyFrameCase{"v24_last", test::id3v2_tag_bytes(4, inserted(texts, 3, {"TENC", ""})), FixtureFormat::mp3,
                       all_texts},
        EmptyFrameCase{"before_flac", test::id3v2_tag_bytes(4, inserted(texts, 0, {"TENC", ""})), FixtureFormat::flac,
                       all_texts},
        // A frame longer than the tag still ends it, as in TagLib: what came before it is read.
        EmptyFrameCase{"then_cut_short",
                       test::id3v2_tag_bytes(3, {{"TENC", ""}, {"TIT2", test::id3v2_text("Titre")},
                                                 {"TPE1", std::string(1, '\0')}}).replace(40, 4, std::string("\0\0\x10\0", 4)),
                       FixtureFormat::mp3, {"Titre", std::nullopt, std::nullopt}}),
    [](const auto& info) { return std::string(info.param.why); });

// `change` turns the intact stream into the file to be read, and the two limits bound the duration
// that must come out. They are limits and not one value because the encoder pads the audio and the
// damage removes some of it.
struct WalkCase {
  const char* why;
  std::function<std::string(const std::string& stream)> change;
  std::uint64_t min_ms, max_ms;
};

class AudioMetaFrameWalk : public ::testing::TestWithParam<WalkCase> {};

// Six seconds (lame adds a few frames of padding), about 79 kb/s.
TEST_P(AudioMetaFrameWalk, CountsAVariableStreamWithoutAHeader) {
  const auto& c = GetParam();
  test::TempDir dir;
  // A variable bitrate means the first frame says nothing about the rest, and without a header no
  // total is stored, so the duration has to come from counting the frames.
  const std::string stream = test::read_file(AudioFixtures::shared().mpeg_stream(test::MpegStream::variable_bare));
  test::write_file(dir / "walk.mp3", c.change(stream));
  auto meta = read_audio_metadata(dir / "walk.mp3");
  ASSERT_TRUE(meta) << meta.error();
  ASSERT_TRUE(meta->properties);
  EXPECT_GE(meta->properties->duration_ms, c.min_ms);
  EXPECT_LE(meta->properties->duration_ms, c.max_ms);
  ASSERT_TRUE(meta->properties->audio_bitrate_kbps);
  // The range surrounds the mean of about 79 kb/s and also holds for the shortened streams,
  // because bytes and duration shrink together. A rate taken from the whole file over too short a
  // duration would leave it.
  EXPECT_GE(*meta->properties->audio_bitrate_kbps, 60u);
  EXPECT_LE(*meta->properties->audio_bitrate_kbps, 100u);
}

// An ID3v1 tag is 128 bytes, here "TAG" and 125 letters, and must not count as audio. The damaged
// row overwrites 1500 bytes in place; at 79 kb/s that is about 0.15 s, so about 5850 ms are left,
// above its lower limit of 5800. Half of the file need not be half of the time in a variable
// stream, which is why the last row's limits are wide.
INSTANTIATE_TEST_SUITE_P(
    Streams, AudioMetaFrameWalk,
    ::testing::Values(
        WalkCase{"whole", [](const std::string& s) { return s; }, 6000, 6100},
        WalkCase{"behind_a_tag", [](const std::string& s) { return test::id3v2_tag_bytes(4, texts) + s; }, 6000, 6100},
        WalkCase{"with_id3v1_after",
                 [](const std::string& s) { return s + "TAG" + std::string(125, 'x'); }, 6000, 6100},
        // A damaged stretch costs its own frames only: the walk finds the stream again.
        WalkCase{"damaged_middle",
                 [](const std::string& s) { return std::string(s).replace(s.size() / 2, 1500, 1500, 'x'); }, 5800, 6100},
        WalkCase{"cut_in_half", [](const std::string& s) { return s.substr(0, s.size() / 2); }, 1000, 5000}),
    [](const auto& info) { return std::string(info.param.why); });

// The scan hands the reader the file the guard looked up: the descriptor is read, never the name.
TEST(AudioMetaGuarded, ReadsTheLookedUpFileThroughItsDescriptor) {
  test::TempDir temp;
  // The folder is resolved first, so the link made below is the only symbolic link in the paths
  // handed to the guard.
  const fs::path dir = fs::canonical(temp.path());
  auto& fx = AudioFixtures::shared();
  const auto clean = fx.make(dir / "clean.ogg", {FixtureFormat::ogg, TagStyle::native, {.title = "Lu"}, {}});
  test::write_with_junk(clean, dir / "song.ogg", 300);  // read from an offset into the descriptor
  // Holds the same kind of audio under another title, so the title alone tells which of the two
  // files was read.
  fx.make(dir / "other.ogg", {FixtureFormat::ogg, TagStyle::native, {.title = "Autre"}, {}});
  fs::create_symlink(dir / "song.ogg", dir / "link.ogg");

  const GuardedRoot root(dir);
  const GuardedFile file = GuardedFile::beneath(dir / "song.ogg", root);
  // The descriptor must be open before the rename below, because after it the name leads to the
  // other file.
  ASSERT_GE(file.read_descriptor(), 0);
  // Replacing the name does not touch a file that is already open: its content stays reachable
  // through the descriptor. A reader that opened the path again would give "Autre".
  fs::rename(dir / "other.ogg", dir / "song.ogg");  // another file takes the name
  // The second pass shows that the first neither closed the descriptor nor left its position
  // somewhere else.
  for (int pass = 0; pass < 2; ++pass) {
    auto meta = read_audio_metadata(file);
    ASSERT_TRUE(meta) << meta.error();
    EXPECT_EQ(meta->chosen_tag()->item(TagItem::track_title), "Lu") << pass;
    EXPECT_GT(meta->properties->duration_ms, 900u);
  }
  // A seek of zero from the current position moves nothing and returns where the descriptor
  // stands.
  EXPECT_EQ(::lseek(file.read_descriptor(), 0, SEEK_CUR), 0) << "the descriptor is left where it was";
  // The link leads to a file that can be read, so the refusal is for the link and not for what is
  // behind it.
  EXPECT_FALSE(read_audio_metadata(GuardedFile::beneath(dir / "link.ogg", root))) << "nothing was opened";
}

TEST(AudioMetaContent, RefusesWhatIsNotAudio) {
  test::TempDir dir;
  test::write_file(dir / "text.mp3", std::string(4096, 'a'));
  test::write_file(dir / "empty.mp3", "");
  // A complete tag with nothing after it: the header announces five bytes and exactly five follow.
  // The length of 10 is passed because the header contains zero bytes, at which the literal would
  // otherwise end.
  test::write_file(dir / "id3_only.mp3", std::string("ID3\x04\0\0\0\0\0\x05", 10) + "12345");
  // Forty bytes still include the codec's name, which ends at byte 35, so the type can be
  // recognised; the file must be refused because the stream itself cannot be read.
  test::write_file(dir / "cut.ogg", test::read_file(AudioFixtures::shared().base(FixtureFormat::ogg)).substr(0, 40));
  // The name missing.mp3 is never written: a file that does not exist must come back as an error
  // like the others and not as an exception.
  for (const char* name : {"text.mp3", "empty.mp3", "id3_only.mp3", "missing.mp3", "cut.ogg"}) {
    EXPECT_FALSE(read_audio_metadata(dir / name)) << name;
  }
}

}  // namespace
}  // namespace tg
