#include "security/guarded_file.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

namespace tg {

namespace fs = std::filesystem;

namespace {

/// The name by which this process reaches an open descriptor ("/proc/self/fd/N").
struct DescriptorLink {
  char text[32];
  explicit DescriptorLink(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
};

/// The canonical path of the file behind a descriptor, as the kernel resolved it when the file was
/// opened: one call, where walking the path costs one per level. None when the kernel's answer
/// cannot stand for the file (no /proc, a file deleted meanwhile, a file outside this process's
/// root, a path too long for one answer).
std::optional<fs::path> descriptor_path(int fd) {
  char target[PATH_MAX];
  const ssize_t got = ::readlink(DescriptorLink(fd).text, target, sizeof target);
  if (got <= 0 || static_cast<std::size_t>(got) >= sizeof target || target[0] != '/') return std::nullopt;
  const std::string_view text(target, static_cast<std::size_t>(got));
  if (text.ends_with(" (deleted)")) return std::nullopt;
  return fs::path(std::string(text));
}

/// No file name holds a NUL, and every system call would see a shorter path than the text checked.
bool holds_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

/// The part of `path` below `base` when both spell it with plain names only (no ".", "..", empty
/// or trailing parts after `base`); none otherwise, and for `base` itself.
std::optional<fs::path> plain_names_below(const fs::path& base, const fs::path& path) {
  if (base.empty() || !base.is_absolute()) return std::nullopt;
  auto b = base.begin();
  auto p = path.begin();
  for (; b != base.end(); ++b, ++p) {
    if (b->empty()) break;  // the trailing "" of "dir/"
    if (p == path.end() || *b != *p) return std::nullopt;
  }
  fs::path relative;
  for (; p != path.end(); ++p) {
    if (!is_plain_name(*p)) return std::nullopt;
    relative /= *p;
  }
  if (relative.empty()) return std::nullopt;
  return relative;
}

Result<fs::path> canonical_by_walk(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) return fail(ec.message());
  return resolved;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = other.release();
  }
  return *this;
}

int UniqueFd::release() { return std::exchange(fd_, -1); }

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool is_plain_name(const fs::path& component) {
  const auto& name = component.native();
  return !name.empty() && name != "/" && name != "." && name != "..";
}


Result<fs::path> canonical_path(const fs::path& path) {
  if (path.empty()) return fail(std::make_error_code(std::errc::no_such_file_or_directory).message());
  if (holds_nul(path)) return fail(std::make_error_code(std::errc::invalid_argument).message());
  // A lookup that opens nothing (no content, no device) and leaves the kernel's resolution to read.
  if (const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC); fd >= 0) {
    auto resolved = descriptor_path(fd);
    ::close(fd);
    if (resolved) return std::move(*resolved);
  } else if (errno == ENOENT) {
    return fail(std::make_error_code(std::errc::no_such_file_or_directory).message());
  }
  // Whatever the kernel's answer cannot give, the library's walk decides, with its own error texts.
  return canonical_by_walk(path);
}

// ---------------------------------------------------------------- GuardedFile

