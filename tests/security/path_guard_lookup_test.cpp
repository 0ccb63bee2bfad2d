// The path guard's single lookup per file: from a run's root or from the path alone, a file gets
// the canonical path, containment and refusal that resolving its path in full gives, and the
// descriptor it hands out reads the very file that was checked.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "security/path_guard.hpp"
#include "support/temp_dir.hpp"

namespace tg {
namespace {

namespace fs = std::filesystem;
using R = FileRejection;

const std::string song = std::string("\xFF\xFB\x90\x64", 4) + std::string(600, '\0') + "song";
const std::string other_song = std::string("\xFF\xFB\x90\x64", 4) + std::string(600, '\0') + "other";

/// A scanned folder `music` with links inside, out of it and to a key folder, beside a folder
/// `elsewhere`, a key folder and a link to the root itself.
struct Fixture {
  test::TempDir temp;
  fs::path dir = fs::canonical(temp.path());
  fs::path root = dir / "music";

  Fixture() {
    test::write_file(root / "Rock" / "a.mp3", song);
    test::write_file(root / "Rock" / "notes.txt", song);
    test::write_file(dir / "elsewhere" / "b.mp3", other_song);
    test::write_file(dir / "home" / ".gnupg" / "hidden.mp3", song);
    fs::create_directories(root / "Album.mp3");
    EXPECT_EQ(::mkfifo((root / "pipe.mp3").c_str(), 0600), 0);
    fs::create_symlink(root / "Rock" / "a.mp3", root / "alias.mp3");
    fs::create_symlink("../elsewhere/b.mp3", root / "far.mp3");
    fs::create_symlink(dir / "nowhere.mp3", root / "dangling.mp3");
    fs::create_directory_symlink(dir / "home" / ".gnupg", root / "keys");
    fs::create_directory_symlink("Rock", root / "rock-link");
    fs::create_directory_symlink(root, dir / "music-alias");
  }
};

struct LookupCase {
  const char* why;
  const char* path;       // below the fixture's folder
  const char* canonical;  // below the fixture's folder; null: does not resolve
  bool within_root;
  std::optional<FileRejection> rejection;
};

class Lookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, GivesWhatTheFullResolutionGives) {
  const LookupCase& c = GetParam();
  Fixture f;
  const GuardedRoot root(f.root);
  ASSERT_GE(root.descriptor(), 0);
  const fs::path path = f.dir / c.path;
  const std::optional<fs::path> canonical =
      c.canonical ? std::optional<fs::path>(f.dir / c.canonical) : std::nullopt;

  // The reference: the path resolved in full, by the library and by the by-path guard.
  std::error_code ec;
  const fs::path walked = fs::canonical(path, ec);
  EXPECT_EQ(ec ? std::nullopt : std::optional<fs::path>(walked), canonical);
  EXPECT_EQ(path_is_within(f.root, path), c.within_root);
  EXPECT_EQ(classify_file_safety(path), c.rejection);

