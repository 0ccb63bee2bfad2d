// Placing files: a copy or move that never replaces a file, not even one that appears during the write, a taken name
// that already holds the same bytes, and the partial copies a killed run leaves behind.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "local/organize_files.hpp"
#include "local/target_names.hpp"
#include "security/guarded_file.hpp"
#include "support/temp_dir.hpp"

namespace tg {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- writing

const std::string song_bytes = std::string(4000, 'a') + "end";

// A fresh source song and an empty target folder for one test. `dir` must stay the first member:
// the paths after it are built from it.
struct Folders {
  test::TempDir dir;
  fs::path source = dir / "in" / "song.mp3";
  fs::path out = dir / "out";
  Folders() {
    test::write_file(source, song_bytes);
    fs::create_directories(out);
  }
};

/// Every name in `folder`, hidden ones included, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  // The iterator leaves out "." and ".." but returns hidden files, which is how a forgotten
  // partial copy shows up.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory order is unspecified. Sorting is by byte, so "Song (2).mp3" comes before "Song.mp3",
  // since a space sorts below a dot.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PlaceFile, CopiesAndNumbersTakenNamesWithoutReplacingAnything) {
  Folders f;
  test::write_file(f.out / "Song.mp3", "earlier");
  test::write_file(f.out / "Song (2).mp3", "earlier 2");

  auto placed = place_file(f.source, f.out, "Song.mp3", PlaceMode::copy);
  ASSERT_TRUE(placed) << placed.error();
  // Numbering starts at 2: the bare name counts as the first, "(2)" is taken, so "(3)" is the
  // first free one.
  EXPECT_EQ(*placed, f.out / "Song (3).mp3");
  EXPECT_EQ(test::read_file(*placed), song_bytes);
  EXPECT_EQ(test::read_file(f.out / "Song.mp3"), "earlier");
  EXPECT_EQ(test::read_file(f.out / "Song (2).mp3"), "earlier 2");
  EXPECT_EQ(test::read_file(f.source), song_bytes);
}

TEST(PlaceFile, AFolderOrADanglingLinkTakesTheNameToo) {
  Folders f;
  fs::create_directories(f.out / "Song.mp3");
  // An existence check that follows links would call this name free, since its destination is
  // missing; the link itself has to count.
  fs::create_symlink(f.dir / "nowhere", f.out / "Song (2).mp3");
  auto placed = place_file(f.source, f.out, "Song.mp3", PlaceMode::copy);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(*placed, f.out / "Song (3).mp3");
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(fs::exists(f.dir / "nowhere"));
}

TEST(PlaceFile, MovesByRenaming) {
  Folders f;
  // A plain POSIX rename would silently replace this file, so the move has to refuse a taken name.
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
  // A rename works within one file system only, so the copy-then-delete path is reached only when
  // the device numbers differ.
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same device";
  // `mkdtemp` replaces the X's in place, so this must be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/dev/shm/tunegrove-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path other = pattern;

  test::write_file(other / "Song.mp3", "earlier");
  auto placed = place_file(f.source, other, "Song.mp3", PlaceMode::move);
  // Deliberately not an ASSERT: that would return at once and skip the removal of `other`, which
  // lies outside the temporary folder.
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
      // The first two chosen names, "Song.mp3" and "Song (2).mp3", are snatched just before the
      // write; the third call leaves "Song (3).mp3" free. Each loss must lead to the next number.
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
  // Takes every name just as it is chosen, so each attempt fails and the search has to end by
  // itself.
  auto always_taken = [&](const fs::path& target) {
    ++calls;
    test::write_file(target, "taken");
  };
  auto placed = place_file(f.source, f.out, "Song.mp3", PlaceMode::move, always_taken);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error(), "aucun nom libre dans le dossier cible");
  // "Song.mp3" is taken from the start and never reaches the hook. The numbers 2 up to
  // `highest_name_number` are then tried once each, which is one call fewer than that number.
  EXPECT_EQ(calls, highest_name_number - 1);
  EXPECT_EQ(test::read_file(f.source), song_bytes);
  EXPECT_EQ(test::read_file(f.out / "Song (9999).mp3"), "taken");
}

