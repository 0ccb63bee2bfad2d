#include "local/organize_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "genre/genre_tree.hpp"

namespace tg {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view forbidden_name_chars = "\"*/:<>?\\|";

constexpr std::string_view reserved_device_names[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
};

constexpr std::size_t copy_buffer_size = 1 << 20;

bool is_forbidden_name_char(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  return c < 0x80 && forbidden_name_chars.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string_view trim_dots(std::string_view text) {
  const auto first = text.find_first_not_of('.');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of('.') - first + 1);
}

}  // namespace

// Windows drops trailing dots and spaces silently, so a name ending so would not be the name written.
std::string_view trim_dots_and_white_space(std::string_view text) {
  for (;;) {
    const std::string_view trimmed = trim_white_space(trim_dots(text));
    if (trimmed.size() == text.size()) return trimmed;
    text = trimmed;
  }
}

namespace {

/// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view cut_at_bytes(std::string_view text, std::size_t max_bytes) {
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    next_scalar(text, pos);
    if (pos > max_bytes) break;
    end = pos;
  }
  return text.substr(0, end);
}

/// The first `count` characters.
std::string_view cut_at_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t seen = 0; seen < count && pos < text.size(); ++seen) next_scalar(text, pos);
  return text.substr(0, pos);
}

bool is_reserved_device_name(std::string_view name) {
  for (std::string_view reserved : reserved_device_names)
    if (ascii_iequals(name, reserved)) return true;
  return false;
}

std::string system_error_text(int error) { return std::system_category().message(error); }

/// A descriptor closed on every way out.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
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

/// The file at `path` (met with `info`, not followed if a link) holds exactly the source's bytes:
/// sizes first, then the content.
bool holds_same_bytes(CopySource& source, const fs::path& path, const struct stat& info) {
  if (!S_ISREG(info.st_mode) || source.open() != 0) return false;
  const struct stat& own = source.metadata();
  if (info.st_size != own.st_size) return false;
  UniqueFd other(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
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
  explicit PartialCopy(const fs::path& folder) : folder_(folder), fd_(-1) {}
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

  /// Puts the written copy at `target` unless something already bears that name.
  WriteOutcome commit(const fs::path& target, CommitWay& way) {
    if (unnamed_) {
      // Linking never replaces: a taken name answers EEXIST and the copy waits for the next one.
      const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
      if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return placed();
      return {errno == EEXIST ? WriteStatus::taken : WriteStatus::failed, errno};
    }
    if (way == CommitWay::rename_no_replace) {
      if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return placed();
      if (errno == EEXIST) return {WriteStatus::taken, errno};
      if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return {WriteStatus::failed, errno};
      way = CommitWay::link;
    }
    if (way == CommitWay::link) {
      if (::link(path_.c_str(), target.c_str()) == 0) {
        ::unlink(path_.c_str());  // when this fails, the next organise of the folder removes it
        return placed();
      }
      if (errno == EEXIST) return {WriteStatus::taken, errno};
      if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP) return {WriteStatus::failed, errno};
      way = CommitWay::claim_then_rename;
    }
    // Neither way exists here (FAT, some network shares): the name is claimed by an empty file of
    // our own, which the complete copy then replaces. Only that empty file can ever be replaced.
    UniqueFd claim(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
    if (!claim.is_open()) return {errno == EEXIST ? WriteStatus::taken : WriteStatus::failed, errno};
    if (::rename(path_.c_str(), target.c_str()) != 0) {
      const int error = errno;
      ::unlink(target.c_str());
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
      UniqueFd fd(::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode | 0200));
      if (fd.is_open()) {
        if (mode != (mode | 0200)) (void)::fchmod(fd.get(), mode);
        fd_ = std::move(fd);
        unnamed_ = true;
        return 0;
      }
    }
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
      fs::path path = folder_ / (std::string(partial_copy_prefix) + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter++) + std::string(partial_copy_suffix));
      UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode | 0200));
      if (!fd.is_open()) {
        if (errno == EEXIST) continue;
        return errno;
      }
      // Where the file system has no locks the copy goes on unlocked, and no cleaner removes it.
      if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
      struct stat info {};
      if (::fstat(fd.get(), &info) != 0 || info.st_nlink == 0) continue;
      if (mode != (mode | 0200)) (void)::fchmod(fd.get(), mode);
      path_ = std::move(path);
      fd_ = std::move(fd);
      return 0;
    }
    return EEXIST;
  }

  WriteOutcome placed() {
    path_.clear();
    fd_.reset();
    unnamed_ = false;
    return {WriteStatus::done};
  }

  void discard() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
    fd_.reset();
    unnamed_ = false;
    written_ = false;
  }

  const fs::path& folder_;
  fs::path path_;
  UniqueFd fd_;
  bool unnamed_ = false;
  bool written_ = false;
};

