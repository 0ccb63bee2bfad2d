#pragma once
// A fresh folder under the system's temporary folder, removed with its contents at the end.

#include <filesystem>
#include <string>

namespace tg::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

/// Writes `bytes` to `file`, creating its parent folders.
void write_file(const std::filesystem::path& file, const std::string& bytes);

/// The whole content of `file` (empty when it cannot be read).
std::string read_file(const std::filesystem::path& file);

}  // namespace tg::test
