// The path and file guard: sensitive locations, the file checks in their order, the content
// signatures, cover pictures, granted folders compared by whole components, and the application
// data folder that is never granted.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <stdexcept>

#include "app/app.hpp"
#include "security/path_guard.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- sensitive paths

struct SensitiveCase {
  // Becomes the test's name suffix, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* why;
  const char* path;
  bool sensitive;
};

class SensitivePath : public ::testing::TestWithParam<SensitiveCase> {};

// The paths are judged as given and need not exist on the machine that runs the test.
TEST_P(SensitivePath, Decides) {
  EXPECT_EQ(is_sensitive_path(GetParam().path), GetParam().sensitive) << GetParam().path;
}

// Key folders such as .ssh count at any depth and in any case. System folders such as /etc count
// only at the top: /home/ana/etc passes, while /home/../etc is normalised first and does not.
// /Windows follows the same rule, so a music folder of that name deeper down is allowed. The bin
// fragment does count deeper down, as /home/ana/bin/x.mp3 shows. The last case checks that a name
// that is not valid UTF-8 is decided like any other.
INSTANTIATE_TEST_SUITE_P(
    Cases, SensitivePath,
    ::testing::Values(
        SensitiveCase{"ssh_folder", "/home/ana/.ssh", true},
        SensitiveCase{"ssh_folder_trailing", "/home/ana/.ssh/", true},
        SensitiveCase{"ssh_folder_any_case_deep", "/home/ana/Music/.SSH/x.mp3", true},
        SensitiveCase{"aws_folder", "/home/ana/.aws", true},
        SensitiveCase{"gnupg_file", "/home/ana/.gnupg/pubring.kbx", true},
        SensitiveCase{"id_rsa_pub", "/home/ana/keys/id_rsa.pub", true},
        SensitiveCase{"id_ed25519", "/home/ana/id_ed25519", true},
        SensitiveCase{"credentials_file", "/home/ana/Music/credentials.json", true},
        SensitiveCase{"mac_system_library_any_case", "/Volumes/x/system/LIBRARY/a", true},
        SensitiveCase{"bin_fragment", "/home/ana/bin/x.mp3", true},
        SensitiveCase{"backslash_fragment_in_name", "/mnt/c/x\\Program Files\\y", true},
        SensitiveCase{"windows_top_level", "/Windows", true},
        SensitiveCase{"program_files_top_level", "/Program Files/", true},
        SensitiveCase{"windows_below_music", "/media/disk/Music/Windows/x.mp3", false},
        SensitiveCase{"root", "/", true},
        SensitiveCase{"root_dot", "/.", true},
        SensitiveCase{"etc_itself", "/etc", true},
        SensitiveCase{"etc_normalised", "/home/../etc", true},
        SensitiveCase{"below_etc", "/etc/passwd", true},
        SensitiveCase{"usr", "/usr", true},
        SensitiveCase{"usr_share", "/usr/share/sounds", true},
        SensitiveCase{"proc", "/proc/self", true},
        SensitiveCase{"dev", "/dev", true},
        SensitiveCase{"boot", "/boot", true},
        SensitiveCase{"root_home", "/root/Music", true},
        SensitiveCase{"run", "/run/media", true},
        SensitiveCase{"sys", "/sys", true},
        SensitiveCase{"lib64", "/lib64", true},
        SensitiveCase{"home", "/home", false},
        SensitiveCase{"home_music", "/home/ana/Music", false},
        SensitiveCase{"media", "/media/usb", false},
        SensitiveCase{"mnt", "/mnt", false},
        SensitiveCase{"srv", "/srv/music", false},
        SensitiveCase{"opt", "/opt", false},
        SensitiveCase{"var", "/var/music", false},
        SensitiveCase{"tmp", "/tmp", false},
        SensitiveCase{"etc_as_plain_name_deeper", "/home/ana/etc", false},
        SensitiveCase{"relative_etc_name", "music/etc", false},
        SensitiveCase{"invalid_utf8_name", "/home/ana/\xff\xfe/x.mp3", false}),
    [](const auto& info) { return std::string(info.param.why); });

