#pragma once
// Whole-word containment without a substring search per table entry: " key " occurs in
// " text " exactly when key is a run of consecutive space-separated words of text. The tables
// are hashed once, and a lookup visits the text's word runs instead of every table entry.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tg::genre_detail {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

/// Number of words of a text whose words are separated by single U+0020 spaces.
inline std::size_t word_count(std::string_view text) {
  std::size_t count = 1;
  for (char c : text) count += c == ' ';
  return count;
}

/// Calls `visit(run)` for every run of up to `max_words` consecutive non-empty words of `text`
/// (words split at each U+0020, so two spaces in a row leave an empty word that no run crosses)
/// and of at most `max_bytes` bytes.
template <class Visit>
void for_each_word_run(std::string_view text, std::size_t max_words, std::size_t max_bytes, Visit&& visit) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    for (std::size_t words = 0; words < max_words; ++words) {
      const std::size_t space = text.find(' ', end);
      const std::size_t word_end = space == std::string_view::npos ? text.size() : space;
      if (word_end == end) break;  // empty word
      if (word_end - start > max_bytes) break;
      visit(text.substr(start, word_end - start));
      if (word_end == text.size()) break;
      end = word_end + 1;
    }
    const std::size_t space = text.find(' ', start);
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
}

}  // namespace tg::genre_detail