TEST(PlaceFile, ACopyThatFailsMidwayLeavesNoPartialTarget) {
  Folders f;
  // A file-size limit below the song's size makes the write fail after its first bytes.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process when the limit is passed. Ignored, it lets the write
  // fail with an error the code can report.
  auto* previous = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Only the soft limit is lowered, so it can be raised again afterwards. The song has 4003 bytes
  // and cannot fit into 1024.
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto copied = place_file(f.source, f.out, "Song.mp3", PlaceMode::copy);
  // Results are only collected while the limit holds. A failing ASSERT here would return before
  // the limit and the signal handler are restored and disturb later tests.
  const bool partial_left = fs::exists(f.out / "Song.mp3");
  const std::vector<std::string> left_after_copy = names_in(f.out);
  auto moved = place_file(f.source, f.out, "Song.mp3", PlaceMode::move);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous);

  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "File too large");
  EXPECT_FALSE(partial_left);
  // Checks the whole folder, because a leftover under a hidden temporary name would escape the
  // check for "Song.mp3".
  EXPECT_EQ(left_after_copy, std::vector<std::string>{}) << "a partial copy was left behind";
  // The rename needs no write and succeeds whatever the limit.
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(test::read_file(*moved), song_bytes);
}

TEST(PlaceFile, AMissingSourceIsTheSystemsError) {
  Folders f;
  // Both modes must report the system's own text and must not leave an empty target behind.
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
  // The current flags are read first and only the append bit is changed, so the folder's other
  // flags survive.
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
  // Cleared before any assertion: an early return would leave a folder whose entries cannot be
  // deleted, and the temporary folder could not be cleaned up.
  set_append_only(f.source.parent_path(), false);
  ASSERT_FALSE(placed);
  // The call reports failure although the target is complete. Callers must not take an error to
  // mean that nothing was written.
  EXPECT_EQ(placed.error(), "Operation not permitted");
  EXPECT_EQ(test::read_file(f.source), song_bytes);
  EXPECT_EQ(test::read_file(f.out / "Song.mp3"), song_bytes);
}

// ---------------------------------------------------------------- a run again after an interruption

/// What bears the first name (and "Song (2).mp3") before the song is placed as "Song.mp3".
struct TakenCase {
  const char* why;
  std::optional<std::string> first;   // content of "Song.mp3"; none: free
  std::optional<std::string> second;  // content of "Song (2).mp3"; none: free
  const char* expected;               // the name the song ends at
  bool already_there;                 // nothing written
};

class TakenName : public ::testing::TestWithParam<TakenCase> {};

