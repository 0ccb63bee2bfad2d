#pragma once
// A small tmpfs mounted for one test (root only): a file system that can be made read-only or
// filled to its last byte. Unmounted when it goes.

#include <cstddef>
#include <filesystem>
#include <string>

namespace tg::test {

class TmpfsMount {
 public:
  /// Mounts a tmpfs of `size` (as the mount option says it: "1m") at `where`, creating it.
  TmpfsMount(const std::filesystem::path& where, const std::string& size);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;

  bool mounted() const { return mounted_; }
  /// Remounts it read-only.
  bool seal();
  /// Writes a file of zeros into it until no byte is left; whether it filled up.
  bool fill();

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

}  // namespace tg::test
