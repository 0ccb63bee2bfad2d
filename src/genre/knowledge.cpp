/*
 * Keeps the artist dictionary behind one mutex and finds the longest classified artist name inside
 * a free text. replace changes the dictionary and its key bound under the same lock, so a lookup
 * sees them in step. Once poisoned, the slot refuses replacements and lookups find nothing, while
 * snapshot still copies.
 */
#include "genre/knowledge.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "genre/artist_key.hpp"
#include "genre/word_runs.hpp"

namespace tg {

namespace {

std::size_t longest_key(const Knowledge& knowledge) {
  std::size_t longest = 0;
  for (const auto& [key, artist] : knowledge.artists) longest = std::max(longest, key.size());
  return longest;
}

}  // namespace

Knowledge KnowledgeSlot::snapshot() const {
  std::lock_guard lock(mutex_);
  return knowledge_;
}

bool KnowledgeSlot::replace(Knowledge knowledge) {
  std::lock_guard lock(mutex_);
  if (poisoned_) return false;
  knowledge_ = std::move(knowledge);
  // Must follow the move: a stale, smaller bound would hide longer names from the search.
  longest_key_ = longest_key(knowledge_);
  return true;
}

bool KnowledgeSlot::poisoned() const {
  std::lock_guard lock(mutex_);
  return poisoned_;
}

void KnowledgeSlot::poison() {
  std::lock_guard lock(mutex_);
  poisoned_ = true;
}

std::optional<GenreMatch> lookup_knowledge_genre(const KnowledgeSlot& slot, std::string_view text) {
  constexpr std::size_t shortest_key = 5;
  const std::string key = normalize_artist_key(text);
  std::lock_guard lock(slot.mutex_);
  if (slot.poisoned_ || slot.knowledge_.artists.empty()) return std::nullopt;
  // Every entry whose key occurs as whole words in the padded text is a run of the text's words.
  const KnowledgeArtist* best = nullptr;
  std::size_t best_size = 0;
  genre_detail::for_each_word_run(key, key.size(), slot.longest_key_, [&](std::string_view run) {
    // With "<=", the first of two equally long names stays.
    if (run.size() < shortest_key || run.size() <= best_size || is_ambiguous_artist_name(run)) return;
    const auto it = slot.knowledge_.artists.find(run);
    if (it == slot.knowledge_.artists.end() || it->second.parent.empty()) return;
    best = &it->second;
    best_size = run.size();
  });
  if (!best) return std::nullopt;
  // Built before the lock is released, because best points into the dictionary. An empty sub
  // repeats the parent, giving a single-level match.
  return make_genre_match(best->parent, best->sub.empty() ? best->parent : best->sub);
}

KnowledgeSlot& shared_knowledge(App& app) { return app.states.get_or_create<KnowledgeSlot>(); }

}  // namespace tg
