#pragma once
// What the start-up maintenance tests share: the data folder of a test application, the files
// left in it, a second start, and the check that a token is nowhere in clear.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "startup/legacy_files.hpp"
#include "support/collections_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace tg::test {

inline std::filesystem::path data_folder(TestApp& app) { return app.data_home.home() / "com.orvel.tunegrove"; }

/// Runs the start-up maintenance again, as the next start would.
inline Result<void> next_start(TestApp& app) { return encrypt_tokens_at_rest(*app.app); }

/// Every file under the data folder, relative to it, sorted; the database files left out.
inline std::vector<std::string> data_files(TestApp& app) {
  std::vector<std::string> out;
  const auto root = data_folder(app);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().lexically_relative(root).string();
    if (name.starts_with("tunegrove.db") || name == ".token-key") continue;
    out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline unsigned mode_of(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

/// No file of the data folder, the database's own included, holds `secret` as it is.
inline void expect_nowhere_in_clear(TestApp& app, const std::string& secret) {
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data_folder(app))) {
    if (!entry.is_regular_file()) continue;
    EXPECT_EQ(read_file(entry.path()).find(secret), std::string::npos) << secret << " in clear in " << entry.path();
  }
}

}  // namespace tg::test
