#pragma once
// The genre tree every classifier answers in: nineteen French-named parent genres, their
// sub-genres, the special labels, and GenreMatch, the one result record of every classifier.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tg {

class JsonWriter;

/// No classifier found anything.
inline constexpr std::string_view sans_genre_label = "Sans genre";
/// An unreadable file; never produced by a classifier.
inline constexpr std::string_view illisible_label = "Illisible";
/// Between the parent and the sub-genre of a two-level label (space, U+00B7, space).
inline constexpr std::string_view genre_label_separator = " \u00B7 ";
/// Between the path elements of a genre folder.
inline constexpr std::string_view genre_folder_separator = "\\";

struct GenreParent {
  std::string_view name;
  /// The sub-genres the keyword and tag tables place under it (empty: single level only).
  std::span<const std::string_view> sub_genres;
};

/// The nineteen parent genres, in their fixed sequence.
std::span<const GenreParent> genre_parents();

/// True when `name` is exactly one of the nineteen parent names.
bool is_parent_genre(std::string_view name);

/// A place in the genre tree: the parent alone, or the parent and a sub-genre.
struct GenreMatch {
  std::string label;              // "Parent" or "Parent · Sub"
  std::vector<std::string> path;  // one or two elements

  bool operator==(const GenreMatch&) const = default;
};

/// Single-level when parent and sub are equal once ASCII letters are lowered, else two-level.
GenreMatch make_genre_match(std::string_view parent, std::string_view sub);

/// The single-level match of one name.
GenreMatch single_genre_match(std::string_view name);

/// The two-level match without the equality test (the keyword scan's form: "Jazz · Jazz").
GenreMatch two_level_genre_match(std::string_view parent, std::string_view sub);

/// The folder of a match: its path joined with "\".
std::string genre_folder(const GenreMatch& match);

/// First path element (empty for an empty path).
std::string_view genre_parent_of(const GenreMatch& match);

/// Last path element: the sub-genre, or the parent of a single-level match.
std::string_view genre_sub_of(const GenreMatch& match);

/// {"label": …, "path": […]}
void write_json(JsonWriter& w, const GenreMatch& match);

}  // namespace tg
