#pragma once
// What the page may load from the disk: files inside folders granted at run time, outside the
// deny patterns and never inside the application data folder. One scope per process, shared by
// the window's local-file scheme and the --serve form; safe from any thread.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tg {

class LocalFileScope {
 public:
  /// `deny` patterns may start with "$HOME", which stands for `home` (empty: such patterns
  /// match nothing).
  LocalFileScope(std::vector<std::string> deny, std::filesystem::path home);

  /// Never serves anything inside `folder` (the application data folder), whatever is granted.
  void protect_folder(const std::filesystem::path& folder);

  /// Grants `folder` and everything below it, in canonical form. Grants last until the end of
  /// the process.
  Result<void> allow(const std::filesystem::path& folder);

  /// The canonical regular file that `requested` (an absolute path) names, when the scope
  /// permits it; otherwise the reason of the refusal.
  Result<std::filesystem::path> resolve(const std::filesystem::path& requested) const;

  std::vector<std::filesystem::path> roots() const;

 private:
  bool denied(const std::filesystem::path& path) const;

  std::vector<std::string> deny_;  // "$HOME" already expanded, once per spelling of the home folder
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> roots_;
  std::vector<std::filesystem::path> protected_;
};

/// Glob match of a whole path: "**" matches any run of characters, "*" any run without '/',
/// "?" one character other than '/'. A leading dot needs no literal match.
bool glob_match(std::string_view pattern, std::string_view path);

/// Decodes %XX escapes; none when an escape is malformed or decodes to a NUL character.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace tg
