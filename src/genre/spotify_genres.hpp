#pragma once
// The classifier of a catalogue artist's genre list (Spotify's genre vocabulary): a rule chain
// written for that vocabulary, candidates weighed by how precise their sub-genre is, and the
// keyword classifier as the fallback.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "genre/genre_tree.hpp"

namespace tg {

/// One place for a list of catalogue genre texts; nothing for an empty list.
std::optional<GenreMatch> classify_spotify_genres(std::span<const std::string> genres);

/// The weight of a candidate: 30 for the precise sub-genres, 15 for the broad ones, else
/// 10 plus its sub-genre's byte length capped at 20.
int spotify_genre_weight(const GenreMatch& candidate);

}  // namespace tg