  const GuardedFile by_path(path);
  const GuardedFile from_root(path, root);
  for (const GuardedFile* file : {&by_path, &from_root}) {
    const char* how = file == &by_path ? "by path" : "from the root";
    EXPECT_EQ(file->canonical(), canonical) << how;
    EXPECT_EQ(path_is_within(f.root, *file), c.within_root) << how;
    EXPECT_EQ(classify_file_safety(*file), c.rejection) << how;
    const bool regular = file->metadata() != nullptr && S_ISREG(file->metadata()->st_mode);
    EXPECT_EQ(file->read_descriptor() >= 0, regular) << how << ": only a regular file is opened";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Lookup,
    ::testing::Values(
        LookupCase{"plain_names", "music/Rock/a.mp3", "music/Rock/a.mp3", true, std::nullopt},
        LookupCase{"dot_dot_staying_inside", "music/Rock/../Rock/./a.mp3", "music/Rock/a.mp3", true, std::nullopt},
        LookupCase{"dot_dot_leaving", "music/../elsewhere/b.mp3", "elsewhere/b.mp3", false, std::nullopt},
        LookupCase{"link_inside", "music/alias.mp3", "music/Rock/a.mp3", true, std::nullopt},
        LookupCase{"link_leading_out", "music/far.mp3", "elsewhere/b.mp3", false, std::nullopt},
        LookupCase{"folder_link_inside", "music/rock-link/a.mp3", "music/Rock/a.mp3", true, std::nullopt},
        LookupCase{"folder_link_to_keys", "music/keys/hidden.mp3", "home/.gnupg/hidden.mp3", false, R::SensitivePath},
        LookupCase{"through_an_alias_of_the_root", "music-alias/Rock/a.mp3", "music/Rock/a.mp3", true, std::nullopt},
        LookupCase{"not_audio", "music/Rock/notes.txt", "music/Rock/notes.txt", true, R::NotAudioExtension},
        LookupCase{"folder", "music/Album.mp3", "music/Album.mp3", true, R::NotRegularFile},
        LookupCase{"fifo", "music/pipe.mp3", "music/pipe.mp3", true, R::NotRegularFile},
        LookupCase{"missing", "music/Rock/missing.mp3", nullptr, false, R::NotRegularFile},
        LookupCase{"dangling_link", "music/dangling.mp3", nullptr, false, R::NotRegularFile},
        LookupCase{"file_with_trailing_separator", "music/Rock/a.mp3/", nullptr, false, R::NotAudioExtension},
        LookupCase{"the_root_itself", "music", "music", true, R::NotAudioExtension}),
    [](const auto& info) { return std::string(info.param.why); });

/// The first bytes behind a descriptor, read at its start.
std::string head_of(int fd) {
  std::string bytes(song.size() + 16, '\0');
  const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return bytes;
}

TEST(Lookup, ReadsTheFileThatWasCheckedEvenWhenItsNameIsSwapped) {
  Fixture f;
  const GuardedRoot root(f.root);
  const fs::path path = f.root / "Rock" / "a.mp3";
  const GuardedFile by_path(path);
  const GuardedFile from_root(path, root);
  ASSERT_FALSE(classify_file_safety(by_path));
  // Another file takes the name between the lookup and the read.
  ASSERT_EQ(std::rename((f.dir / "elsewhere" / "b.mp3").c_str(), path.c_str()), 0);
  EXPECT_EQ(head_of(by_path.read_descriptor()), song);
  EXPECT_EQ(head_of(from_root.read_descriptor()), song);
}

TEST(Lookup, TheContentCheckLeavesTheDescriptorAtTheStart) {
  Fixture f;
  const GuardedRoot root(f.root);
  const GuardedFile file(f.root / "Rock" / "a.mp3", root);
  ASSERT_TRUE(is_genuine_audio_file(file));
  EXPECT_EQ(::lseek(file.read_descriptor(), 0, SEEK_CUR), 0);
}

// A NUL would let every system call see a shorter path than the text the name checks judged.
TEST(Lookup, APathHoldingANulNeverResolves) {
  Fixture f;
  const GuardedRoot root(f.root);
  const fs::path path((f.root / "Rock" / "a.mp3").native() + std::string("\0.flac", 6));
  EXPECT_FALSE(canonical_path(path));
  EXPECT_FALSE(GuardedFile(path).canonical());
  EXPECT_FALSE(GuardedFile(path, root).canonical());
  EXPECT_EQ(classify_file_safety(GuardedFile(path, root)), R::NotRegularFile);
  EXPECT_FALSE(path_is_within(f.root, path));
}

TEST(Lookup, ARootThatCannotBeOpenedLooksFilesUpByPath) {
  Fixture f;
  const GuardedRoot missing(f.dir / "gone");
  EXPECT_LT(missing.descriptor(), 0);
  const GuardedFile file(f.root / "alias.mp3", missing);
  EXPECT_EQ(file.canonical(), f.root / "Rock" / "a.mp3");
  EXPECT_FALSE(classify_file_safety(file));
}

// The reading phase of a run: only a regular file reached through plain names below the root,
// no link anywhere on the way, whether the kernel resolves it at once or one name at a time.
TEST(Lookup, BeneathTheRootOnlyPlainNamesToARegularFileOpen) {
  Fixture f;
  fs::create_symlink(f.root / "Rock", f.root / "Rock" / "self");
  const GuardedRoot root(f.root);
  struct Case {
    const char* path;  // below the fixture's folder
    bool opens;
  };
  const Case cases[] = {
      {"music/Rock/a.mp3", true},
      {"music/Rock/../Rock/a.mp3", false},   // not plain names
      {"music/alias.mp3", false},            // a link to a file inside
      {"music/rock-link/a.mp3", false},      // a folder link on the way
      {"music/Rock/self/a.mp3", false},      // a link deeper on the way
      {"music/far.mp3", false},
      {"music/keys/hidden.mp3", false},
      {"music-alias/Rock/a.mp3", false},     // not spelled below the root
      {"elsewhere/b.mp3", false},
      {"music/pipe.mp3", false},
      {"music/Album.mp3", false},
      {"music/Rock/missing.mp3", false},
      {"music", false},
  };
  for (const Case& c : cases) {
    const fs::path path = f.dir / c.path;
    const GuardedFile file = GuardedFile::beneath(path, root);
    EXPECT_EQ(file.read_descriptor() >= 0, c.opens) << c.path;
    EXPECT_EQ(file.canonical().has_value(), c.opens) << c.path;
    EXPECT_EQ(file.metadata() != nullptr, c.opens) << c.path;
    if (c.opens) {
      EXPECT_EQ(head_of(file.read_descriptor()), song) << c.path;
    }

    const auto relative = fs::path(c.path).lexically_relative("music");
    for (const bool one_resolution : {true, false}) {
      const int fd = open_regular_beneath(root.descriptor(), relative, one_resolution);
      EXPECT_EQ(fd >= 0, c.opens) << c.path << (one_resolution ? " at once" : " by names");
      if (fd >= 0) ::close(fd);
    }
  }
  EXPECT_LT(GuardedFile::beneath(f.root / "Rock" / "a.mp3", GuardedRoot(f.dir / "gone")).read_descriptor(), 0)
      << "no root, no lookup by path";
}

TEST(CanonicalPath, AgreesWithTheLibrarysWalk) {
  Fixture f;
  const fs::path cases[] = {
      f.root,
      f.root / "Rock" / ".." / "Rock/",
      f.root / "alias.mp3",
      f.root / "far.mp3",
      f.root / "keys",
      f.dir / "music-alias" / "rock-link" / "a.mp3",
      f.root / "pipe.mp3",
      fs::relative(f.root / "Rock" / "a.mp3"),
  };
  for (const fs::path& path : cases) EXPECT_EQ(canonical_path(path).value(), fs::canonical(path)) << path;

  EXPECT_EQ(canonical_path(f.root / "missing.mp3").error(), "No such file or directory");
  EXPECT_EQ(canonical_path(f.root / "dangling.mp3").error(), "No such file or directory");
  EXPECT_EQ(canonical_path("").error(), "No such file or directory");
  EXPECT_EQ(canonical_path(f.root / "Rock" / "a.mp3" / "x").error(), "Not a directory");
}

}  // namespace
}  // namespace tg
