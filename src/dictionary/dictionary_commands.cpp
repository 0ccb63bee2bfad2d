/*
 * Answers dictionary requests by reloading the slot from storage and then working on a snapshot of
 * it. Switching profile sets the active id before the reload, because the load chooses its profile
 * from that id.
 */
#include "dictionary/dictionary_commands.hpp"

#include <algorithm>

#include "dictionary/active_knowledge.hpp"
#include "core/text.hpp"
#include "spotify_profiles/active_profile.hpp"

namespace tg {

Knowledge knowledge_dump(App& app) {
  load_active_knowledge(app);
  return knowledge_snapshot(app);
}

std::vector<std::string> knowledge_group_artists(App& app, const std::string& folder) {
  load_active_knowledge(app);
  const std::string_view trimmed = trim_white_space(folder);
  if (trimmed.empty()) return {};
  const std::string target = ascii_lower(trimmed);
  const Knowledge knowledge = knowledge_snapshot(app);
  // Points into the snapshot above, which must stay alive and unchanged until the names are copied
  // out.
  std::vector<const KnowledgeArtist*> kept;
  for (const auto& [key, artist] : knowledge.artists)
    if (ascii_lower(knowledge_group_label(artist).folder) == target) kept.push_back(&artist);
  std::sort(kept.begin(), kept.end(), [](const KnowledgeArtist* a, const KnowledgeArtist* b) {
    if (a->likes != b->likes) return a->likes > b->likes;
    return a->name < b->name;
  });
  std::vector<std::string> names;
  names.reserve(kept.size());
  for (const KnowledgeArtist* artist : kept) names.push_back(artist->name);
  return names;
}

KnowledgeSummary activate_spotify_profile(App& app, const std::string& profile_id) {
  const std::string_view trimmed = trim_white_space(profile_id);
  if (trimmed.empty()) return knowledge_counts(knowledge_snapshot(app));
  relocate_legacy_profile_files(app, trimmed);
  set_active_spotify_profile_id(app, trimmed);
  // Best effort: if the marker cannot be written, the switch still goes on with the id set in
  // memory.
  best_effort(persist_active_spotify_profile_id(app), "active Spotify profile marker");
  load_active_knowledge(app);
  return build_knowledge_summary(app, false);
}

}  // namespace tg
