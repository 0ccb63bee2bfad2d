#pragma once
// What the system knows of artists without the network: the built-in table of well-known
// artists and the active profile's artist dictionary, searched for a credit or inside free text.

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "genre/genre_tree.hpp"

namespace tg {

class KnowledgeSlot;

struct BuiltinArtist {
  std::array<std::string_view, 4> aliases;  // lower case as people write the name; unused ones empty
  std::string_view parent;
  std::string_view sub;  // equal to parent for artists placed at parent level only
};

/// The built-in table, searched first row first.
std::span<const BuiltinArtist> builtin_artist_genres();

/// The genre of an artist credit from the built-in table: the longest alias found as whole
/// words in the credit (or one of its credited names); nothing for an absent or blank credit.
std::optional<GenreMatch> lookup_credit_genre(std::optional<std::string_view> credit);

/// The genre of an artist named anywhere in a free text: the dictionary's whole-word search
/// first, then the built-in table without the ambiguous short names.
std::optional<GenreMatch> lookup_artist_genre(const KnowledgeSlot& knowledge, std::string_view text);

/// The genre of a credit from the dictionary: each credited name looked up by its exact key;
/// a classified entry scores its key length plus 50, an unclassified one placed by its raw
/// genres scores its key length.
std::optional<GenreMatch> classify_artist_from_knowledge(const KnowledgeSlot& knowledge, std::string_view credit);

}  // namespace tg
