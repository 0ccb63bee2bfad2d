// The walk to a folder below a destination: found one name at a time from the destination's
// descriptor, missing levels made on request, a link at any level refused and nothing made where
// it leads, and a canonical folder opened only when no link has come on its way since.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "security/guarded_file.hpp"
#include "support/temp_dir.hpp"

namespace tg {
namespace {

namespace fs = std::filesystem;

/// A destination `dest` with a real folder, a link to a folder beside it, a deeper link and a file.
struct Destination {
  test::TempDir temp;
  fs::path dir = fs::canonical(temp.path());
  fs::path dest = dir / "dest";
  fs::path outside = dir / "outside";
  UniqueFd base;

  Destination() {
    fs::create_directories(dest / "Rock");
    fs::create_directories(dest / "Pop");
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, dest / "Jazz");
    fs::create_directory_symlink(outside, dest / "Pop" / "Old");
    test::write_file(dest / "notes", "a file");
    base = UniqueFd(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
};

/// Whether the descriptor is the folder at `path`.
bool is_folder_at(int fd, const fs::path& path) {
  struct stat a {}, b {};
  return fd >= 0 && ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && S_ISDIR(a.st_mode) &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct WalkCase {
  const char* why;
  const char* relative;
  bool create;
  bool link;  // refused for a link on the way
  int error;  // 0: the folder at dest/relative is open
};

class FolderBeneath : public ::testing::TestWithParam<WalkCase> {};

TEST_P(FolderBeneath, FollowsNoLinkOnTheWay) {
  const WalkCase& c = GetParam();
  Destination d;
  ASSERT_TRUE(d.base.is_open());
  const BeneathFolder walked = open_folder_beneath(d.base.get(), c.relative, c.create);
  EXPECT_EQ(walked.link_on_the_way, c.link);
  EXPECT_EQ(walked.error, c.error) << std::strerror(walked.error);
  EXPECT_EQ(walked.folder.is_open(), c.error == 0);
  if (c.error == 0) {
    EXPECT_TRUE(is_folder_at(walked.folder.get(), d.dest / c.relative));
  }
  EXPECT_EQ(fs::directory_iterator(d.outside), fs::directory_iterator()) << "something was made through a link";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderBeneath,
    ::testing::Values(WalkCase{"existing_level", "Rock", false, false, 0},
                      WalkCase{"missing_levels_made", "Metal/Doom", true, false, 0},
                      WalkCase{"missing_without_making", "Metal", false, false, ENOENT},
                      WalkCase{"empty_is_the_base_itself", "", false, false, 0},
                      WalkCase{"link_level", "Jazz", true, true, ELOOP},
                      WalkCase{"below_a_link_level", "Jazz/Bebop", true, true, ELOOP},
                      WalkCase{"deeper_link_level", "Pop/Old", true, true, ELOOP},
                      WalkCase{"a_file_on_the_way", "notes/x", true, false, ENOTDIR},
                      WalkCase{"climbing_out", "../outside", true, false, EINVAL}),
    [](const auto& info) { return std::string(info.param.why); });

TEST(FolderBeneath, MakesNoLevelWhenNotAsked) {
  Destination d;
  (void)open_folder_beneath(d.base.get(), "Metal/Doom", false);
  EXPECT_FALSE(fs::exists(d.dest / "Metal"));
}

TEST(CanonicalFolder, OpensOnlyAWayWithoutLinks) {
  Destination d;
  const BeneathFolder rock = open_canonical_folder(d.dest / "Rock");
  EXPECT_TRUE(is_folder_at(rock.folder.get(), d.dest / "Rock"));
  EXPECT_TRUE(open_canonical_folder(d.dest / "Jazz").link_on_the_way);
  EXPECT_EQ(open_canonical_folder("dest/Rock").error, EINVAL);
}

}  // namespace
}  // namespace tg
