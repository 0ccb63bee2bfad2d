#pragma once
// The guard's lookup of files: a path resolved once, without opening its content, into its
// canonical form and metadata, and opened only on request as the very file that was resolved, even
// when its name is swapped meanwhile; below a run's root, in one kernel resolution that follows no
// link and cannot leave the root. What may be touched is decided by `path_guard.hpp` from what
// this lookup finds.

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "core/result.hpp"

namespace tg {

/// How the guard opens a file's content: read-only and non-blocking, so that a FIFO or a device
/// never hangs a run.
inline constexpr int guarded_read_flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

/// A descriptor closed on every way out.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  /// Gives the descriptor up to the caller.
  int release();
  void reset();

 private:
  int fd_;
};

/// A plain name: not the root, not "." or "..", not empty.
bool is_plain_name(const std::filesystem::path& component);

/// The absolute form with every link, "." and ".." resolved; fails (with the system's text)
/// when the path does not exist.
Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

/// A folder already validated (`validate_import_folder`), opened once for a whole run (a scan, an
/// organisation) so that the files below it are looked up from it.
class GuardedRoot {
 public:
  explicit GuardedRoot(std::filesystem::path canonical_folder);
  ~GuardedRoot();
  GuardedRoot(const GuardedRoot&) = delete;
  GuardedRoot& operator=(const GuardedRoot&) = delete;

  /// The canonical folder as given.
  const std::filesystem::path& path() const { return path_; }
  /// The folder's descriptor; -1 when it could not be opened (files are then looked up by path).
  int descriptor() const { return fd_; }

 private:
  std::filesystem::path path_;
  int fd_;
};

/// A file looked up once for all of the guard's checks and for the work that follows them (reading
/// its first bytes, copying it): the lookup resolves the path and reads its metadata without opening
/// the content, and the content is opened only on request, only for a regular file, and always as
/// the very file that was looked up even when its name is swapped meanwhile. For use on one thread.
class GuardedFile {
 public:
  explicit GuardedFile(std::filesystem::path path);
  /// The same lookup, made cheaper below `root`: a regular file that the path names through plain
  /// names below the root, no link on the way, is found and opened by the kernel from the root's
  /// descriptor in one resolution that cannot leave the root; its canonical path is then the root's
  /// joined with those names. Any other path is looked up as by the constructor above.
  GuardedFile(std::filesystem::path path, const GuardedRoot& root);
  /// Only the lookup below `root` of the constructor above, with nothing to fall back on: a path that
  /// is not a regular file reached through plain names below the root, no link on the way, resolves
  /// to nothing (no canonical path, no metadata, no descriptor).
  static GuardedFile beneath(std::filesystem::path path, const GuardedRoot& root);
  ~GuardedFile();
  GuardedFile(const GuardedFile&) = delete;
  GuardedFile& operator=(const GuardedFile&) = delete;

  /// The path as given.
  const std::filesystem::path& path() const { return path_; }
  /// The canonical path; none when the path does not resolve.
  const std::optional<std::filesystem::path>& canonical() const { return canonical_; }
  /// The metadata, read following links; null when it cannot be read.
  const struct stat* metadata() const;
  /// A read-only, non-blocking descriptor of the file, owned by this object; -1 when it is not a
  /// regular file or cannot be opened.
  int read_descriptor() const;

 private:
  struct BeneathOnly {};
  GuardedFile(std::filesystem::path path, const GuardedRoot& root, BeneathOnly);
  void look_up();
  bool look_up_below(const GuardedRoot& root);

  std::filesystem::path path_;
  int lookup_fd_ = -1;
  std::optional<std::filesystem::path> canonical_;
  mutable bool metadata_tried_ = false;
  mutable bool metadata_read_ = false;
  mutable struct stat metadata_ {};
  mutable bool read_tried_ = false;
  mutable int read_fd_ = -1;
};

/// A read-only, non-blocking descriptor of the regular file at `relative` (plain names only) below the
/// folder open as `root_fd`, reached without following any link and without leaving the folder; -1
/// otherwise. The kernel resolves it in one step; where it cannot (no openat2), or when
/// `one_resolution` is false, one name at a time with the same refusals. `metadata`, when given,
/// receives the opened file's.
int open_regular_beneath(int root_fd, const std::filesystem::path& relative, bool one_resolution = true,
                         struct stat* metadata = nullptr);

/// A folder reached from a run's destination by `open_folder_beneath`, or why it was not.
struct BeneathFolder {
  /// Read-only; closed with this value. Not open when the walk stopped.
  UniqueFd folder;
  /// A level of the way is a symbolic link: refused, whatever it points at.
  bool link_on_the_way = false;
  /// The errno of the failure otherwise (0 when the folder is open).
  int error = 0;
};

/// The folder at `relative` (plain names only) below the folder open as `base_fd`, found one name
/// at a time, each missing level made when `create` holds: no level is followed if it is a link
/// (a link to a folder outside, to a key folder or to the program's own data is refused as any
/// other), so nothing outside `base_fd` is ever reached. An empty `relative` opens the base itself.
BeneathFolder open_folder_beneath(int base_fd, const std::filesystem::path& relative, bool create);

/// The folder at `canonical` (an absolute path with every link already resolved), opened by the
/// same walk from "/": a link put on its way since it was resolved is refused.
BeneathFolder open_canonical_folder(const std::filesystem::path& canonical);

}  // namespace tg
