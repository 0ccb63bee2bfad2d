// Placing files: the name rules, the genre folder of a label, numbering of taken names, and a
// copy or move that never replaces a file, not even one that appears during the write.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "local/organize_files.hpp"
#include "support/temp_dir.hpp"

namespace tg {
namespace {

namespace fs = std::filesystem;

struct NameCase {
  const char* why;
  std::string input;
  std::string expected;
};

class SanitizeName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SanitizeName, GivesANameSafeEverywhere) {
  EXPECT_EQ(sanitize_folder_name(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SanitizeName,
    ::testing::Values(
        NameCase{"plain", "Rock", "Rock"},
        NameCase{"colon_becomes_space", "Rap: FR", "Rap FR"},
        NameCase{"every_forbidden_char", "a\"b*c/d:e<f>g?h\\i|j", "a b c d e f g h i j"},
        NameCase{"controls_and_c1", "a\tb\x01" "c\u0085d\u009Fe\x7F", "a b c d e"},
        NameCase{"only_forbidden", "<>", ""},
        NameCase{"white_space_runs", "  Hard \u00A0\u3000 rock  ", "Hard rock"},
        NameCase{"dots_then_spaces_trimmed", ". Jazz .", "Jazz"},
        NameCase{"inner_dots_kept", "A.B.C", "A.B.C"},
        NameCase{"dots_only", "...", ""},
        NameCase{"reserved_name_prefixed", "aux", "_aux"},
        NameCase{"reserved_any_case", "Com7", "_Com7"},
        NameCase{"reserved_only_whole", "console", "console"},
        NameCase{"lpt_beyond_nine", "LPT10", "LPT10"},
        NameCase{"cut_at_80_chars", std::string(100, 'x'), std::string(80, 'x')},
        NameCase{"cut_then_trailing_space_and_dot_removed", std::string(78, 'x') + " .yyy", std::string(78, 'x')},
        NameCase{"cut_then_dot_and_space_removed_in_turn", std::string(78, 'x') + ". .yyyy", std::string(78, 'x')},
        NameCase{"dot_space_dot_at_the_end", "Blues . .", "Blues"}),
    [](const auto& info) { return std::string(info.param.why); });

TEST(SanitizeName, LongCharactersAreCutToTheByteLimitAtACharacterBoundary) {
  std::string eighty_wide;  // 80 characters of 4 bytes: 320 bytes
  for (int i = 0; i < 80; ++i) eighty_wide += "\U0001F3B5";
  const std::string name = sanitize_folder_name(eighty_wide);
  EXPECT_EQ(name.size(), 252u);  // 63 whole characters
  EXPECT_EQ(name, eighty_wide.substr(0, 252));

  std::string accents;  // 80 characters of 2 bytes fit as they are
  for (int i = 0; i < 80; ++i) accents += "é";
  EXPECT_EQ(sanitize_folder_name(accents), accents);
  EXPECT_EQ(sanitize_folder_name(accents, 9), "éééé");  // never half a character
}

struct FolderCase {
  const char* why;
  const char* label;
  fs::path expected;
};

class GenreFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(GenreFolder, NestsTheLabelLevels) { EXPECT_EQ(relative_genre_folder(GetParam().label), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, GenreFolder,
    ::testing::Values(FolderCase{"backslash", "Rock\\Hard rock", fs::path("Rock") / "Hard rock"},
                      FolderCase{"slash", "Rock/Hard rock", fs::path("Rock") / "Hard rock"},
                      FolderCase{"empty", "", "Sans genre"},
                      FolderCase{"climbing_out", "..\\..", "Sans genre"},
                      FolderCase{"absolute_is_relative", "/etc/passwd", fs::path("etc") / "passwd"},
                      FolderCase{"forbidden_only", "<>", "Sans genre"},
                      FolderCase{"empty_levels_dropped", "Jazz\\\\ \\Bebop", fs::path("Jazz") / "Bebop"},
                      FolderCase{"reserved_level", "aux", "_aux"},
                      FolderCase{"colon", "Rap: FR", "Rap FR"}),
    [](const auto& info) { return std::string(info.param.why); });

TEST(GenreFolder, IsShownWithBackslashes) {
  EXPECT_EQ(genre_folder_text(fs::path("Rock") / "Hard rock"), "Rock\\Hard rock");
}

TEST(NumberedName, NumbersBeforeTheExtensionAndStaysWithin255Bytes) {
  EXPECT_EQ(numbered_name("Song.mp3", 2), "Song (2).mp3");
  EXPECT_EQ(numbered_name("Song.live.MP3", 12), "Song.live (12).MP3");
  EXPECT_EQ(numbered_name("track", 3), "track (3)");
  EXPECT_EQ(numbered_name(".mp3", 2), ".mp3 (2)");

  std::string stem;
  for (int i = 0; i < 62; ++i) stem += "\U0001F3B5";  // 248 bytes
  const std::string numbered = numbered_name(stem + ".mp3", 9999);
  EXPECT_LE(numbered.size(), max_name_bytes);
  EXPECT_TRUE(numbered.ends_with(" (9999).mp3")) << numbered;
  EXPECT_EQ((numbered.size() - 11) % 4, 0u) << "cut inside a character";
}

// ---------------------------------------------------------------- writing

const std::string song_bytes = std::string(4000, 'a') + "end";

struct Folders {
  test::TempDir dir;
  fs::path source = dir / "in" / "song.mp3";
  fs::path out = dir / "out";
  Folders() {
    test::write_file(source, song_bytes);
    fs::create_directories(out);
  }
};

TEST(PlaceFile, CopiesAndNumbersTakenNamesWithoutReplacingAnything) {
  Folders f;
  test::write_file(f.out / "Song.mp3", "earlier");
  test::write_file(f.out / "Song (2).mp3", "earlier 2");

  auto placed = place_file(f.source, f.out, "Song.mp3", PlaceMode::copy);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(*placed, f.out / "Song (3).mp3");
  EXPECT_EQ(test::read_file(*placed), song_bytes);
  EXPECT_EQ(test::read_file(f.out / "Song.mp3"), "earlier");
  EXPECT_EQ(test::read_file(f.out / "Song (2).mp3"), "earlier 2");
  EXPECT_EQ(test::read_file(f.source), song_bytes);
}

TEST(PlaceFile, AFolderOrADanglingLinkTakesTheNameToo) {
  Folders f;
  fs::create_directories(f.out / "Song.mp3");
  fs::create_symlink(f.dir / "nowhere", f.out / "Song (2).mp3");
  auto placed = place_file(f.source, f.out, "Song.mp3", PlaceMode::copy);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(*placed, f.out / "Song (3).mp3");
  EXPECT_FALSE(fs::exists(f.dir / "nowhere"));
}

TEST(PlaceFile, MovesByRenaming) {
  Folders f;
  test::write_file(f.out / "Song.mp3", "earlier");
  auto placed = place_file(f.source, f.out, "Song.mp3", PlaceMode::move);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(*placed, f.out / "Song (2).mp3");
  EXPECT_EQ(test::read_file(*placed), song_bytes);
  EXPECT_FALSE(fs::exists(f.source));
  EXPECT_EQ(test::read_file(f.out / "Song.mp3"), "earlier");
}

TEST(PlaceFile, MovesAcrossDevicesByCopyThenDelete) {
  Folders f;
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no second file system";
  struct stat a {}, b {};
  ::stat(f.out.c_str(), &a);
  ::stat("/dev/shm", &b);
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same device";
  char pattern[] = "/dev/shm/tunegrove-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path other = pattern;

  test::write_file(other / "Song.mp3", "earlier");
  auto placed = place_file(f.source, other, "Song.mp3", PlaceMode::move);
  EXPECT_TRUE(placed) << placed.error();
  if (placed) {
    EXPECT_EQ(*placed, other / "Song (2).mp3");
    EXPECT_EQ(test::read_file(*placed), song_bytes);
  }
  EXPECT_FALSE(fs::exists(f.source));
  EXPECT_EQ(test::read_file(other / "Song.mp3"), "earlier");
  fs::remove_all(other);
}

// The race: something creates the chosen name after the free-name check and before the write.
TEST(PlaceFile, ATargetThatAppearsMeanwhileIsNeverOverwritten) {
  for (PlaceMode mode : {PlaceMode::copy, PlaceMode::move}) {
    Folders f;
    int raced = 0;
    auto intruder = [&](const fs::path& target) {
      if (raced++ < 2) test::write_file(target, "intruder " + target.filename().string());
    };
    auto placed = place_file(f.source, f.out, "Song.mp3", mode, intruder);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(*placed, f.out / "Song (3).mp3");
    EXPECT_EQ(test::read_file(*placed), song_bytes);
    EXPECT_EQ(test::read_file(f.out / "Song.mp3"), "intruder Song.mp3");
    EXPECT_EQ(test::read_file(f.out / "Song (2).mp3"), "intruder Song (2).mp3");
    EXPECT_EQ(fs::exists(f.source), mode == PlaceMode::copy);
  }
}

TEST(PlaceFile, GivesUpWithoutReplacingWhenEveryNumberIsTaken) {
  Folders f;
  test::write_file(f.out / "Song.mp3", "earlier");
  int calls = 0;
  auto always_taken = [&](const fs::path& target) {
    ++calls;
    test::write_file(target, "taken");
  };
  auto placed = place_file(f.source, f.out, "Song.mp3", PlaceMode::move, always_taken);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error(), "aucun nom libre dans le dossier cible");
  EXPECT_EQ(calls, highest_name_number - 1);
  EXPECT_EQ(test::read_file(f.source), song_bytes);
  EXPECT_EQ(test::read_file(f.out / "Song (9999).mp3"), "taken");
}

TEST(PlaceFile, ACopyThatFailsMidwayLeavesNoPartialTarget) {
  Folders f;
  // A file-size limit below the song's size makes the write fail after its first bytes.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto copied = place_file(f.source, f.out, "Song.mp3", PlaceMode::copy);
  const bool partial_left = fs::exists(f.out / "Song.mp3");
  auto moved = place_file(f.source, f.out, "Song.mp3", PlaceMode::move);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);

  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "File too large");
  EXPECT_FALSE(partial_left);
  // The rename needs no write and succeeds whatever the limit.
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(test::read_file(*moved), song_bytes);
}

TEST(PlaceFile, AMissingSourceIsTheSystemsError) {
  Folders f;
  for (PlaceMode mode : {PlaceMode::copy, PlaceMode::move}) {
    auto placed = place_file(f.dir / "gone.mp3", f.out, "Song.mp3", mode);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), "No such file or directory");
    EXPECT_FALSE(fs::exists(f.out / "Song.mp3"));
  }
}

/// Marks a folder append-only (entries can be added, none removed); false where that is not
/// allowed (no privilege, or a file system without the flag).
bool set_append_only(const fs::path& folder, bool on) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_APPEND_FL) : (flags & ~FS_APPEND_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

TEST(PlaceFile, AMoveWhoseSourceCannotBeDeletedKeepsBothFiles) {
  Folders f;
  if (!set_append_only(f.source.parent_path(), true)) GTEST_SKIP() << "append-only folders not available";
  auto placed = place_file(f.source, f.out, "Song.mp3", PlaceMode::move);
  set_append_only(f.source.parent_path(), false);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error(), "Operation not permitted");
  EXPECT_EQ(test::read_file(f.source), song_bytes);
  EXPECT_EQ(test::read_file(f.out / "Song.mp3"), song_bytes);
}

}  // namespace
}  // namespace tg
