// A start on a data folder that cannot serve stops at once with one French sentence naming the
// folder or the database and what to do, the system's own text kept at its end; nothing is
// answered and nothing is created elsewhere.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/stdio_process.hpp"
#include "support/temp_dir.hpp"
#include "support/tmpfs_mount.hpp"

namespace tg {
namespace {

namespace fs = std::filesystem;

// Starts the real program on data folders spoiled in one way each and checks that it stops with a
// non-zero code and the right French message. Each table row's prepare builds the bad place under
// a fresh temporary folder and returns the data home. start_as then forks, runs the program there
// and collects its standard error, and the test looks for the expected pieces in order. An empty
// string from prepare or program_for means the case is skipped rather than failed. Root bypasses
// permission bits, so the cases about rights run as this uid when the tests run as root.
constexpr uid_t nobody = 65534;

/// The program to start as `uid`: the one under test for this process's own user, a copy that
/// `uid` can reach for another; empty, with the reason in `why`, when there is none.
std::string program_for(uid_t uid, std::string& why) {
  return uid == ::geteuid() ? test::program_path() : test::program_for_any_user(why);
}

/// The program's standard error and exit code, run as `uid` (root's tests use nobody to meet
/// permissions) with standard input closed.
std::pair<std::string, int> start_as(uid_t uid, const std::string& program,
                                     const std::map<std::string, std::string>& env) {
  // Only standard error goes through this pipe. A result code of -1 means the pipe itself could
  // not be made and no program ran.
  int err[2];
  if (::pipe(err) != 0) return {"pipe failed", -1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], 2);
    ::close(err[0]);
    // Opened for both reading and writing because the one descriptor becomes standard input and
    // standard output. A program that does start reads end of file at once instead of waiting for
    // requests.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups or gid. Code 126 marks a failed switch of user and 127 a failed exec; both are
    // non-zero, so it is the message check that tells them from a real refusal.
    if (uid != ::geteuid() && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(126);
    // These strings own the bytes that envp points into. The list is completed before the first
    // pointer is taken, because a push_back that reallocates can move the characters of short
    // strings. The child gets these entries only, not the environment of the test.
    std::vector<std::string> texts;
    for (const auto& [k, v] : env) texts.push_back(k + "=" + v);
    // In a build with AddressSanitizer, a leak report at exit would add text to standard error and
    // could change the exit code that the test reads.
    texts.push_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> envp;
    for (auto& t : texts) envp.push_back(t.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--stdio"), nullptr};
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(err[1]);
  std::string text;
  char buffer[4096];
  // Reading ends when the last write end is closed, which is why the parent closes its own copy
  // first. The pipe is drained before waitpid: a child blocked on a full pipe would never exit.
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A death by signal is folded into the same number as in a shell: SIGSEGV, 11, gives 139, and
  // SIGABRT, 6, gives 134.
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

// One row of the table below. What prepare mounts goes into a vector owned by the test, so the
// mounts are still there when the program runs.
struct StartCase {
  // Used as the suffix of the test name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* why;
  /// Prepares the folder under `base` and gives XDG_DATA_HOME; empty: the case cannot be made here.
  std::function<std::string(const fs::path& base, std::vector<std::unique_ptr<test::TmpfsMount>>& mounts)> prepare;
  bool as_nobody;  // meets permissions only as another user than root
  // The message is cut into pieces so that the path of the temporary folder, which is not known
  // when the table is written, can be skipped between them.
  std::vector<std::string> expected;  // pieces of the message, in order
};

const fs::path data_name = "com.orvel.tunegrove";

// Builds a data home on a small file system of its own and then makes it read-only. It returns an
// empty string, which skips the case, when not run as root or when mounting or sealing fails.
std::string read_only_mount(const fs::path& base, std::vector<std::unique_ptr<test::TmpfsMount>>& mounts, bool with_folder) {
  if (::geteuid() != 0) return {};
  auto& mount = mounts.emplace_back(std::make_unique<test::TmpfsMount>(base / "ro", "1m"));
  if (!mount->mounted()) return {};
  // Has to come before the seal, since nothing can be created on the mount afterwards.
  if (with_folder) fs::create_directories(base / "ro" / data_name);
  if (!mount->seal()) return {};
  return (base / "ro").string();
}

class StartError : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartError, StopsWithAFrenchSentenceNamingThePlace) {
  const StartCase& c = GetParam();
  test::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);  // reachable by nobody
  // Declared after dir, so it is destroyed first: the mounts go before the folder that holds them.
  std::vector<std::unique_ptr<test::TmpfsMount>> mounts;
  const std::string data_home = c.prepare(dir.path(), mounts);
  if (data_home.empty()) GTEST_SKIP() << "cannot be made here (needs root and mounts)";
  const uid_t uid = c.as_nobody && ::geteuid() == 0 ? nobody : ::geteuid();
  if (c.as_nobody && uid == 0) GTEST_SKIP();
  std::string why;
  const std::string program = program_for(uid, why);
  if (program.empty()) GTEST_SKIP() << why;

  // HOME points into the temporary folder too, so a fallback to the home folder would not touch
  // the real one.
  const auto [err, code] = start_as(uid, program, {{"XDG_DATA_HOME", data_home}, {"HOME", dir.path().string()}});
  EXPECT_NE(code, 0) << err;
  std::size_t at = 0;
  // The search for a piece starts after the end of the one before, so the right words in the wrong
  // order fail. A missing piece leaves the position where it was, and the later ones are still
  // looked for and reported.
  for (const std::string& piece : c.expected) {
    const std::size_t found = err.find(piece, at);
    EXPECT_NE(found, std::string::npos) << "missing «" << piece << "» in: " << err;
    if (found != std::string::npos) at = found + piece.size();
  }
}

// Each step adds 61 bytes, a separator and 60 letters, until the path has at least 560. From a
// base of 20 bytes, eight steps give 508 and the ninth 569. That is over the 512 of the message
// even before the folder and database names are added, while each single name stays short enough
// for common file systems.
std::string long_path(const fs::path& base) {
  fs::path deep = base;
  while (deep.native().size() < 560) deep /= std::string(60, 'p');
  return deep.string();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartError,
    ::testing::Values(
        StartCase{"read_only_file_system",
                  [](const fs::path& base, auto& mounts) { return read_only_mount(base, mounts, false); }, false,
                  {"[tunegrove] setup failed: Le dossier de données « ", "/ro/com.orvel.tunegrove » est sur un support "
                   "en lecture seule : choisissez un emplacement où écrire avec XDG_DATA_HOME (Read-only file system)."}},
        StartCase{"existing_folder_on_a_read_only_file_system",
                  [](const fs::path& base, auto& mounts) { return read_only_mount(base, mounts, true); }, false,
                  {"setup failed: Le dossier de données « ", "/ro/com.orvel.tunegrove » est sur un support en lecture "
                   "seule", "(Read-only file system)."}},
        StartCase{"parent_not_writable",
                  [](const fs::path& base, auto&) {
                    // The folder is made first and loses its write bits after; mode 0555 still
                    // lets the program enter it, so only creating the data folder inside is
                    // refused.
                    fs::create_directories(base / "locked");
                    ::chmod((base / "locked").c_str(), 0555);
                    return (base / "locked").string();
                  },
                  true,
                  {"setup failed: Le dossier de données « ", "/locked/com.orvel.tunegrove » ne peut pas être créé ou "
                   "écrit faute de droits : vérifiez les droits de son dossier parent ou choisissez un autre "
                   "emplacement avec XDG_DATA_HOME (Permission denied)."}},
        StartCase{"folder_owned_by_someone_else",
                  [](const fs::path& base, auto&) {
                    // With mode 0777 anyone may write here, so when root prepares the folder and
                    // another user starts the program, the owner is the only ground for refusal.
                    fs::create_directories(base / "theirs" / data_name);
                    ::chmod((base / "theirs" / data_name).c_str(), 0777);
                    return (base / "theirs").string();
                  },
                  true,
                  {"setup failed: Le dossier de données « ", "/theirs/com.orvel.tunegrove » appartient à un autre "
                   "utilisateur : reprenez-en la propriété ou choisissez un autre emplacement avec XDG_DATA_HOME "
                   "(Operation not permitted)."}},
        StartCase{"database_path_over_the_file_layers_limit",
                  [](const fs::path& base, auto&) { return long_path(base); }, false,
                  {"[tunegrove] sqlite init: sqlite open: Le chemin de la base de données « ",
                   "/com.orvel.tunegrove/tunegrove.db » dépasse les 512 octets que SQLite accepte : choisissez un "
                   "dossier de données plus court avec XDG_DATA_HOME (unable to open database file)."}},
        StartCase{"database_is_a_folder",
                  [](const fs::path& base, auto&) {
                    // A folder takes the exact path of the database file. The expected text ends
                    // at the opening bracket, which leaves the system's own wording free.
                    fs::create_directories(base / "share" / data_name / "tunegrove.db");
                    return (base / "share").string();
                  },
                  false,
                  {"sqlite init: sqlite open: La base de données « ", "/tunegrove.db » est un dossier : déplacez-le ou "
                   "choisissez un autre dossier de données avec XDG_DATA_HOME ("}},
        StartCase{"database_is_no_database",
                  [](const fs::path& base, auto&) {
                    test::write_file(base / "share" / data_name / "tunegrove.db", std::string(8192, '\x13'));
                    return (base / "share").string();
                  },
                  false,
                  {"[tunegrove] sqlite init: sqlite pragma: La base de données « ", "/tunegrove.db » est endommagée ou "
                   "n’est pas une base SQLite : elle est laissée telle quelle ; mettez-la de côté (en la renommant) pour "
                   "repartir d’une base vide, ou choisissez un autre dossier de données avec XDG_DATA_HOME (file is not "
                   "a database)."}}),
    [](const auto& info) { return std::string(info.param.why); });

// Needs a real database, so a normal start creates one before the file loses its write permission.
// The path is known here, which allows the whole sentence to be matched in one search.
TEST(StartError, AReadOnlyDatabaseFileIsNamedBeforeAnyWriteFails) {
  test::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const fs::path data = dir / "share" / data_name;
  {
    // With its input closed the program sets up the folder and database and ends with 0. The block
    // makes sure this process is gone before the files are changed.
    test::StdioProcess first({{"XDG_DATA_HOME", (dir / "share").string()}});
    first.close_input();
    ASSERT_EQ(first.wait_exit(), 0) << first.stderr_text();
  }
  ::chmod(data.c_str(), 0777);
  ::chmod((data / "tunegrove.db").c_str(), 0444);
  // Leaves the read-only main file alone in the folder, without write-ahead log or shared-memory
  // file from the first start. Removing a file that does not exist is no error.
  for (const char* companion : {"-wal", "-shm"}) fs::remove(data / (std::string("tunegrove.db") + companion));
  const uid_t uid = ::geteuid() == 0 ? nobody : ::geteuid();
  if (uid == 0) GTEST_SKIP();
  std::string why;
  const std::string program = program_for(uid, why);
  if (program.empty()) GTEST_SKIP() << why;
  // As nobody the folder is not its own: that is refused first, so the folder is handed over.
  if (uid == nobody) ::chown(data.c_str(), nobody, nobody);
  const auto [err, code] =
      start_as(uid, program, {{"XDG_DATA_HOME", (dir / "share").string()}, {"HOME", dir.path().string()}});
  EXPECT_NE(code, 0);
  EXPECT_NE(err.find("sqlite init: sqlite open: La base de données « " + (data / "tunegrove.db").string() +
                     " » est en lecture seule : rendez-la modifiable ou choisissez un autre dossier de données avec "
                     "XDG_DATA_HOME (attempt to write a readonly database)."),
            std::string::npos)
      << err;
}

}  // namespace
}  // namespace tg