/// `place_file` of the song, open, into `f.out` opened before `meanwhile` runs.
Result<Placement> place_open(const Folders& f, PlaceMode mode, const std::function<void()>& meanwhile = {}) {
  // The descriptors are only lent to `place_file`: they close when this function returns, so the
  // result must not depend on them.
  const UniqueFd source(::open(f.source.c_str(), O_RDONLY | O_CLOEXEC));
  const UniqueFd folder(::open(f.out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  if (source.get() < 0 || folder.get() < 0 || ::fstat(source.get(), &info) != 0) return fail("cannot open");
  // Runs after both opens and the `fstat`, so whatever it changes happens behind descriptors that
  // are already held.
  if (meanwhile) meanwhile();
  return place_file(OpenSource{f.source, source.get(), info}, TargetFolder{f.out, folder.get()}, "Song.mp3", mode);
}

TEST_P(TakenName, HoldingTheSameBytesMeansTheFileIsThere) {
  const TakenCase& c = GetParam();
  for (PlaceMode mode : {PlaceMode::copy, PlaceMode::move}) {
    Folders f;
    if (c.first) test::write_file(f.out / "Song.mp3", *c.first);
    if (c.second) test::write_file(f.out / "Song (2).mp3", *c.second);
    // Taken before placing, so that the comparison below also catches a hidden extra file.
    const std::vector<std::string> before = names_in(f.out);
    auto placed = place_open(f, mode);
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(placed->target, f.out / c.expected);
    EXPECT_EQ(placed->already_there, c.already_there);
    EXPECT_EQ(test::read_file(placed->target), song_bytes);
    if (c.already_there) {
      EXPECT_EQ(names_in(f.out), before) << "something was written";
      // Holds for a move too: with `already_there` set, the source stays and its fate is left to
      // the caller.
      EXPECT_TRUE(fs::exists(f.source)) << "a file found already there is no reason to delete its source";
    } else {
      EXPECT_EQ(fs::exists(f.source), mode == PlaceMode::copy);
    }
    // Files that held the names beforehand must keep their content in every case, whether or not
    // the song was found among them.
    if (c.first) {
      EXPECT_EQ(test::read_file(f.out / "Song.mp3"), *c.first);
    }
    if (c.second) {
      EXPECT_EQ(test::read_file(f.out / "Song (2).mp3"), *c.second);
    }
  }
}

// Only the full content counts. "same_size_other_bytes" has the same 4003 bytes in length and
// differs in the last three, so neither size nor a matching start is enough. In
// "numbered_name_holds_it" the search passes a foreign "Song.mp3" and stops at "Song (2).mp3",
// which holds the song, instead of writing "(3)".
INSTANTIATE_TEST_SUITE_P(
    Cases, TakenName,
    ::testing::Values(
        TakenCase{"same_bytes", song_bytes, std::nullopt, "Song.mp3", true},
        TakenCase{"same_size_other_bytes", std::string(4000, 'a') + "END", std::nullopt, "Song (2).mp3", false},
        TakenCase{"same_start_cut_short", song_bytes.substr(0, 1000), std::nullopt, "Song (2).mp3", false},
        TakenCase{"longer", song_bytes + "x", std::nullopt, "Song (2).mp3", false},
        TakenCase{"empty", "", std::nullopt, "Song (2).mp3", false},
        TakenCase{"numbered_name_holds_it", "another song", song_bytes, "Song (2).mp3", true},
        TakenCase{"both_taken_by_others", "another song", "a third", "Song (3).mp3", false}),
    [](const auto& info) { return std::string(info.param.why); });

// The folder's path swapped for a link once the folder is open: the file still goes into the
// folder that was opened, never where the link leads.
TEST(PlaceFile, WritesIntoTheOpenFolderWhateverItsPathLeadsToMeanwhile) {
  for (PlaceMode mode : {PlaceMode::copy, PlaceMode::move}) {
    Folders f;
    const fs::path elsewhere = f.dir / "elsewhere";
    fs::create_directories(elsewhere);
    auto placed = place_open(f, mode, [&] {
      // The open descriptor stays with the renamed folder, while the old path now leads to
      // `elsewhere`. Any step that used the path again would land there.
      fs::rename(f.out, f.dir / "opened");
      fs::create_directory_symlink(elsewhere, f.out);
    });
    ASSERT_TRUE(placed) << placed.error();
    EXPECT_EQ(test::read_file(f.dir / "opened" / "Song.mp3"), song_bytes);
    // Hidden names count as well, so not even a temporary copy may have passed through the link.
    EXPECT_EQ(names_in(elsewhere), std::vector<std::string>{});
  }
}

TEST(TakenName, ALinkToTheSameBytesIsNotTheFile) {
  Folders f;
  test::write_file(f.dir / "elsewhere.mp3", song_bytes);
  // Read through the link, the bytes are equal. It still only takes the name, because the folder
  // itself does not hold the song.
  fs::create_symlink(f.dir / "elsewhere.mp3", f.out / "Song.mp3");
  auto placed = place_file(f.source, f.out, "Song.mp3", PlaceMode::copy);
  ASSERT_TRUE(placed) << placed.error();
  EXPECT_EQ(*placed, f.out / "Song (2).mp3");
  EXPECT_TRUE(fs::is_symlink(f.out / "Song.mp3"));
}

// ---------------------------------------------------------------- partial copies

TEST(PartialCopy, APlacedCopyLeavesOnlyItsName) {
  for (PlaceMode mode : {PlaceMode::copy, PlaceMode::move}) {
    Folders f;
    // The taken name forces a numbered target, so the check also covers a placement that had to
    // pass over a name.
    test::write_file(f.out / "Song.mp3", "earlier");
    ASSERT_TRUE(place_file(f.source, f.out, "Song.mp3", mode));
    EXPECT_EQ(names_in(f.out), (std::vector<std::string>{"Song (2).mp3", "Song.mp3"}));
  }
}

TEST(PartialCopy, OnlyTheLeftoversOfADeadWriterAreRemoved) {
  test::TempDir dir;
  const fs::path folder = dir / "Rock";
  const std::string dead = ".tunegrove-4242-0.part";
  const std::string live = ".tunegrove-4243-0.part";
  test::write_file(folder / dead, "half a song");
  test::write_file(folder / live, "a song being written");
  test::write_file(folder / "Song.mp3", "a track");
  test::write_file(folder / ".tunegrove-notes.txt", "not a copy");
  test::write_file(folder / "song.part", "not ours");
  // A folder whose name fits the pattern must survive, since only files can be partial copies.
  fs::create_directories(folder / ".tunegrove-9-9.part");
  // A run still writing holds the lock on its partial copy.
  const int writer = ::open((folder / live).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // An flock lock belongs to the open file, not to the process. A second open of the same file is
  // therefore refused the lock even within this test, just as it would be from another run.
  ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);

  // Must run while `writer` is still open: closing it drops the lock, and the live copy would then
  // look abandoned.
  remove_partial_copies(folder);
  ::close(writer);

  EXPECT_EQ(names_in(folder), (std::vector<std::string>{live, ".tunegrove-9-9.part", ".tunegrove-notes.txt",
                                                         "Song.mp3", "song.part"}));
  EXPECT_TRUE(is_partial_copy_name(dead));
  // The prefix and suffix alone are not enough; something has to stand between them, as "4242-0"
  // does in the accepted name.
  EXPECT_FALSE(is_partial_copy_name(".tunegrove-.part"));
}

}  // namespace
}  // namespace tg
