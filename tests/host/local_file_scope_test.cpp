// The local-file scope: what the page may load from the disk, and the decoding of its addresses.

#include <gtest/gtest.h>

#include "host/local_file_scope.hpp"
#include "support/temp_dir.hpp"

namespace tg {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> deny = {"$HOME/.ssh/**",         "$HOME/.gnupg/**",        "$HOME/.aws/**",
                                       "**/Windows/System32/**", "**/Windows/SysWOW64/**", "**/Program Files/**",
                                       "**/Program Files (x86)/**"};

TEST(GlobMatch, Table) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  } cases[] = {
      {"/home/a/.ssh/**", "/home/a/.ssh/id_rsa", true},
      {"/home/a/.ssh/**", "/home/a/.ssh/deep/er/key", true},
      {"/home/a/.ssh/**", "/home/a/.sshx/key", false},
      {"/home/a/.ssh/**", "/home/b/.ssh/key", false},
      {"**/Program Files/**", "/mnt/c/Program Files/app/x.mp3", true},
      {"**/Program Files/**", "/Program Files/x.mp3", true},
      {"**/Program Files/**", "/mnt/c/Program Files (x86)/x.mp3", false},
      {"**/Program Files (x86)/**", "/mnt/c/Program Files (x86)/x.mp3", true},
      {"**/Windows/System32/**", "/mnt/c/windows/system32/x", false},  // case counts on this system
      {"/music/*.mp3", "/music/a.mp3", true},
      {"/music/*.mp3", "/music/sub/a.mp3", false},
      {"/music/*.mp3", "/music/.hidden.mp3", true},
      {"/music/?.mp3", "/music/a.mp3", true},
      {"/music/?.mp3", "/music/ab.mp3", false},
      {"**/a*/b", "/x/ay/z/a/b", true},
      {"**/a*/b", "/x/ay/z/b", false},
      {"", "", true},
      {"**", "/anything/at/all", true},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.path), c.matches) << c.pattern << " ~ " << c.path;
}

// Members are built in declaration order, so `home` must stay first: the two paths and the scope
// are made from it.
struct ScopeFixture : ::testing::Test {
  test::TempDir home;
  fs::path music = home / "Music";
  fs::path data = home / ".local/share/com.orvel.tunegrove";
  LocalFileScope scope{deny, home.path()};

  void SetUp() override {
    test::write_file(music / "a.mp3", "ID3 song");
    test::write_file(music / "Program Files/b.mp3", "ID3 hidden");
    test::write_file(home / ".ssh/id_rsa", "secret");
    test::write_file(data / "tunegrove.db", "database");
    test::write_file(home / "Other/c.mp3", "ID3 elsewhere");
    // Both links lie inside `music` but lead out of it, one to a denied file and one to a folder
    // beside it. Only following them reveals that.
    fs::create_symlink(home / ".ssh/id_rsa", music / "key.mp3");
    fs::create_symlink(home / "Other", music / "linked");
    scope.protect_folder(data);
  }
};

// A new scope has no roots, so even an existing, harmless file is refused.
TEST_F(ScopeFixture, NothingIsServedBeforeAGrant) {
  auto refused = scope.resolve(music / "a.mp3");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "outside the granted folders");
}

// Paths are resolved before they are judged: `Program Files/../a.mp3` comes down to `a.mp3` and is
// served although its spelling touches a denied folder, while a link is judged by where it leads.
TEST_F(ScopeFixture, AGrantedFolderServesItsFilesAndNothingDenied) {
  ASSERT_TRUE(scope.allow(music));
  struct Case {
    fs::path requested;
    bool served;
  } cases[] = {
      {music / "a.mp3", true},
      {music / "Program Files/../a.mp3", true},
      {music / "Program Files/b.mp3", false},  // a deny pattern wins over the grant
      {music / "key.mp3", false},              // a link out to .ssh
      {music / "linked/c.mp3", false},         // a link out of the granted folder
      {home / "Other/c.mp3", false},
      {music / "missing.mp3", false},
      {music, false},  // a folder is not a file
      {"relative/a.mp3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.resolve(c.requested).has_value(), c.served) << c.requested;
  // The answer is the resolved path, not the one requested.
  EXPECT_EQ(*scope.resolve(music / "Program Files/../a.mp3"), fs::canonical(music / "a.mp3"));
}

// The grant covers all three files, so the two refusals come from rules that outrank it. No deny
// pattern names the data folder; `protect_folder` alone keeps it back, with a message of its own.
TEST_F(ScopeFixture, GrantingTheHomeFolderStillKeepsSecretsAndTheDataFolder) {
  ASSERT_TRUE(scope.allow(home.path()));
  EXPECT_TRUE(scope.resolve(home / "Other/c.mp3"));
  EXPECT_EQ(scope.resolve(home / ".ssh/id_rsa").error(), "denied by the local-file scope");
  EXPECT_EQ(scope.resolve(data / "tunegrove.db").error(), "inside the application data folder");
}

// `music/.` and `music` are one folder, so the third call adds no root yet still returns true: the
// result says that the folder is granted, not that it is new. A link is stored as its target.
// Files, missing folders and relative paths are refused.
TEST_F(ScopeFixture, GrantsAreCanonicalAndCountedOnce) {
  EXPECT_TRUE(scope.allow(music / "."));
  EXPECT_TRUE(scope.allow(music / "linked"));
  EXPECT_TRUE(scope.allow(music));
  EXPECT_EQ(scope.roots(), (std::vector<fs::path>{fs::canonical(music), fs::canonical(home / "Other")}));
  EXPECT_FALSE(scope.allow(music / "a.mp3"));
  EXPECT_FALSE(scope.allow(home / "missing"));
  EXPECT_FALSE(scope.allow("relative"));
}

// One bad escape rejects the whole text: `%2` is cut short and `zz` is not hexadecimal. `%00` is
// well formed but refused as well, since a zero byte would end the path early in system calls.
// Decoding works on bytes, so `%C3%A9` gives the two bytes of `é`.
TEST(PercentDecode, Table) {
  EXPECT_EQ(percent_decode("%2Fmusic%2Fa%20b.mp3"), "/music/a b.mp3");
  EXPECT_EQ(percent_decode("%C3%A9t%C3%A9"), "été");
  EXPECT_EQ(percent_decode("plain"), "plain");
  EXPECT_EQ(percent_decode("%2"), std::nullopt);
  EXPECT_EQ(percent_decode("%zz"), std::nullopt);
  EXPECT_EQ(percent_decode("a%00b"), std::nullopt);
}

}  // namespace
}  // namespace tg
