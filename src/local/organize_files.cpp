#include "local/organize_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/file.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "core/diag.hpp"
#include "local/target_names.hpp"
#include "security/guarded_file.hpp"

namespace tg {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t copy_buffer_size = 1 << 20;

/// System errors the person can act on, said in their words; the system's text follows.
struct ErrorSentence {
  int error;
  std::string_view sentence;
};
constexpr ErrorSentence error_sentences[] = {
    {ENOSPC, "le disque de destination est plein"},
};

/// Closing a duplicate flushes as the last close would (network file systems report late write
/// errors there) while the original keeps its lock: 0 or the errno.
int close_duplicate(int fd) {
  const int copy = ::dup(fd);
  if (copy < 0) return errno;
  return ::close(copy) == 0 ? 0 : errno;
}

enum class WriteStatus { done, taken, failed };

struct WriteOutcome {
  WriteStatus status;
  int error = 0;
};

/// The file a write copies from: the caller's open descriptor, or the source opened on the first
/// copy attempt and kept for the next ones.
class CopySource {
 public:
  explicit CopySource(const fs::path& path) : path_(path), fd_(-1) {}
  explicit CopySource(const OpenSource& open)
      : path_(open.path), fd_(open.descriptor), info_(open.metadata), ready_(true) {}
  ~CopySource() {
    if (owned_) ::close(fd_);
  }
  CopySource(const CopySource&) = delete;
  CopySource& operator=(const CopySource&) = delete;

  const fs::path& path() const { return path_; }
  int descriptor() const { return fd_; }
  const struct stat& metadata() const { return info_; }

  /// Opens the source when needed: 0, or the errno of the failure (tried again on the next call).
  int open() {
    if (ready_) return 0;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno;
    if (::fstat(fd, &info_) != 0) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    fd_ = fd;
    owned_ = ready_ = true;
    return 0;
  }

 private:
  const fs::path& path_;
  int fd_;
  struct stat info_ {};
  bool ready_ = false;
  bool owned_ = false;
};

/// Reads up to `size` bytes at `offset`, retrying short reads: the count read (less only at the
/// end of the file), or -1 with errno set.
ssize_t read_fully(int fd, char* into, std::size_t size, off_t offset) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, into + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

/// Copies `in` from `offset` to its end (or `limit` bytes) through a buffer: 0 or the errno.
int copy_by_buffer(int in, int out, off_t offset, std::optional<off_t> limit = std::nullopt) {
  std::vector<char> buffer(copy_buffer_size);
  for (off_t copied = 0;;) {
    std::size_t want = buffer.size();
    if (limit) want = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(want), *limit - copied));
    if (want == 0) return 0;
    const ssize_t got = ::pread(in, buffer.data(), want, offset + copied);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    copied += got;
    for (ssize_t written = 0; written < got;) {
      const ssize_t n = ::write(out, buffer.data() + written, static_cast<std::size_t>(got - written));
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      written += n;
    }
  }
}

#ifdef TUNEGROVE_DEBUG_BUILD
/// Test builds only: TUNEGROVE_TEST_COPY_PAUSE_AT=N stops every copy of a file larger than N
/// bytes after its first N bytes, says so on standard error and waits there for good, so that a
/// test can kill the process in the middle of a copy.
void pause_copy_for_tests(int in, int out, off_t size) {
  const char* text = std::getenv("TUNEGROVE_TEST_COPY_PAUSE_AT");
  if (text == nullptr) return;
  const off_t pause_at = std::atoll(text);
  if (pause_at <= 0 || size <= pause_at) return;
  (void)copy_by_buffer(in, out, 0, pause_at);
  diag("test: copie en pause");
  for (;;) ::pause();
}
#endif

