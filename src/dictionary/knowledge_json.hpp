#pragma once
// Reading an artist dictionary from its JSON form (the form of `knowledge_dump` and of the
// dictionary files that earlier versions kept in the data folder).

#include <string_view>

#include "core/result.hpp"
#include "core/record.hpp"
#include "genre/knowledge.hpp"

namespace tg {

/// A `Knowledge` from JSON text: one object with `version`, `likedCount` and `artists` required,
/// `syncedAt` and `displayName` absent or null for none, other members skipped; each artist an
/// object with all of `name`, `spotifyId`, `likes`, `rawGenres`, `parent` and `sub`. A repeated
/// member or a value of the wrong type refuses the whole text.
Result<Knowledge> decode_knowledge(std::string_view text);

// The written form (what `knowledge_dump` answers); reading goes through decode_knowledge.
template <>
struct RecordFields<KnowledgeArtist> {
  static constexpr std::string_view name = "KnowledgeArtist";
  static constexpr bool write_only = true;
  static constexpr std::tuple fields{
      field("name", &KnowledgeArtist::name),
      field("spotifyId", &KnowledgeArtist::spotifyId),
      field("likes", &KnowledgeArtist::likes),
      field("rawGenres", &KnowledgeArtist::rawGenres),
      field("parent", &KnowledgeArtist::parent),
      field("sub", &KnowledgeArtist::sub),
  };
};

template <>
struct RecordFields<Knowledge> {
  static constexpr std::string_view name = "Knowledge";
  static constexpr bool write_only = true;
  static constexpr std::tuple fields{
      field("version", &Knowledge::version),
      field("syncedAt", &Knowledge::syncedAt),
      field("displayName", &Knowledge::displayName),
      field("likedCount", &Knowledge::likedCount),
      field("artists", &Knowledge::artists),
  };
};

}  // namespace tg