// ---------------------------------------------------------------- files

std::string padded(std::string head, std::size_t size = 512) {
  // The larger of the two sizes is taken so that a long head is never cut: a 5000-byte tag keeps
  // its length, while "ID3" grows to 512 bytes, above the 256-byte minimum the size cases pin
  // down. A literal passed as head ends at its first NUL, so bytes holding one need an explicit
  // length.
  head.resize(std::max(size, head.size()), '\0');
  return head;
}

// Writes text at an offset, growing the head with zeros first because replace() throws when the
// offset lies past the end. at(8, "WAVE", "RIFF") gives RIFF, four zeros and WAVE, 12 bytes in
// all.
std::string at(std::size_t offset, std::string_view text, std::string head = {}) {
  if (head.size() < offset) head.resize(offset, '\0');
  head.replace(offset, text.size(), text);
  return head;
}

// These are 28 bytes, so the first packet starts at offset 28. OpusHead and Speex stand there,
// while vorbis stands at 29, behind the packet's type byte.
const std::string ogg_page = "OggS" + std::string(24, '\0');  // the 27-byte header and one lacing value

/// `stream` behind an ID3v2.4 tag of `body` bytes (and its footer when asked).
std::string behind_id3(std::string stream, std::size_t body = 100, bool footer = false) {
  // The literal ends with the major version; the revision byte is zero and has to be appended on
  // its own, since a NUL inside the literal would end it.
  std::string tag = "ID3\x04";
  tag += '\0';
  // Bit 0x10 of the flags announces the footer; a reader that ignores it would look for the stream
  // ten bytes too early.
  tag += footer ? '\x10' : '\0';
  // The size is written as four bytes of seven bits each, highest first, leaving every top bit
  // clear. A body of 5000 is 39 * 128 + 8, so the bytes are 00 00 27 08. The size covers neither
  // the ten-byte header nor the footer.
  for (int shift = 21; shift >= 0; shift -= 7) tag += static_cast<char>((body >> shift) & 0x7F);
  tag.append(body, '\0');
  // The footer repeats the version, flags and size, the seven bytes after "ID3", under the
  // reversed mark. With a body of 100 the stream then starts at 10 + 100 + 10 = 120, instead of
  // 110.
  if (footer) tag += "3DI" + tag.substr(3, 7);
  return tag + stream;
}

// One file to write and the answer expected for it. The bytes are a std::string, so a content with
// NULs keeps its full length; an empty expectation means the file is accepted.
struct FileCase {
  const char* why;
  const char* name;
  std::string bytes;
  std::optional<FileRejection> expected;
};

class FileSafety : public ::testing::TestWithParam<FileCase> {};

// Only the first check that fails is reported, so a file with several faults pins the order of the
// checks. The temporary folder must not lie in a sensitive location itself, or every case would
// give SensitivePath.
TEST_P(FileSafety, ClassifiesInOrder) {
  const auto& c = GetParam();
  test::TempDir dir;
  const fs::path file = dir / c.name;
  test::write_file(file, c.bytes);
  const auto got = classify_file_safety(file);
  EXPECT_EQ(got, c.expected) << c.why << ": got " << (got ? file_rejection_label(*got) : "accepted");
}

using R = FileRejection;
// Typed as the optional that the classifier returns, so that it can stand beside the rejections in
// the table and in direct comparisons.
const auto accepted = std::optional<FileRejection>{};

