/*
 * Turns a dictionary into header counts and genre groups. Each artist's labels come from its
 * parent and sub, the lowered folder label decides which group it joins, and the groups are sorted
 * once all artists are placed. The functions that take the app supply a snapshot of the slot, and
 * the refreshing one reloads and classifies before that.
 */
#include "dictionary/summary.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "dictionary/active_knowledge.hpp"
#include "core/text.hpp"

namespace tg {

namespace {

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  // Comparing with the room left avoids the overflow itself: with a at max - 1 and b at 3, the
  // room is 1, so the result is max.
  constexpr std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
  return b > max - a ? max : a + b;
}

}  // namespace

// With parent "Rock", the sub "Indie" gives "Rock · Indie" and "Rock\Indie", while the sub "rock"
// gives "Rock" for both.
KnowledgeLabels knowledge_group_label(const KnowledgeArtist& artist) {
  if (artist.parent.empty())
    return {std::string(unclassified_group_label), std::string(unclassified_group_label)};
  if (artist.sub.empty() || ascii_iequals(artist.sub, artist.parent)) return {artist.parent, artist.parent};
  return {artist.parent + " · " + artist.sub, artist.parent + "\\" + artist.sub};
}

KnowledgeSummary knowledge_counts(const Knowledge& knowledge) {
  KnowledgeSummary summary;
  summary.syncedAt = knowledge.syncedAt;
  summary.displayName = knowledge.displayName;
  summary.likedCount = knowledge.likedCount;
  summary.artistCount = knowledge.artists.size();
  summary.classifiedArtists = static_cast<std::uint64_t>(std::count_if(
      knowledge.artists.begin(), knowledge.artists.end(), [](const auto& entry) { return !entry.second.parent.empty(); }));
  return summary;
}

KnowledgeSummary summarize_knowledge(const Knowledge& knowledge, bool with_names) {
  KnowledgeSummary summary = knowledge_counts(knowledge);
  std::map<std::string, std::size_t> group_of_key;  // lowered folder label → index in groups
  for (const auto& [key, artist] : knowledge.artists) {
    KnowledgeLabels labels = knowledge_group_label(artist);
    // The current size is the index the new group gets from the push below. The spelling shown is
    // that of the first artist met: "rock\indie" joins an existing "Rock\Indie".
    auto [slot, created] = group_of_key.try_emplace(ascii_lower(labels.folder), summary.groups.size());
    if (created) summary.groups.push_back({std::move(labels.genre), std::move(labels.folder), 0, 0, {}});
    // Taken after the push, which may move the groups in memory.
    KnowledgeGroup& group = summary.groups[slot->second];
    ++group.artistCount;
    group.likes = saturating_add(group.likes, artist.likes);
    if (with_names && group.artists.size() < group_name_limit) group.artists.push_back(artist.name);
  }
  // Sorting moves the groups, so the indexes in group_of_key no longer hold after this.
  std::stable_sort(summary.groups.begin(), summary.groups.end(), [](const KnowledgeGroup& a, const KnowledgeGroup& b) {
    const bool a_last = a.folder == unclassified_group_label;
    const bool b_last = b.folder == unclassified_group_label;
    if (a_last != b_last) return b_last;
    if (a.likes != b.likes) return a.likes > b.likes;
    return a.genre < b.genre;  // byte by byte: char_traits<char> compares as unsigned
  });
  return summary;
}

KnowledgeSummary build_knowledge_summary(App& app, bool with_names) {
  return summarize_knowledge(knowledge_snapshot(app), with_names);
}

KnowledgeSummary refresh_knowledge_summary(App& app) {
  load_active_knowledge(app);
  Knowledge knowledge = knowledge_snapshot(app);
  if (classify_pending_artists(knowledge))
    best_effort(save_active_knowledge(app, knowledge), "dictionary save after classifying");
  // Built from the slot rather than from the local copy, so it shows what was really installed if
  // the save failed.
  return build_knowledge_summary(app, true);
}

}  // namespace tg
