#pragma once
// The artist dictionary of the active Spotify profile, in memory: its records and the one
// process-wide slot that the genre classifiers read under its lock.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <string_view>
#include <vector>

#include "genre/genre_tree.hpp"

namespace tg {

class App;
class KnowledgeSlot;

/// The dictionary's whole-word search inside a free text: the classified entry (key of 5 bytes
/// or more, not an ambiguous short name) with the longest key found as whole words in the
/// text's artist key. Nothing when the lock is poisoned.
std::optional<GenreMatch> lookup_knowledge_genre(const KnowledgeSlot& slot, std::string_view text);

/// One artist of a dictionary.
struct KnowledgeArtist {
  std::string name;
  std::string spotifyId;                // empty when the artist did not come from Spotify
  std::uint32_t likes = 0;
  std::vector<std::string> rawGenres;   // genre texts received for the artist
  std::string parent;                   // empty: not classified yet
  std::string sub;                      // empty, or equal to parent: no sub-genre

  bool operator==(const KnowledgeArtist&) const = default;
};

/// The dictionary of one Spotify profile; artists keyed by normalize_artist_key of their name.
struct Knowledge {
  std::uint32_t version = 1;
  std::uint64_t likedCount = 0;
  std::map<std::string, KnowledgeArtist, std::less<>> artists;
  std::optional<std::string> syncedAt;
  std::optional<std::string> displayName;

  bool operator==(const Knowledge&) const = default;
};

/// The process-wide slot holding the active profile's dictionary behind one lock. A reader
/// that fails while holding the lock poisons it: from then on copies still work, replacements
/// are skipped and reads answer nothing.
class KnowledgeSlot {
 public:
  /// A complete copy of the dictionary.
  Knowledge snapshot() const;

  /// Replaces the dictionary whole; false (and nothing changed) when the lock is poisoned.
  bool replace(Knowledge knowledge);

  /// Runs `reader` on the dictionary under the lock; nothing when the lock is poisoned.
  template <class Reader>
  auto read(Reader&& reader) const -> std::optional<std::invoke_result_t<Reader, const Knowledge&>> {
    std::lock_guard lock(mutex_);
    if (poisoned_) return std::nullopt;
    try {
      return std::forward<Reader>(reader)(knowledge_);
    } catch (...) {
      poisoned_ = true;
      throw;
    }
  }

  bool poisoned() const;
  /// Marks the lock as poisoned, as a holder that failed would.
  void poison();

 private:
  friend std::optional<GenreMatch> lookup_knowledge_genre(const KnowledgeSlot&, std::string_view);

  mutable std::mutex mutex_;
  Knowledge knowledge_;
  std::size_t longest_key_ = 0;  // bytes; bounds the word runs a whole-word search tries
  mutable bool poisoned_ = false;
};

/// The slot of the application (created empty on first use).
KnowledgeSlot& shared_knowledge(App& app);

/// Setup step 8: settles the active Spotify profile and loads its dictionary, classifying its
/// pending artists (active_knowledge.cpp).
void load_active_knowledge(App& app);

}  // namespace tg