// An mp3 passes with unknown content unless it bears a known foreign signature; the other
// extensions need a signature of their own. In cut.flac the tag takes 10 + 600 bytes and only two
// of the marker's four follow, so the file ends inside the marker. "\x7F" "ELF" is split because E
// is a hex digit and would otherwise be read as part of the escape. Sizes are tried on both sides
// of the limit: 255 bytes are refused and 256 accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileSafety,
    ::testing::Values(
        // Junk names come before any extension test.
        FileCase{"ds_store", ".DS_Store", padded("fLaC"), R::NotAudioContent},
        FileCase{"apple_double_name", "._track.mp3", padded("ID3"), R::NotAudioContent},
        FileCase{"thumbs_db", "Thumbs.db", padded(""), R::NotAudioContent},
        FileCase{"album_art_small", "AlbumArtSmall.jpg", padded("\xFF\xD8\xFF"), R::NotAudioContent},
        FileCase{"desktop_ini_case", "DESKTOP.INI", padded(""), R::NotAudioContent},
        // Extensions.
        FileCase{"blocked_upper", "setup.EXE", padded("MZ"), R::BlockedExtension},
        FileCase{"blocked_script", "run.sh", padded("#!"), R::BlockedExtension},
        FileCase{"blocked_archive", "album.7z", padded(""), R::BlockedExtension},
        FileCase{"unknown_extension", "notes.txt", padded(""), R::NotAudioExtension},
        FileCase{"no_extension", "track", padded("ID3"), R::NotAudioExtension},
        FileCase{"dot_file_no_extension", ".mp3", padded("ID3"), R::NotAudioExtension},
        FileCase{"empty_extension", "track.", padded("ID3"), R::NotAudioExtension},
        FileCase{"non_utf8_extension", "track.mp\xff", padded("ID3"), R::NotAudioExtension},
        FileCase{"upper_audio_extension", "TRACK.MP3", padded("ID3"), accepted},
        // Sizes.
        FileCase{"size_255", "short.mp3", padded("ID3", 255), R::SizeOutOfRange},
        FileCase{"size_256", "edge.mp3", padded("ID3", 256), accepted},
        FileCase{"empty_file", "empty.flac", "", R::SizeOutOfRange},
        // Content signatures against the extension.
        FileCase{"id3_flac", "id3.flac", padded("ID3"), R::NotAudioContent},
        FileCase{"id3_mp3", "id3.mp3", padded("ID3"), accepted},
        FileCase{"flac_named_mp3", "flac.mp3", padded("fLaC"), R::NotAudioContent},
        FileCase{"flac", "a.flac", padded("fLaC"), accepted},
        FileCase{"mpeg_frame_mp3", "frame.mp3", padded("\xFF\xFB\x90"), accepted},
        FileCase{"mpeg_frame_aac", "frame.aac", padded("\xFF\xFB\x90"), R::NotAudioContent},
        FileCase{"adts_aac", "adts.aac", padded("\xFF\xF1\x50"), accepted},
        FileCase{"adts_m4a", "adts.m4a", padded("\xFF\xF1\x50"), accepted},
        FileCase{"adts_mp3", "adts.mp3", padded("\xFF\xF1\x50"), R::NotAudioContent},
        FileCase{"ape", "a.ape", padded("MAC "), accepted},
        FileCase{"wavpack", "a.wv", padded("wvpk"), accepted},
        FileCase{"musepack_sv8", "a.mpc", padded("MPCK"), accepted},
        FileCase{"musepack_sv7", "b.mpc", padded("MP+"), accepted},
        FileCase{"mp4_m4a", "movie.m4a", padded(at(4, "ftypM4A ")), accepted},
        FileCase{"mp4_m4b", "book.m4b", padded(at(4, "ftypM4B ")), accepted},
        FileCase{"mp4_aac", "x.aac", padded(at(4, "ftypM4A ")), accepted},
        FileCase{"mp4_flac", "x.flac", padded(at(4, "ftypM4A ")), R::NotAudioContent},
        FileCase{"opus_ogg", "voice.ogg", padded(at(28, "OpusHead", ogg_page)), accepted},
        FileCase{"opus_opus", "voice.opus", padded(at(28, "OpusHead", ogg_page)), accepted},
        FileCase{"vorbis_ogg", "song.ogg", padded(at(29, "vorbis", ogg_page)), accepted},
        FileCase{"vorbis_opus", "song.opus", padded(at(29, "vorbis", ogg_page)), R::NotAudioContent},
        FileCase{"speex_ogg", "talk.ogg", padded(at(28, "Speex   ", ogg_page)), accepted},
        FileCase{"ogg_unknown_codec", "video.ogg", padded(at(28, "\x80theora", ogg_page)), R::NotAudioContent},
        FileCase{"wav", "a.wav", padded(at(8, "WAVE", "RIFF")), accepted},
        FileCase{"riff_avi_as_wav", "a.wav", padded(at(8, "AVI ", "RIFF")), R::NotAudioContent},
        FileCase{"aiff", "a.aiff", padded(at(8, "AIFF", "FORM")), accepted},
        FileCase{"aifc", "a.aif", padded(at(8, "AIFC", "FORM")), accepted},
        // Behind a leading ID3v2 tag, the signature of a type whose readers pass over one.
        FileCase{"id3_then_flac", "ripped.flac", padded(behind_id3("fLaC")), accepted},
        FileCase{"id3_then_flac_past_the_first_read", "big.flac", padded(behind_id3("fLaC", 5000)), accepted},
        FileCase{"id3_with_footer_then_flac", "footer.flac", padded(behind_id3("fLaC", 100, true)), accepted},
        FileCase{"id3_then_adts_aac", "ripped.aac", padded(behind_id3("\xFF\xF1\x50")), accepted},
        FileCase{"id3_then_adts_m4a", "ripped.m4a", padded(behind_id3("\xFF\xF1\x50")), accepted},
        FileCase{"id3_then_ape", "ripped.ape", padded(behind_id3("MAC ")), accepted},
        FileCase{"id3_then_musepack", "ripped.mpc", padded(behind_id3("MPCK")), accepted},
        FileCase{"id3_then_mpeg", "tagged.mp3", padded(behind_id3("\xFF\xFB\x90")), accepted},
        FileCase{"id3_then_flac_named_ape", "ripped.ape", padded(behind_id3("fLaC")), R::NotAudioContent},
        FileCase{"id3_then_ogg", "ripped.ogg", padded(behind_id3(at(29, "vorbis", ogg_page))), R::NotAudioContent},
        FileCase{"id3_then_wavpack", "ripped.wv", padded(behind_id3("wvpk")), R::NotAudioContent},
        FileCase{"id3_then_wav", "ripped.wav", padded(behind_id3(at(8, "WAVE", "RIFF"))), R::NotAudioContent},
        FileCase{"id3_then_text_flac", "text.flac", padded(behind_id3("just some bytes")), R::NotAudioContent},
        FileCase{"id3_then_flac_cut_short", "cut.flac", behind_id3("", 600) + "fL", R::NotAudioContent},
        FileCase{"apple_double_content", "b.mp3", padded(std::string("\x00\x05\x16\x07", 4)), R::NotAudioContent},
        FileCase{"apple_single_content", "c.mp3", padded(std::string("\x00\x05\x16\x00", 4)), R::NotAudioContent},
        // Foreign files disguised as mp3; anything else unknown passes on the mp3 extension.
        FileCase{"exe_as_mp3", "mz.mp3", padded("MZ"), R::NotAudioContent},
        FileCase{"pdf_as_mp3", "doc.mp3", padded("%PDF-1.7"), R::NotAudioContent},
        FileCase{"png_as_mp3", "pic.mp3", padded("\x89PNG\r\n\x1a\n"), R::NotAudioContent},
        FileCase{"elf_as_mp3", "elf.mp3", padded("\x7F" "ELF"), R::NotAudioContent},
        FileCase{"java_class_as_mp3", "class.mp3", padded("\xCA\xFE\xBA\xBE"), R::NotAudioContent},
        FileCase{"unknown_mp3", "plain.mp3", padded("just some bytes"), accepted},
        FileCase{"unknown_ogg", "plain.ogg", padded("just some bytes"), R::NotAudioContent},
        // Sensitive paths come first.
        FileCase{"key_named_file", "id_rsa.mp3", padded("ID3"), R::SensitivePath}),
    [](const auto& info) { return std::string(info.param.why); });