/// Copies the whole content of `in`, from its start, to `out`: in the kernel where the file
/// systems allow it, else through a buffer. Gives 0 or the errno of the failure.
int copy_content(int in, int out, off_t size) {
#ifdef TUNEGROVE_DEBUG_BUILD
  pause_copy_for_tests(in, out, size);
#endif
  off_t copied = 0;
  for (;;) {
    const ssize_t n = ::copy_file_range(in, &copied, out, nullptr, copy_buffer_size * 64, 0);
    if (n > 0) continue;
    if (n == 0) {
      // Some file systems report an empty file through this call: read it by hand then.
      if (copied == 0 && size > 0) break;
      return 0;
    }
    if (errno == EINTR) continue;
    const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                             errno == EPERM || errno == EBADF;
    if (copied == 0 && unsupported) break;
    return errno;
  }
  return copy_by_buffer(in, out, 0);
}

/// The file `name` of `folder` (met with `info`, not followed if a link) is the source itself or
/// holds exactly its bytes: sizes first, then the content.
bool holds_same_bytes(CopySource& source, const TargetFolder& folder, const std::string& name, const struct stat& info) {
  if (!S_ISREG(info.st_mode) || source.open() != 0) return false;
  const struct stat& own = source.metadata();
  if (info.st_size != own.st_size) return false;
  UniqueFd other(::openat(folder.descriptor, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  struct stat opened {};
  if (!other.is_open() || ::fstat(other.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
      opened.st_size != own.st_size)
    return false;
  if (opened.st_dev == own.st_dev && opened.st_ino == own.st_ino) return true;
  std::vector<char> mine(copy_buffer_size), theirs(copy_buffer_size);
  for (off_t offset = 0;;) {
    const ssize_t a = read_fully(source.descriptor(), mine.data(), mine.size(), offset);
    const ssize_t b = read_fully(other.get(), theirs.data(), theirs.size(), offset);
    if (a < 0 || b < 0 || a != b) return false;
    if (a == 0) return true;
    if (std::memcmp(mine.data(), theirs.data(), static_cast<std::size_t>(a)) != 0) return false;
    offset += a;
  }
}

/// How a complete copy is put at its name without replacing anything, from the best the folder's
/// file system allows down to the last resort; a refusal moves to the next way for good.
enum class CommitWay { rename_no_replace, link, claim_then_rename };

/// Whether copies may be written as unnamed files (test builds can refuse them, to walk the named
/// way on a file system that has them).
bool unnamed_copies_allowed() {
#ifdef TUNEGROVE_DEBUG_BUILD
  if (std::getenv("TUNEGROVE_TEST_NAMED_COPIES") != nullptr) return false;
#endif
  static const bool proc_fds = ::access("/proc/self/fd", X_OK) == 0;
  return proc_fds;
}

/// A copy being written: where the file system allows, an unnamed file of the target folder
/// (nothing of it is ever seen, and a kill leaves nothing behind), linked at its real name once
/// complete; elsewhere a hidden file whose name no scan takes for a track (`is_partial_copy_name`),
/// renamed once complete. The named one holds a lock while it lives, so that
/// `remove_partial_copies` leaves it alone; either is removed on every way out that did not put it
/// in place.
class PartialCopy {
 public:
  explicit PartialCopy(const TargetFolder& folder) : folder_(folder) {}
  ~PartialCopy() { discard(); }
  PartialCopy(const PartialCopy&) = delete;
  PartialCopy& operator=(const PartialCopy&) = delete;

  bool written() const { return written_; }

  /// Writes the whole source under a new partial name; `durable` flushes it to the disk before
  /// it counts as written. 0 or the errno of the failure (nothing is left behind then).
  int write(CopySource& source, bool durable) {
    if (const int error = source.open(); error != 0) return error;
    if (const int error = create(source.metadata().st_mode & 0777); error != 0) return error;
    int error = copy_content(source.descriptor(), fd_.get(), source.metadata().st_size);
    if (error == 0 && durable && ::fsync(fd_.get()) != 0) error = errno;
    if (error == 0) error = close_duplicate(fd_.get());
    if (error != 0) {
      discard();
      return error;
    }
    written_ = true;
    return 0;
  }

  /// Puts the written copy at `target` (a name of the folder) unless something already bears it.
  WriteOutcome commit(const std::string& target, CommitWay& way) {
    const int dir = folder_.descriptor;
    if (unnamed_) {
      // Linking never replaces: a taken name answers EEXIST and the copy waits for the next one.
      const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
      if (::linkat(AT_FDCWD, self.c_str(), dir, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return placed();
      return {errno == EEXIST ? WriteStatus::taken : WriteStatus::failed, errno};
    }
    if (way == CommitWay::rename_no_replace) {
      if (::renameat2(dir, name_.c_str(), dir, target.c_str(), RENAME_NOREPLACE) == 0) return placed();
      if (errno == EEXIST) return {WriteStatus::taken, errno};
      if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return {WriteStatus::failed, errno};
      way = CommitWay::link;
    }
    if (way == CommitWay::link) {
      if (::linkat(dir, name_.c_str(), dir, target.c_str(), 0) == 0) {
        ::unlinkat(dir, name_.c_str(), 0);  // when this fails, the next organise of the folder removes it
        return placed();
      }
      if (errno == EEXIST) return {WriteStatus::taken, errno};
      if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) return {WriteStatus::failed, errno};
      way = CommitWay::claim_then_rename;
    }
    // Neither way exists here (FAT, some network shares): the name is claimed by an empty file of
    // our own, which the complete copy then replaces. Only that empty file can ever be replaced.
    UniqueFd claim(::openat(dir, target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600));
    if (!claim.is_open()) return {errno == EEXIST ? WriteStatus::taken : WriteStatus::failed, errno};
    if (::renameat(dir, name_.c_str(), dir, target.c_str()) != 0) {
      const int error = errno;
      ::unlinkat(dir, target.c_str(), 0);
      return {WriteStatus::failed, error};
    }
    return placed();
  }

 private:
  /// A fresh partial file, locked: 0 or the errno. A name that a cleaner removed between its
  /// creation and the lock is given up for another.
  int create(mode_t mode) {
    if (unnamed_copies_allowed()) {
      // Any refusal (a file system without unnamed files) leaves the named way to say what fails.
      UniqueFd fd(::openat(folder_.descriptor, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode | 0200));
      if (fd.is_open()) {
        if (mode != (mode | 0200)) (void)::fchmod(fd.get(), mode);
        fd_ = std::move(fd);
        unnamed_ = true;
        return 0;
      }
    }
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = std::string(partial_copy_prefix) + std::to_string(::getpid()) + "-" +
                         std::to_string(counter++) + std::string(partial_copy_suffix);
      UniqueFd fd(::openat(folder_.descriptor, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                           mode | 0200));
      if (!fd.is_open()) {
        if (errno == EEXIST) continue;
        return errno;
      }
      // Where the file system has no locks the copy goes on unlocked, and no cleaner removes it.
      if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
      struct stat info {};
      if (::fstat(fd.get(), &info) != 0 || info.st_nlink == 0) continue;
      if (mode != (mode | 0200)) (void)::fchmod(fd.get(), mode);
      name_ = std::move(name);
      fd_ = std::move(fd);
      return 0;
    }
    return EEXIST;
  }

  WriteOutcome placed() {
    name_.clear();
    fd_.reset();
    unnamed_ = false;
    return {WriteStatus::done};
  }

  void discard() {
    if (!name_.empty()) ::unlinkat(folder_.descriptor, name_.c_str(), 0);
    name_.clear();
    fd_.reset();
    unnamed_ = false;
    written_ = false;
  }

  const TargetFolder& folder_;
  /// The named partial copy's name in the folder; empty for an unnamed one.
  std::string name_;
  UniqueFd fd_;
  bool unnamed_ = false;
  bool written_ = false;
};

/// One attempt at a free `target`. A copy is written once under its partial name and then tried
/// at each name in turn; a move renames without replacing and, where that cannot be done (another
/// device, or a file system without such a rename), copies, flushed, then deletes the source.
/// `rename_refused` remembers that for the next names.
WriteOutcome write_once(CopySource& source, PartialCopy& copy, const TargetFolder& folder, const std::string& target,
                        PlaceMode mode, bool& rename_refused, CommitWay& way) {
  if (mode == PlaceMode::move && !rename_refused) {
    if (::renameat2(AT_FDCWD, source.path().c_str(), folder.descriptor, target.c_str(), RENAME_NOREPLACE) == 0)
      return {WriteStatus::done};
    if (errno == EEXIST) return {WriteStatus::taken, errno};
    rename_refused = true;
  }
  if (!copy.written())
    if (const int error = copy.write(source, mode == PlaceMode::move); error != 0) return {WriteStatus::failed, error};
  const WriteOutcome committed = copy.commit(target, way);
  if (committed.status != WriteStatus::done || mode == PlaceMode::copy) return committed;
  // Only now, with the copy complete and its name on the disk, may the source go; when it cannot,
  // both stay.
  (void)::fsync(folder.descriptor);  // best effort: a folder opened only to pass through cannot be flushed
  if (::unlink(source.path().c_str()) != 0) return {WriteStatus::failed, errno};
  return {WriteStatus::done};
}

/// The metadata of what already bears the name (a file, a folder, even a dangling link); none
/// when the name is free.
std::optional<struct stat> taken_by(const TargetFolder& folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder.descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return info;
}

/// The free-name search and the write. A taken name that holds the source itself, or the very
/// same bytes (a run interrupted earlier got that far), means the file is already there.
Result<Placement> place_from(CopySource& source, const TargetFolder& folder, std::string_view name, PlaceMode mode,
                             const std::function<void(const fs::path&)>& before_write) {
  PartialCopy copy(folder);
  std::string target(name);
  int next_number = 2;
  bool rename_refused = false;
  CommitWay way = CommitWay::rename_no_replace;
  for (;;) {
    std::optional<struct stat> taken = taken_by(folder, target);
    if (!taken) {
      if (before_write) before_write(folder.path / target);
      const WriteOutcome outcome = write_once(source, copy, folder, target, mode, rename_refused, way);
      if (outcome.status == WriteStatus::done) return Placement{folder.path / target};
      if (outcome.status == WriteStatus::failed) return fail(placement_error_text(outcome.error));
      taken = taken_by(folder, target);  // what took the name meanwhile
    }
    if (taken && holds_same_bytes(source, folder, target, *taken)) return Placement{folder.path / target, true};
    if (next_number > highest_name_number) return fail("aucun nom libre dans le dossier cible");
    target = numbered_name(name, next_number++);
  }
}

/// The folder at `path`, for callers that hold only its path.
Result<UniqueFd> open_target_folder(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.is_open()) return fail(placement_error_text(errno));
  return fd;
}

}  // namespace

std::string placement_error_text(int error) {
  const std::string system = std::system_category().message(error);
  for (const auto& row : error_sentences)
    if (row.error == error) return std::string(row.sentence) + " (" + system + ")";
  return system;
}

Result<fs::path> place_file(const fs::path& source, const fs::path& folder, std::string_view name, PlaceMode mode,
                            const std::function<void(const fs::path&)>& before_write) {
  auto fd = open_target_folder(folder);
  if (!fd) return fail(std::move(fd.error()));
  CopySource from(source);
  auto placed = place_from(from, TargetFolder{folder, fd->get()}, name, mode, before_write);
  if (!placed) return fail(std::move(placed.error()));
  return std::move(placed->target);
}

Result<Placement> place_file(const OpenSource& source, const TargetFolder& folder, std::string_view name, PlaceMode mode) {
  CopySource from(source);
  return place_from(from, folder, name, mode, {});
}

bool is_partial_copy_name(std::string_view name) {
  return name.size() > partial_copy_prefix.size() + partial_copy_suffix.size() && name.starts_with(partial_copy_prefix) &&
         name.ends_with(partial_copy_suffix);
}

void remove_partial_copies(int folder) {
  // A descriptor of its own: the listing moves its position.
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(entries))
    if (is_partial_copy_name(entry->d_name)) leftovers.emplace_back(entry->d_name);
  ::closedir(entries);
  for (const std::string& name : leftovers) {
    // A copy still being written is locked by its writer; one whose writer died is not.
    const UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (!fd.is_open() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(folder, name.c_str(), 0);
  }
}

void remove_partial_copies(const fs::path& folder) {
  if (auto fd = open_target_folder(folder)) remove_partial_copies(fd->get());
}

}  // namespace tg
