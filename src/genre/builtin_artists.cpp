/*
 * Finds an artist's genre in a compiled-in table of aliases and in the user's dictionary. The
 * table is indexed once by normalised alias, and its lookups search a normalised text for the
 * longest alias standing as whole words. The three public lookups differ in source and strictness:
 * a credit is matched against the table alone, ambiguous names included; free text asks the
 * dictionary first and then the table without those names; the last one reads the dictionary alone
 * and needs whole keys to match.
 */
#include "genre/builtin_artists.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "genre/artist_key.hpp"
#include "genre/knowledge.hpp"
#include "genre/spotify_genres.hpp"
#include "genre/word_runs.hpp"

namespace tg {

namespace {

constexpr std::string_view E = "Électronique";
constexpr std::string_view H = "Hip-Hop";

// Row order has meaning: an alias listed in two rows belongs to the earlier one.
const BuiltinArtist builtin_rows[] = {
#include "genre/builtin_artists.inc"
};

// The aliases in key form, hashed once: each normalised alias with the position of its first
// occurrence (row, then alias), which breaks ties between aliases of equal length.
struct AliasIndex {
  struct Entry {
    std::size_t position;
    std::size_t row;
    bool ambiguous;
  };
  genre_detail::TextMap<Entry> entries;
  // Gets one element for every row, even a row without aliases, so that a row number can index it
  // directly.
  std::vector<GenreMatch> matches;  // per row
  // Length of the longest alias key; a longer run of words cannot match, so it bounds the search.
  std::size_t max_bytes = 0;

  AliasIndex() {
    std::size_t position = 0;
    for (std::size_t row = 0; row < std::size(builtin_rows); ++row) {
      matches.push_back(make_genre_match(builtin_rows[row].parent, builtin_rows[row].sub));
      for (std::string_view alias : builtin_rows[row].aliases) {
        if (alias.empty()) continue;
        std::string key = normalize_artist_key(alias);
        // Just the order of these numbers matters, so gaps left by aliases whose key is empty do
        // no harm.
        ++position;
        if (key.empty()) continue;
        max_bytes = std::max(max_bytes, key.size());
        const bool ambiguous = is_ambiguous_artist_name(key);
        // Keeps the existing entry when the key is already there, which is what gives a repeated
        // alias its first position and row.
        entries.try_emplace(std::move(key), Entry{position, row, ambiguous});
      }
    }
  }

  /// The row of the longest alias found as whole words in `key` (first in table order between
  /// equal lengths), with that alias's length; skipping ambiguous names when asked.
  std::optional<std::pair<std::size_t, std::size_t>> best_in(std::string_view key, bool skip_ambiguous) const {
    // Points into `entries`, which does not change once the index is built.
    const Entry* best = nullptr;
    std::size_t best_size = 0;
    genre_detail::for_each_word_run(key, key.size(), max_bytes, [&](std::string_view run) {
      // Shorter runs cannot win and skip the hash lookup; equal ones go on to the position test.
      // If "punk" and "daft punk" were both aliases, "daft punk live" would go to the 9-byte one,
      // wherever each stands in the table.
      if (run.size() < best_size) return;
      const auto it = entries.find(run);
      if (it == entries.end() || (skip_ambiguous && it->second.ambiguous)) return;
      if (best && run.size() == best_size && it->second.position > best->position) return;
      best = &it->second;
      best_size = run.size();
    });
    if (!best) return std::nullopt;
    return std::pair{best->row, best_size};
  }
};

const AliasIndex& alias_index() {
  // Built on the first call, which C++ makes safe between threads, and constant afterwards, so
  // readers need no lock.
  static const AliasIndex index;
  return index;
}

}  // namespace

std::span<const BuiltinArtist> builtin_artist_genres() { return builtin_rows; }

std::optional<GenreMatch> lookup_credit_genre(std::optional<std::string_view> credit) {
  if (!credit) return std::nullopt;
  const std::string_view trimmed = trim_white_space(*credit);
  if (trimmed.empty()) return std::nullopt;
  const AliasIndex& index = alias_index();
  std::optional<std::size_t> answer;
  std::size_t answer_key_size = 0;
  for (const std::string& name : split_artist_credit(trimmed)) {
    const std::string key = normalize_artist_key(name);
    if (key.empty()) continue;
    // Ambiguous names count here because the text is an artist field, where a word such as
    // "justice" is meant as a name.
    const auto found = index.best_in(key, false);
    // Names are ranked by the length of their own key, not of the alias found in it. The whole
    // credit therefore usually decides, and a shorter part answers when the longer ones hold no
    // alias.
    if (found && (!answer || key.size() > answer_key_size)) {
      answer = found->first;
      answer_key_size = key.size();
    }
  }
  if (!answer) return std::nullopt;
  return index.matches[*answer];
}

std::optional<GenreMatch> lookup_artist_genre(const KnowledgeSlot& knowledge, std::string_view text) {
  if (auto known = lookup_knowledge_genre(knowledge, text)) return known;
  const AliasIndex& index = alias_index();
  // An ambiguous name is skipped even when it is the entire text; such an artist gets a genre here
  // only through the dictionary.
  const auto found = index.best_in(normalize_artist_key(text), true);
  if (!found) return std::nullopt;
  return index.matches[found->first];
}

std::optional<GenreMatch> classify_artist_from_knowledge(const KnowledgeSlot& knowledge, std::string_view credit) {
  const std::vector<std::string> names = split_artist_credit(credit);
  // Keys are made before the dictionary is read, so the callback below does no text normalising.
  std::vector<std::string> keys;
  keys.reserve(names.size());
  for (const std::string& name : names) keys.push_back(normalize_artist_key(name));
  auto answer = knowledge.read([&](const Knowledge& dictionary) -> std::optional<GenreMatch> {
    std::optional<GenreMatch> best;
    std::size_t best_score = 0;
    if (dictionary.artists.empty()) return best;
    for (const std::string& key : keys) {
      if (key.empty()) continue;
      const auto it = dictionary.artists.find(key);
      if (it == dictionary.artists.end()) continue;
      const KnowledgeArtist& artist = it->second;
      std::optional<GenreMatch> candidate;
      // A stored genre adds 50 to the key length, so it normally beats one derived from raw
      // genres: a classified 7-byte key scores 57 against 20 for an unclassified 20-byte key. A
      // raw-genre key wins only when it is more than 50 bytes longer.
      std::size_t score = key.size();
      if (!artist.parent.empty()) {
        // An artist without a sub-genre uses its parent for both levels.
        candidate = make_genre_match(artist.parent, artist.sub.empty() ? artist.parent : artist.sub);
        score += 50;
      } else {
        candidate = classify_spotify_genres(artist.rawGenres);
        // Raw genres that place nothing leave the field to the other names of the credit.
        if (!candidate) continue;
      }
      // Equal scores keep the earlier name, so a repeated name changes nothing.
      if (!best || score > best_score) {
        best = std::move(candidate);
        best_score = score;
      }
    }
    return best;
  });
  if (!answer) return std::nullopt;
  return std::move(*answer);
}

}  // namespace tg
