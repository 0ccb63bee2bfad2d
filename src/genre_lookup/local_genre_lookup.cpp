#include "genre_lookup/local_genre_lookup.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "app/app.hpp"
#include "core/text.hpp"
#include "dictionary/active_knowledge.hpp"
#include "dictionary/summary.hpp"
#include "genre/artist_key.hpp"
#include "genre/genre_tree.hpp"
#include "genre/knowledge.hpp"
#include "genre/track_classifier.hpp"
#include "genre_lookup/online_lookup.hpp"
#include "local/file_names.hpp"
#include "local/reclassify.hpp"
#include "local/scan.hpp"
#include "security/path_guard.hpp"

namespace tg {

namespace {

// Only tracks still exactly "Sans genre" with an artist credit (even an empty one) are asked about.
bool wants_lookup(const Track& track) { return track.genre == sans_genre_label && track.artist.has_value(); }

std::optional<std::string> cleaned_title(const Track& track) {
  if (!track.title) return std::nullopt;
  std::string title = strip_title_markers(*track.title);
  if (title.empty()) return std::nullopt;
  return title;
}

// One lookup item per credited name, first met first, names equal but for ASCII case once; each
// with the first cleaned title found for it.
std::vector<GenreLookupItem> lookup_items(const std::vector<Track>& tracks) {
  std::map<std::string, std::string> titles;  // ASCII-lowered name → title
  std::vector<std::string> names;
  for (const Track& track : tracks) {
    if (!wants_lookup(track)) continue;
    const std::optional<std::string> title = cleaned_title(track);
    for (const std::string& credited : split_artist_credit(*track.artist)) {
      std::string name = clean_artist_name(credited);
      if (name.empty()) continue;
      if (title) titles.try_emplace(ascii_lower(name), *title);
      const bool known = std::ranges::any_of(names, [&](const std::string& n) { return ascii_iequals(n, name); });
      if (!known) names.push_back(std::move(name));
    }
  }
  std::vector<GenreLookupItem> items;
  items.reserve(names.size());
  for (std::string& name : names) {
    auto title = titles.find(ascii_lower(name));
    items.push_back({std::move(name), title == titles.end() ? std::nullopt : std::optional(title->second)});
  }
  return items;
}

struct LookupHit {
  std::string name;   // the cleaned credited name
  std::string genre;  // the catalogue's text
};

// The first credited name, in credit sequence, that the lookup found a genre for.
std::optional<LookupHit> first_hit(const Track& track, const std::map<std::string, std::string>& genres) {
  for (const std::string& credited : split_artist_credit(*track.artist)) {
    std::string name = clean_artist_name(credited);
    auto found = genres.find(genre_cache_key(name));
    if (found != genres.end()) return LookupHit{std::move(name), found->second};
  }
  return std::nullopt;
}

}  // namespace

Result<LocalScanResult> enrich_local_genres(App& app, const std::string& root, std::vector<Track> tracks) {
  // The classification below must see the current dictionary.
  (void)refresh_knowledge_summary(app);

  auto canonical_root = authorize_folder_access(app, root);
  if (!canonical_root) return fail(std::move(canonical_root.error()));

  const KnowledgeSlot& knowledge = shared_knowledge(app);
  bool any_accepted = false;
  for (Track& track : tracks) {
    const std::filesystem::path file(track.path);
    if (!path_is_within(*canonical_root, file) || classify_file_safety(file)) continue;
    track = reclassify_track(knowledge, std::move(track), std::nullopt);
    any_accepted = true;
  }
  if (!any_accepted) return fail(std::string(no_track_to_enrich_text));

  std::uint64_t placed = propagate_artist_folders(tracks);

  const std::map<std::string, std::string> genres = lookup_genres(app, lookup_items(tracks), true);

  std::vector<LocalLookupGenre> learned;
  for (Track& track : tracks) {
    if (!wants_lookup(track)) continue;
    auto hit = first_hit(track, genres);
    if (!hit) continue;
    track = reclassify_track(knowledge, std::move(track), hit->genre);
    if (track.genre == sans_genre_label) continue;
    ++placed;
    // What the dictionary learns is the catalogue text read as a tag of that artist.
    const GenreMatch match = classify_track_genre(knowledge, hit->genre, std::nullopt, "track.mp3", hit->name);
    if (match.path.empty()) continue;
    const std::string& parent = match.path.front();
    if (parent != sans_genre_label) learned.push_back({hit->name, parent, match.path.back()});
  }

  placed += propagate_artist_folders(tracks);
  if (!learned.empty()) best_effort(merge_local_lookup_genres(app, learned), "genre lookup: dictionary update");
  return build_scan_result(path_text(*canonical_root), std::move(tracks), placed);
}

}  // namespace tg
