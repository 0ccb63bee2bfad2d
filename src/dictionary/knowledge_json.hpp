#pragma once
// Reading an artist dictionary from its JSON form (the form of `knowledge_dump` and of the
// dictionary files that earlier versions kept in the data folder).

#include <string_view>

#include "core/result.hpp"
#include "genre/knowledge.hpp"

namespace tg {

/// A `Knowledge` from JSON text: one object with `version`, `likedCount` and `artists` required,
/// `syncedAt` and `displayName` absent or null for none, other members skipped; each artist an
/// object with all of `name`, `spotifyId`, `likes`, `rawGenres`, `parent` and `sub`. A repeated
/// member or a value of the wrong type refuses the whole text.
Result<Knowledge> decode_knowledge(std::string_view text);

}  // namespace tg
