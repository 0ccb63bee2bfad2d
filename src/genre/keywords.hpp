#pragma once
// The keyword classifier of free genre text: a fixed table of genre words, tried first row
// first, matched as whole words; bracketed remarks of a text are looked at before the rest.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "genre/genre_tree.hpp"

namespace tg {

struct GenreKeywordRow {
  std::span<const std::string_view> keywords;
  std::string_view parent;
  std::string_view sub;
};

/// The 128 rows, in priority sequence: the first row with a keyword found decides.
std::span<const GenreKeywordRow> genre_keyword_table();

/// Lower-cased (full Unicode), é è ê à ù ç ä ö ü folded, "-" and "_" read as spaces; nothing else.
std::string normalize_genre_text(std::string_view text);

/// The first keyword row found as whole words in the text; always a two-level match.
std::optional<GenreMatch> match_genre_keywords(std::string_view text);

/// The contents of the top-level "(…)" and "[…]" groups that hold more than white space.
std::vector<std::string> bracket_segments(std::string_view text);

/// The keyword match of the first bracket segment that has one, else of the whole text.
std::optional<GenreMatch> classify_genre_text(std::string_view text);

}  // namespace tg