TEST(FileSafetyOnDisk, FoldersLinksAndMissingFiles) {
  test::TempDir dir;
  // The folder bears an audio extension, so its refusal below can only come from its type.
  fs::create_directories(dir / "Album.mp3");
  test::write_file(dir / "home" / ".gnupg" / "hidden.mp3", padded("ID3"));
  test::write_file(dir / "music" / "real.mp3", padded("ID3"));
  // Neither link's own path names a key folder: the refusals of keys/hidden.mp3 and innocent.mp3
  // depend on the link being resolved before the path is judged.
  fs::create_directory_symlink(dir / "home" / ".gnupg", dir / "music" / "keys");
  fs::create_symlink(dir / "home" / ".gnupg" / "hidden.mp3", dir / "music" / "innocent.mp3");
  fs::create_symlink(dir / "music" / "real.mp3", dir / "music" / "alias.mp3");
  // The target is never created, so this link exists but resolves to nothing.
  fs::create_symlink(dir / "nowhere.mp3", dir / "music" / "dangling.mp3");

  EXPECT_EQ(classify_file_safety(dir / "Album.mp3"), R::NotRegularFile);
  EXPECT_EQ(classify_file_safety(dir / "missing.mp3"), R::NotRegularFile);
  EXPECT_EQ(classify_file_safety(dir / "music" / "dangling.mp3"), R::NotRegularFile);
  EXPECT_EQ(classify_file_safety(dir / "music" / "keys" / "hidden.mp3"), R::SensitivePath);
  EXPECT_EQ(classify_file_safety(dir / "music" / "innocent.mp3"), R::SensitivePath);
  // A link is no reason for refusal by itself; what counts is where it leads.
  EXPECT_EQ(classify_file_safety(dir / "music" / "alias.mp3"), accepted);
  // The content check answers false for a file it cannot read, rather than throwing.
  EXPECT_FALSE(is_genuine_audio_file(dir / "missing.mp3"));
}

