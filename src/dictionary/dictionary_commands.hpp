#pragma once
// The dictionary's synchronous commands. None of them fails: a dictionary that cannot be loaded
// is answered as the empty one, a blank folder or profile id as the current state.

#include <string>
#include <vector>

#include "genre/knowledge.hpp"
#include "dictionary/knowledge_json.hpp"
#include "dictionary/summary.hpp"

namespace tg {

class App;

/// Body of `knowledge_dump`: the active dictionary, reloaded from storage.
Knowledge knowledge_dump(App& app);

/// Body of `knowledge_group_artists`: every artist whose folder label equals `folder` (trimmed,
/// ASCII letters lowered on both sides), most likes first, then by name byte by byte.
std::vector<std::string> knowledge_group_artists(App& app, const std::string& folder);

/// Body of `activate_spotify_profile`: makes the trimmed id the active profile (moving the
/// single-profile files to its names first), reloads its dictionary and answers its summary
/// without names. A blank id changes nothing and answers the current counts without groups.
KnowledgeSummary activate_spotify_profile(App& app, const std::string& profile_id);

}  // namespace tg
