/*
 * Decides which disk files may be served, by combining deny patterns, protected folders and
 * granted folders. The constructor expands the patterns once; protect_folder and allow then add
 * folders at run time, under the mutex. resolve reduces a request to its canonical file and checks
 * it against all three, with a refusal by pattern or protected folder winning over any grant.
 */
#include "host/local_file_scope.hpp"

#include <algorithm>
#include <vector>

namespace tg {

namespace fs = std::filesystem;

namespace {

// Compares whole path components rather than text, so "/music2/a.mp3" is not inside "/music"
// although the strings share a prefix.
bool inside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

// The fallback matters for a folder that does not exist yet, which cannot be canonicalised.
fs::path canonical_or_normal(const fs::path& path) {
  std::error_code ec;
  auto canonical = fs::canonical(path, ec);
  return ec ? path.lexically_normal() : canonical;
}

}  // namespace

LocalFileScope::LocalFileScope(std::vector<std::string> deny, fs::path home) {
  std::vector<std::string> homes;
  if (!home.empty()) {
    homes.push_back(home.lexically_normal().string());
    const auto canonical = canonical_or_normal(home).string();
    if (canonical != homes.front()) homes.push_back(canonical);
  }
  for (auto& home_text : homes)
    while (home_text.size() > 1 && home_text.back() == '/') home_text.pop_back();
  for (const auto& pattern : deny) {
    if (!pattern.starts_with("$HOME")) {
      deny_.push_back(pattern);
      continue;
    }
    for (const auto& home_text : homes) deny_.push_back(home_text + pattern.substr(5));
  }
}

void LocalFileScope::protect_folder(const fs::path& folder) {
  std::lock_guard lock(mutex_);
  protected_.push_back(folder.lexically_normal());
  // resolve compares canonical files, so a folder reached through a link has to be stored under
  // its real location too.
  const auto canonical = canonical_or_normal(folder);
  if (canonical != protected_.back()) protected_.push_back(canonical);
}

Result<void> LocalFileScope::allow(const fs::path& folder) {
  if (!folder.is_absolute()) return fail("not an absolute path: " + folder.string());
  std::error_code ec;
  auto canonical = fs::canonical(folder, ec);
  if (ec) return fail(ec.message());
  if (!fs::is_directory(canonical, ec)) return fail("not a folder: " + canonical.string());
  std::lock_guard lock(mutex_);
  // Granting the same folder again, even by another spelling, succeeds without adding a second
  // entry.
  for (const auto& root : roots_)
    if (root == canonical) return {};
  roots_.push_back(std::move(canonical));
  return {};
}

std::vector<fs::path> LocalFileScope::roots() const {
  std::lock_guard lock(mutex_);
  return roots_;
}

bool LocalFileScope::denied(const fs::path& path) const {
  const std::string text = path.string();
  for (const auto& pattern : deny_)
    if (glob_match(pattern, text)) return true;
  return false;
}

Result<fs::path> LocalFileScope::resolve(const fs::path& requested) const {
  if (!requested.is_absolute()) return fail("not an absolute path");
  // The spelling asked for and the file it leads to must both pass: a link inside a granted
  // folder does not open the way to a denied one.
  if (denied(requested.lexically_normal())) return fail("denied by the local-file scope");
  std::error_code ec;
  // Resolves links and "..", and fails when the file does not exist. Later checks and the returned
  // path use this form, so the caller should open the result and not the path it asked for.
  auto file = fs::canonical(requested, ec);
  if (ec) return fail(ec.message());
  if (denied(file)) return fail("denied by the local-file scope");
  if (!fs::is_regular_file(file, ec)) return fail("not a file");
  // Only the folder lists need the lock: deny_ does not change after construction.
  std::lock_guard lock(mutex_);
  for (const auto& folder : protected_)
    if (inside(file, folder)) return fail("inside the application data folder");
  for (const auto& root : roots_)
    if (inside(file, root)) return file;
  return fail("outside the granted folders");
}

bool glob_match(std::string_view pattern, std::string_view path) {
  // matches[j]: pattern[i..] matches path[j..], filled from the end of the pattern backwards.
  const std::size_t n = path.size();
  std::vector<char> next(n + 1, 0), matches(n + 1, 0);
  // The empty pattern matches only the empty remainder of the path.
  next[n] = 1;
  for (std::size_t i = pattern.size(); i-- > 0;) {
    const bool crossing = pattern[i] == '*' && i > 0 && pattern[i - 1] == '*';
    if (pattern[i] == '*' && i + 1 < pattern.size() && pattern[i + 1] == '*') {
      matches = next;  // the first star of "**": the second one already holds the meaning
    } else if (pattern[i] == '*') {
      matches[n] = next[n];
      // Runs backwards because a star that takes path[j] relies on matches[j + 1] from this same
      // row; next[j] is the case where the star takes nothing.
      for (std::size_t j = n; j-- > 0;)
        matches[j] = next[j] || ((crossing || path[j] != '/') && matches[j + 1]);
    } else {
      matches[n] = 0;
      for (std::size_t j = 0; j < n; ++j)
        matches[j] = (pattern[i] == path[j] || (pattern[i] == '?' && path[j] != '/')) && next[j + 1];
    }
    std::swap(next, matches);
  }
  return next[0] != 0;
}

std::optional<std::string> percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must be present: "%4" has size 2, so 0 + 2 >= 2 refuses it, while "%41" passes
      // and gives 4 * 16 + 1 = 65, the letter A.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hex(text[i + 1]), low = hex(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    // Tested after decoding, so it refuses a raw NUL as well as "%00"; such a byte would cut the
    // path short in C file calls.
    if (c == '\0') return std::nullopt;
    out.push_back(c);
  }
  return out;
}

}  // namespace tg