// Opening a FIFO for reading normally waits for a writer, and none ever comes here. A guard that
// opened it that way would hang the test instead of failing it.
TEST(FileSafetyOnDisk, AFifoIsRefusedWithoutBlocking) {
  test::TempDir dir;
  const fs::path fifo = dir / "pipe.mp3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(classify_file_safety(fifo), R::NotRegularFile);
  EXPECT_FALSE(is_genuine_audio_file(fifo));
}

// Pins both the number and the text of each rejection. The rows stand in the order of the
// enumeration, so inserting or moving a value breaks the test even when its label is unchanged.
TEST(FileRejectionLabels, NumbersAndTexts) {
  const std::pair<FileRejection, const char*> rows[] = {
      {R::NotAudioExtension, "extension non audio"},
      {R::BlockedExtension, "type de fichier interdit"},
      {R::SizeOutOfRange, "taille hors limites"},
      {R::NotAudioContent, "contenu non audio (signature invalide)"},
      {R::SensitivePath, "chemin sensible"},
      {R::NotRegularFile, "lecture impossible"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    // The row's index is the expected number: SizeOutOfRange, for example, stands third and must
    // be 2.
    EXPECT_EQ(static_cast<int>(rows[i].first), static_cast<int>(i));
    EXPECT_EQ(file_rejection_label(rows[i].first), rows[i].second);
  }
}

TEST(JunkAndMp3Names, Decide) {
  // An underscore alone is not the mark of a junk file; the name has to begin with a dot and an
  // underscore.
  EXPECT_FALSE(is_junk_file_name("/music/_track.mp3"));
  // The dot and underscore come after another byte here, so the prefix does not match, and the
  // invalid UTF-8 must not upset the test of the name.
  EXPECT_FALSE(is_junk_file_name("/music/\xff._x"));
  EXPECT_TRUE(is_junk_file_name("/music/.localized"));
  EXPECT_TRUE(has_mp3_extension("a.Mp3"));
  EXPECT_FALSE(has_mp3_extension("a.mp3x"));
  // Without a dot, "mp3" is the whole name and not an extension.
  EXPECT_FALSE(has_mp3_extension("mp3"));
}

// ---------------------------------------------------------------- cover pictures

struct CoverCase {
  // Used as the test's name suffix, under the same limits as in the tables above.
  const char* why;
  std::string bytes;
  bool supported;
};

class CoverImage : public ::testing::TestWithParam<CoverCase> {};

// A picture is judged by its bytes alone; no file name or declared type takes part.
TEST_P(CoverImage, Decides) { EXPECT_EQ(is_supported_cover_image(GetParam().bytes), GetParam().supported); }

// The upper limit is inclusive: 8 * 1024 * 1024 = 8,388,608 bytes pass and one more is refused.
// Three bytes are too few even when they are the whole JPEG mark. RIFF is shared with other
// formats, so WEBP must stand at offset 8; in "RIFFWEBP" it stands at 4. The TIFF marks and the
// four-byte JPEG hold a NUL and are therefore built with an explicit length.
INSTANTIATE_TEST_SUITE_P(
    Cases, CoverImage,
    ::testing::Values(CoverCase{"jpeg_four_bytes", std::string("\xFF\xD8\xFF\x00", 4), true},
                      CoverCase{"jpeg_three_bytes", "\xFF\xD8\xFF", false},
                      CoverCase{"jpeg_8_mib", padded("\xFF\xD8\xFF", 8'388'608), true},
                      CoverCase{"jpeg_8_mib_plus_one", padded("\xFF\xD8\xFF", 8'388'609), false},
                      CoverCase{"png", "\x89PNG\r\n\x1a\n", true},
                      CoverCase{"png_cut", "\x89PNG\r\n\x1a", false},
                      CoverCase{"gif87", "GIF87a", true},
                      CoverCase{"gif89", "GIF89a..", true},
                      CoverCase{"gif_other", "GIF88a", false},
                      CoverCase{"bmp", "BM\x10\x20", true},
                      CoverCase{"tiff_little", std::string("II*\x00", 4), true},
                      CoverCase{"tiff_big", std::string("MM\x00*", 4), true},
                      CoverCase{"webp", at(8, "WEBP", "RIFF"), true},
                      CoverCase{"riff_wave", at(8, "WAVE", "RIFF"), false},
                      CoverCase{"riff_short", "RIFFWEBP", false},
                      CoverCase{"zeros", std::string(16, '\0'), false}),
    [](const auto& info) { return std::string(info.param.why); });

// ---------------------------------------------------------------- folders

TEST(ImportFolder, RefusalsAndCanonicalForm) {
  test::TempDir dir;
  test::write_file(dir / "Music" / "a.mp3", padded("ID3"));
  test::write_file(dir / "home" / ".gnupg" / "k", "x");
  // A harmless name leading to a key folder: it is refused below only if the link is followed
  // before the folder is judged.
  fs::create_directory_symlink(dir / "home" / ".gnupg", dir / "innocent");
  fs::create_directory_symlink(dir / "Music", dir / "music-link");

  // A file, a missing path and an empty one share a single answer, so callers cannot tell them
  // apart by the text.
  EXPECT_EQ(validate_import_folder(dir / "Music" / "a.mp3").error(), "Ce chemin n'est pas un dossier.");
  EXPECT_EQ(validate_import_folder(dir / "absent").error(), "Ce chemin n'est pas un dossier.");
  EXPECT_EQ(validate_import_folder("").error(), "Ce chemin n'est pas un dossier.");
  EXPECT_EQ(validate_import_folder("/etc").error(), "Ce dossier système ou sensible ne peut pas être importé.");
  EXPECT_EQ(validate_import_folder("/").error(), "Ce dossier système ou sensible ne peut pas être importé.");
  EXPECT_EQ(validate_import_folder(dir / "home" / ".gnupg").error(),
            "Ce dossier système ou sensible ne peut pas être importé.");
  EXPECT_EQ(validate_import_folder(dir / "innocent").error(),
            "Ce dossier système ou sensible ne peut pas être importé.");

  // The expected value is itself resolved, because the temporary folder may be reached through a
  // link on some systems.
  const fs::path canonical = fs::canonical(dir / "Music");
  // The answer is the folder the link leads to, not the link, so one folder has one spelling
  // however it was chosen.
  EXPECT_EQ(validate_import_folder(dir / "music-link").value(), canonical);
  // Dot segments and the trailing separator disappear as well.
  EXPECT_EQ(validate_import_folder(dir / "Music" / "." / ".." / "Music/").value(), canonical);
  EXPECT_TRUE(validate_import_folder("/tmp").has_value());
}

TEST(PathWithin, ComparesWholeComponents) {
  test::TempDir dir;
  test::write_file(dir / "Music" / "Rock" / "a.mp3", "x");
  test::write_file(dir / "Music2" / "b.mp3", "x");
  fs::create_directory_symlink(dir / "Music", dir / "link");

  EXPECT_TRUE(path_is_within(dir / "Music", dir / "Music" / "Rock" / "a.mp3"));
  EXPECT_TRUE(path_is_within(dir / "Music", dir / "Music"));
  // Both sides are resolved before they are compared: the root's trailing separator is ignored,
  // and a file reached through a link outside the root still counts as inside.
  EXPECT_TRUE(path_is_within(dir / "Music/", dir / "link" / "Rock" / "a.mp3"));
  // Music is a prefix of Music2 as text but not as a component; a plain string comparison would
  // let this file in.
  EXPECT_FALSE(path_is_within(dir / "Music", dir / "Music2" / "b.mp3"));
  // The spelling starts below Music, then climbs twice: Music/Rock/../../Music2 is Music2, outside
  // the root.
  EXPECT_FALSE(path_is_within(dir / "Music", dir / "Music" / "Rock" / ".." / ".." / "Music2" / "b.mp3"));
  // A path that does not resolve is inside nothing, even when it is spelled below the root.
  EXPECT_FALSE(path_is_within(dir / "Music", dir / "Music" / "missing.mp3"));
  // An empty root has no components and would precede every path if compared as it is, so it must
  // contain nothing.
  EXPECT_FALSE(path_is_within("", dir / "Music2" / "b.mp3"));
  EXPECT_FALSE(path_is_within("Music", dir / "Music" / "Rock" / "a.mp3"));  // relative, not resolvable here
}

TEST(AuthorizeFolder, GrantsOnceAndComparesByComponents) {
  test::TestApp t;
  test::TempDir dir;
  test::write_file(dir / "Music" / "Rock" / "a.mp3", padded("ID3"));
  test::write_file(dir / "Music2" / "b.mp3", padded("ID3"));
  const fs::path music = fs::canonical(dir / "Music");

  EXPECT_FALSE(is_inside_authorized_root(*t.app, music / "Rock" / "a.mp3"));  // nothing granted yet

  // The first grant goes through the command and succeeds with a null value; the second calls the
  // function directly with another spelling of the same folder.
  EXPECT_EQ(test::ok_value(t.call("ensure_library_access", {{"root", (dir / "Music").string()}})), Json());
  EXPECT_EQ(authorize_folder_access(*t.app, (dir / "Music" / ".").string()).value(), music);
  // The two spellings resolve to one canonical path, which is stored once.
  EXPECT_EQ(t.app->states.get_or_create<AuthorizedRoots>().folders(), std::vector<fs::path>{music});
  // The shell, however, is told on each call, including the one that adds nothing to the list.
  // Both times it receives the canonical path, not the spelling given.
  EXPECT_EQ(t.shell.allowed_folders(), (std::vector<fs::path>{music, music}));

  EXPECT_TRUE(is_inside_authorized_root(*t.app, music / "Rock" / "a.mp3"));
  // The granted folder counts as inside itself.
  EXPECT_TRUE(is_inside_authorized_root(*t.app, music));
  EXPECT_FALSE(is_inside_authorized_root(*t.app, dir / "Music2" / "b.mp3"));
  EXPECT_FALSE(is_inside_authorized_root(*t.app, music / "Rock" / "missing.mp3"));
}

TEST(AuthorizeFolder, RefusalsThroughTheDispatcher) {
  test::TestApp t;
  test::TempDir dir;
  test::write_file(dir / "a.mp3", padded("ID3"));
  // Each pair is a root and the text of its refusal. The data folder is tried in two spellings,
  // since a comparison of the raw text would miss the one ending in a dot.
  const std::pair<std::string, std::string> cases[] = {
      {(dir / "a.mp3").string(), "Ce chemin n'est pas un dossier."},
      {(dir / "absent").string(), "Ce chemin n'est pas un dossier."},
      {"/etc", "Ce dossier système ou sensible ne peut pas être importé."},
      {"/", "Ce dossier système ou sensible ne peut pas être importé."},
      {t.app->data_dir.string(), "Ce dossier système ou sensible ne peut pas être importé."},
      {(t.app->data_dir / ".").string(), "Ce dossier système ou sensible ne peut pas être importé."},
  };
  for (const auto& [root, text] : cases)
    EXPECT_EQ(test::err_text(t.call("ensure_library_access", {{"root", root}})), text) << root;
  // A missing argument gets a message naming the key and the command, not the folder refusal that
  // an empty path would get.
  EXPECT_EQ(test::err_text(t.call("ensure_library_access", Json::object())),
            "invalid args `root` for command `ensure_library_access`: command ensure_library_access missing "
            "required key root");
  // A refusal leaves no trace: neither the shell nor the list of granted folders has received
  // anything.
  EXPECT_TRUE(t.shell.allowed_folders().empty());
  EXPECT_TRUE(t.app->states.get_or_create<AuthorizedRoots>().folders().empty());
}

TEST(AuthorizeFolder, TheDataFolderStaysOutOfReachUnderAGrantedParent) {
  test::TestApp t;
  fs::create_directories(t.app->data_dir / "inner");
  test::write_file(t.app->data_dir / "inner" / "x.mp3", padded("ID3"));
  // The refusal covers folders below the data folder too, not just the data folder itself.
  EXPECT_EQ(authorize_folder_access(*t.app, (t.app->data_dir / "inner").string()).error(),
            "Ce dossier système ou sensible ne peut pas être importé.");

  // The folder above it (the home folder, say) may be granted; what lies in the data folder is not.
  const fs::path parent = fs::canonical(t.app->data_dir.parent_path());
  // This grant has to succeed before going on; with nothing granted, the next expectation would
  // hold for the wrong reason.
  ASSERT_EQ(authorize_folder_access(*t.app, parent.string()).value(), parent);
  // The file exists and lies below a granted folder, yet the exclusion of the data folder wins
  // over the grant.
  EXPECT_FALSE(is_inside_authorized_root(*t.app, t.app->data_dir / "inner" / "x.mp3"));
  // Unlike path_is_within, this test also answers for paths that do not exist yet, so a file about
  // to be created in the data folder is recognised.
  EXPECT_TRUE(is_within_app_data(*t.app, t.app->data_dir / "not-yet-made" / "file"));
  EXPECT_FALSE(is_within_app_data(*t.app, parent / "elsewhere"));
}

// A shell that ignores every request except the one to allow a folder, which it refuses by
// throwing.
class RefusingShell final : public ShellFacilities {
 public:
  void open_url(std::string_view) override {}
  void open_path(const fs::path&) override {}
  void reveal_path(const fs::path&) override {}
  void allow_local_folder(const fs::path&) override { throw std::runtime_error("portée refusée"); }
};

TEST(AuthorizeFolder, AScopeRefusalKeepsTheGrant) {
  test::TempDir dir;
  fs::create_directories(dir / "Music");
  test::RecordingEvents events;
  // The events and the shell are declared before the app that is built on them, so they are
  // destroyed after it.
  RefusingShell shell;
  App app(events, shell);
  // The exception does not reach the caller: its text is appended to a fixed sentence and returned
  // as the error.
  EXPECT_EQ(authorize_folder_access(app, (dir / "Music").string()).error(),
            "Impossible d’autoriser l’accès au dossier : portée refusée");
  // An error here does not mean that nothing was granted. The folder stays in the app's own list
  // although the shell refused it, so callers must not read the failure as a withdrawn grant.
  EXPECT_TRUE(is_inside_authorized_root(app, dir / "Music"));
}

}  // namespace
}  // namespace tg