namespace {

/// openat2's resolution spelled out: each folder opened without following a link, the last name
/// opened the same way; ".." never occurs in plain names, so nothing leaves the root.
int open_regular_by_steps(int root_fd, const fs::path& relative) {
  int folder = root_fd;
  int owned = -1;
  auto step = relative.begin();
  const auto last = std::prev(relative.end());
  for (; step != last; ++step) {
    const int next = ::openat(folder, step->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (owned >= 0) ::close(owned);
    if (next < 0) return -1;
    folder = owned = next;
  }
  const int fd = ::openat(folder, last->c_str(), guarded_read_flags | O_NOFOLLOW);
  if (owned >= 0) ::close(owned);
  return fd;
}

}  // namespace

int open_regular_beneath(int root_fd, const fs::path& relative, bool one_resolution, struct stat* metadata) {
  if (root_fd < 0 || relative.empty() || holds_nul(relative)) return -1;
  for (const auto& name : relative)
    if (!is_plain_name(name)) return -1;
  int fd = -1;
  if (one_resolution) {
    open_how how{};
    how.flags = guarded_read_flags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    fd = static_cast<int>(::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how));
  }
  // Without openat2: an older kernel, or a sandbox that filters the call.
  if (!one_resolution || (fd < 0 && (errno == ENOSYS || errno == EPERM))) fd = open_regular_by_steps(root_fd, relative);
  if (fd < 0) return -1;
  struct stat own {};
  struct stat& info = metadata != nullptr ? *metadata : own;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

GuardedRoot::GuardedRoot(fs::path canonical_folder)
    : path_(std::move(canonical_folder)),
      fd_(path_.empty() || holds_nul(path_) ? -1 : ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

GuardedRoot::~GuardedRoot() {
  if (fd_ >= 0) ::close(fd_);
}

GuardedFile::GuardedFile(fs::path path) : path_(std::move(path)) { look_up(); }

GuardedFile::GuardedFile(fs::path path, const GuardedRoot& root) : path_(std::move(path)) {
  if (!look_up_below(root)) look_up();
}

void GuardedFile::look_up() {
  if (path_.empty() || holds_nul(path_)) return;
  lookup_fd_ = ::open(path_.c_str(), O_PATH | O_CLOEXEC);
  if (lookup_fd_ >= 0) canonical_ = descriptor_path(lookup_fd_);
  if (!canonical_ && (lookup_fd_ >= 0 || errno != ENOENT))
    if (auto walked = canonical_by_walk(path_)) canonical_ = std::move(*walked);
}

GuardedFile GuardedFile::beneath(fs::path path, const GuardedRoot& root) {
  return GuardedFile(std::move(path), root, BeneathOnly{});
}

GuardedFile::GuardedFile(fs::path path, const GuardedRoot& root, BeneathOnly) : path_(std::move(path)) {
  if (!look_up_below(root)) metadata_tried_ = read_tried_ = true;  // nothing to read, nothing to reopen
}

bool GuardedFile::look_up_below(const GuardedRoot& root) {
  if (root.descriptor() < 0 || holds_nul(path_)) return false;
  const auto relative = plain_names_below(root.path(), path_);
  if (!relative) return false;
  // Only a regular file is ever opened; anything else takes the general lookup, which opens nothing.
  struct stat info {};
  if (::fstatat(root.descriptor(), relative->c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode)) return false;
  // What is opened is the file at exactly root/relative: no link anywhere on the way, no step out.
  const int fd = open_regular_beneath(root.descriptor(), *relative, true, &metadata_);
  if (fd < 0) return false;
  read_fd_ = fd;
  metadata_tried_ = metadata_read_ = read_tried_ = true;
  canonical_ = root.path() / *relative;
  return true;
}

GuardedFile::~GuardedFile() {
  if (read_fd_ >= 0) ::close(read_fd_);
  if (lookup_fd_ >= 0) ::close(lookup_fd_);
}

const struct stat* GuardedFile::metadata() const {
  if (!metadata_tried_) {
    metadata_tried_ = true;
    // The lookup followed links: this is the metadata of the file the path leads to.
    metadata_read_ = lookup_fd_ >= 0 && ::fstat(lookup_fd_, &metadata_) == 0;
  }
  return metadata_read_ ? &metadata_ : nullptr;
}

int GuardedFile::read_descriptor() const {
  if (!read_tried_) {
    read_tried_ = true;
    const struct stat* info = metadata();
    if (info != nullptr && S_ISREG(info->st_mode)) {
      // Reopening the looked-up descriptor reads the file that was checked, whatever bears its
      // name by now; only without /proc does the name serve again.
      read_fd_ = ::open(DescriptorLink(lookup_fd_).text, guarded_read_flags);
      if (read_fd_ < 0 && errno == ENOENT) read_fd_ = ::open(path_.c_str(), guarded_read_flags);
    }
  }
  return read_fd_;
}

// ---------------------------------------------------------------- folders below a destination

namespace {

/// One level: the folder `name` in `parent`, made first when missing and `create` holds.
BeneathFolder open_level(int parent, const char* name, bool last, bool create) {
  // The last level is read (its partial copies listed, its entries flushed); the others are only
  // passed through.
  const int flags = (last ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(parent, name, flags);
  if (fd < 0 && errno == ENOENT && create) {
    if (::mkdirat(parent, name, 0777) != 0 && errno != EEXIST) return {UniqueFd(), false, errno};
    fd = ::openat(parent, name, flags);
  }
  if (fd >= 0) return {UniqueFd(fd), false, 0};
  const int error = errno;
  struct stat info {};
  if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
    return {UniqueFd(), true, ELOOP};
  return {UniqueFd(), false, error};
}

}  // namespace

BeneathFolder open_folder_beneath(int base_fd, const fs::path& relative, bool create) {
  if (base_fd < 0) return {UniqueFd(), false, EBADF};
  if (holds_nul(relative)) return {UniqueFd(), false, EINVAL};
  for (const auto& name : relative)
    if (!is_plain_name(name)) return {UniqueFd(), false, EINVAL};
  if (relative.empty()) return open_level(base_fd, ".", true, false);
  BeneathFolder reached{UniqueFd(), false, 0};
  int parent = base_fd;
  for (auto level = relative.begin(); level != relative.end(); ++level) {
    BeneathFolder next = open_level(parent, level->c_str(), std::next(level) == relative.end(), create);
    if (!next.folder.is_open()) return next;
    reached = std::move(next);
    parent = reached.folder.get();
  }
  return reached;
}

BeneathFolder open_canonical_folder(const fs::path& canonical) {
  if (!canonical.is_absolute()) return {UniqueFd(), false, EINVAL};
  const UniqueFd top(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!top.is_open()) return {UniqueFd(), false, errno};
  return open_folder_beneath(top.get(), canonical.relative_path(), false);
}

}  // namespace tg
