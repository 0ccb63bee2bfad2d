/*
 * Mounts a size-limited tmpfs, so that tests can meet a read-only or completely full file system,
 * and detaches it on destruction if the mount worked.
 */
#include "support/tmpfs_mount.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>

namespace tg::test {

TmpfsMount::TmpfsMount(const std::filesystem::path& where, const std::string& size) : where_(where) {
  std::filesystem::create_directories(where);
  mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
}

TmpfsMount::~TmpfsMount() {
  if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
}

bool TmpfsMount::seal() { return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

bool TmpfsMount::fill() {
  const int fd = ::open((where_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  static const char zeros[4096] = {};
  std::size_t chunk = sizeof zeros;
  bool full = false;
  while (!full) {
    const ssize_t n = ::write(fd, zeros, chunk);
    if (n >= 0) continue;
    if (errno != ENOSPC) break;
    // A refused 4096-byte write may still leave room for less, so only a refused single byte
    // proves the file system full. Errors other than ENOSPC end the loop with false.
    if (chunk == 1) full = true;
    else chunk = 1;  // the last bytes of a page, one at a time
  }
  ::close(fd);
  return full;
}

}  // namespace tg::test
