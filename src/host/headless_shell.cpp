/*
 * Stands in for the desktop's openers by logging requests instead of acting on them. URLs and
 * allowed folders are also recorded in lists that one mutex guards, and the getters return copies
 * made under that lock, so callers can read them while other threads add entries.
 */
#include "host/headless_shell.hpp"

#include "core/diag.hpp"
#include "core/text.hpp"

namespace tg {

void HeadlessShell::open_url(std::string_view url) {
  diag("opener: would open " + to_valid_utf8(url));
  std::lock_guard lock(mutex_);
  opened_.emplace_back(url);
}

void HeadlessShell::open_path(const std::filesystem::path& path) {
  diag("opener: would open " + to_valid_utf8(path.native()));
}

void HeadlessShell::reveal_path(const std::filesystem::path& path) {
  diag("opener: would reveal " + to_valid_utf8(path.native()));
}

void HeadlessShell::allow_local_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  allowed_.push_back(folder);
}

std::vector<std::string> HeadlessShell::opened_urls() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::vector<std::filesystem::path> HeadlessShell::allowed_folders() const {
  std::lock_guard lock(mutex_);
  return allowed_;
}

}  // namespace tg
