#include "local/organize_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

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
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  /// Closes now, reporting the error a late write may only show here (0 when none).
  int close_checked() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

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

/// Copies the whole content of `in`, from its start, to `out`: in the kernel where the file
/// systems allow it, else through a buffer. Gives 0 or the errno of the failure.
int copy_content(int in, int out, off_t size) {
  bool in_kernel = true;
  off_t copied = 0;
  while (in_kernel) {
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
  std::vector<char> buffer(copy_buffer_size);
  for (off_t offset = 0;;) {
    const ssize_t got = ::pread(in, buffer.data(), buffer.size(), offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    offset += got;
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

/// Copies `source` to a `target` that this call creates; an existing target is left alone
/// (taken). `durable` flushes the copy to the disk before it counts as done (the source of a
/// move is deleted right after). A failed copy removes what it wrote.
WriteOutcome copy_exclusive(CopySource& source, const fs::path& target, bool durable) {
  if (const int error = source.open(); error != 0) return {WriteStatus::failed, error};
  const struct stat& info = source.metadata();

  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, info.st_mode & 0777));
  if (!out.is_open()) return {errno == EEXIST ? WriteStatus::taken : WriteStatus::failed, errno};

  int error = copy_content(source.descriptor(), out.get(), info.st_size);
  if (error == 0 && durable && ::fsync(out.get()) != 0) error = errno;
  const int close_error = out.close_checked();
  if (error == 0) error = close_error;
  if (error != 0) {
    // The target is ours (created exclusively above): no truncated track stays under a real name.
    ::unlink(target.c_str());
    return {WriteStatus::failed, error};
  }
  return {WriteStatus::done};
}

/// One attempt at `target`. `rename_refused` remembers, for the next names, that the source
/// cannot be renamed there (another device, or no rename without replacing on this file system).
WriteOutcome write_once(CopySource& source, const fs::path& target, PlaceMode mode, bool& rename_refused) {
  if (mode == PlaceMode::copy) return copy_exclusive(source, target, false);
  if (!rename_refused) {
    if (::renameat2(AT_FDCWD, source.path().c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
      return {WriteStatus::done};
    if (errno == EEXIST) return {WriteStatus::taken, errno};
    rename_refused = true;
  }
  const WriteOutcome copied = copy_exclusive(source, target, true);
  if (copied.status != WriteStatus::done) return copied;
  // Only now, with the copy complete and closed, may the source go; when it cannot, both stay.
  if (::unlink(source.path().c_str()) != 0) return {WriteStatus::failed, errno};
  return {WriteStatus::done};
}

/// Something (a file, a folder, even a dangling link) already bears the name.
bool is_taken(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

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

/// The free-name search and the write. `try_first_name` writes the first name without looking
/// whether it is free; `is_source`, when the first name is taken, may find the source already there.
Result<Placement> place_from(CopySource& source, const fs::path& folder, std::string_view name, PlaceMode mode,
                             bool try_first_name, const std::function<bool(const fs::path&)>& is_source,
                             const std::function<void(const fs::path&)>& before_write) {
  fs::path target = folder / name;
  int next_number = 2;
  bool rename_refused = false;
  for (bool first = true;; first = false) {
    if ((first && try_first_name) || !is_taken(target)) {
      if (before_write) before_write(target);
      const WriteOutcome outcome = write_once(source, target, mode, rename_refused);
      if (outcome.status == WriteStatus::done) return Placement{std::move(target)};
      if (outcome.status == WriteStatus::failed) return fail(system_error_text(outcome.error));
    }
    if (first && is_source && is_source(target)) return Placement{std::move(target), true};
    if (next_number > highest_name_number) return fail("aucun nom libre dans le dossier cible");
    target = folder / numbered_name(name, next_number++);
  }
}

}  // namespace

Result<fs::path> place_file(const fs::path& source, const fs::path& folder, std::string_view name, PlaceMode mode,
                            const std::function<void(const fs::path&)>& before_write) {
  CopySource from(source);
  auto placed = place_from(from, folder, name, mode, false, {}, before_write);
  if (!placed) return fail(std::move(placed.error()));
  return std::move(placed->target);
}

Result<Placement> place_file(const OpenSource& source, const fs::path& folder, std::string_view name, PlaceMode mode,
                             const std::function<bool(const fs::path&)>& is_source) {
  CopySource from(source);
  return place_from(from, folder, name, mode, true, is_source, {});
}

}  // namespace tg