/// One attempt at a free `target`. A copy is written once under its partial name and then tried
/// at each name in turn; a move renames without replacing and, where that cannot be done (another
/// device, or a file system without such a rename), copies, flushed, then deletes the source.
/// `rename_refused` remembers that for the next names.
WriteOutcome write_once(CopySource& source, PartialCopy& copy, const fs::path& target, PlaceMode mode,
                        bool& rename_refused, CommitWay& way) {
  if (mode == PlaceMode::move && !rename_refused) {
    if (::renameat2(AT_FDCWD, source.path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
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
  if (const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
    (void)::fsync(folder);
    ::close(folder);
  }
  if (::unlink(source.path().c_str()) != 0) return {WriteStatus::failed, errno};
  return {WriteStatus::done};
}

/// The metadata of what already bears the name (a file, a folder, even a dangling link); none
/// when the name is free.
std::optional<struct stat> taken_by(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

/// `text` with each character forbidden in a Windows file name (`"*/:<>?\|`, controls below
/// U+0020, U+007F to U+009F) turned into a space.
std::string replace_forbidden_name_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = next_scalar(text, pos);
    if (is_forbidden_name_char(c)) out.push_back(' ');
    else out.append(text.substr(start, pos - start));
  }
  return out;
}

}  // namespace

std::string sanitize_folder_name(std::string_view text, std::size_t max_bytes) {
  const std::string collapsed = collapse_white_space(replace_forbidden_name_chars(text));
  std::string_view name = trim_dots_and_white_space(collapsed);
  if (scalar_count(name) > max_name_chars) name = trim_dots_and_white_space(cut_at_chars(name, max_name_chars));
  if (name.size() > max_bytes) name = trim_dots_and_white_space(cut_at_bytes(name, max_bytes));
  if (name.empty()) return {};
  if (is_reserved_device_name(name)) return std::string("_").append(name);
  return std::string(name);
}

fs::path relative_genre_folder(std::string_view folder) {
  fs::path relative;
  std::size_t start = 0;
  while (start <= folder.size()) {
    std::size_t end = folder.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = folder.size();
    const std::string name = sanitize_folder_name(folder.substr(start, end - start));
    if (!name.empty() && name != "." && name != "..") relative /= name;
    start = end + 1;
  }
  if (relative.empty()) relative = std::string(sans_genre_label);
  return relative;
}

std::string genre_folder_text(const fs::path& relative) {
  std::string text;
  for (const auto& part : relative) {
    if (!text.empty()) text.push_back('\\');
    text += to_valid_utf8(part.native());
  }
  return text;
}

NameParts split_file_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), std::nullopt};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::string numbered_name(std::string_view name, int n) {
  const NameParts parts = split_file_name(name);
  const std::string suffix = " (" + std::to_string(n) + ")";
  const std::string tail = parts.extension ? "." + *parts.extension : std::string();
  const std::size_t fixed = suffix.size() + tail.size();
  const std::size_t room = fixed < max_name_bytes ? max_name_bytes - fixed : 0;
  return std::string(cut_at_bytes(parts.stem, room)) + suffix + tail;
}

namespace {

/// The free-name search and the write. A taken name that holds the source itself, or the very
/// same bytes (a run interrupted earlier got that far), means the file is already there.
Result<Placement> place_from(CopySource& source, const fs::path& folder, std::string_view name, PlaceMode mode,
                             const std::function<bool(const fs::path&)>& is_source,
                             const std::function<void(const fs::path&)>& before_write) {
  PartialCopy copy(folder);
  fs::path target = folder / name;
  int next_number = 2;
  bool rename_refused = false;
  CommitWay way = CommitWay::rename_no_replace;
  for (;;) {
    std::optional<struct stat> taken = taken_by(target);
    if (!taken) {
      if (before_write) before_write(target);
      const WriteOutcome outcome = write_once(source, copy, target, mode, rename_refused, way);
      if (outcome.status == WriteStatus::done) return Placement{std::move(target)};
      if (outcome.status == WriteStatus::failed) return fail(system_error_text(outcome.error));
      taken = taken_by(target);  // what took the name meanwhile
    }
    if (taken && ((is_source && is_source(target)) || holds_same_bytes(source, target, *taken)))
      return Placement{std::move(target), true};
    if (next_number > highest_name_number) return fail("aucun nom libre dans le dossier cible");
    target = folder / numbered_name(name, next_number++);
  }
}

}  // namespace

Result<fs::path> place_file(const fs::path& source, const fs::path& folder, std::string_view name, PlaceMode mode,
                            const std::function<void(const fs::path&)>& before_write) {
  CopySource from(source);
  auto placed = place_from(from, folder, name, mode, {}, before_write);
  if (!placed) return fail(std::move(placed.error()));
  return std::move(placed->target);
}

Result<Placement> place_file(const OpenSource& source, const fs::path& folder, std::string_view name, PlaceMode mode,
                             const std::function<bool(const fs::path&)>& is_source) {
  CopySource from(source);
  return place_from(from, folder, name, mode, is_source, {});
}

bool is_partial_copy_name(std::string_view name) {
  return name.size() > partial_copy_prefix.size() + partial_copy_suffix.size() && name.starts_with(partial_copy_prefix) &&
         name.ends_with(partial_copy_suffix);
}

void remove_partial_copies(const fs::path& folder) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (!is_partial_copy_name(path.filename().native())) continue;
    // A copy still being written is locked by its writer; one whose writer died is not.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (!fd.is_open() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
  }
}

}  // namespace tg
