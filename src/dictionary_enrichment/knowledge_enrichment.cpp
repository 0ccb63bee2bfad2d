/*
 * Gives genres to artists that have none, trying sources one after another: local rules, Spotify
 * cards, related artists, catalogs and MusicBrainz. The steps shown here pass results on through
 * the slot: each takes a snapshot, fills pending artists and saves the whole copy, so the next one
 * sees fewer pending artists. An error ends the run, but what earlier steps saved stays. The
 * command at the end takes the dictionary turn and loads the stored dictionary before any step
 * runs, and the steps rely on that.
 */
#include "dictionary_enrichment/knowledge_enrichment.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "cloud/knowledge_sync.hpp"
#include "core/text.hpp"
#include "dictionary/active_knowledge.hpp"
#include "dictionary/dictionary_turn.hpp"
#include "dictionary/summary.hpp"
#include "dictionary_enrichment/musicbrainz_step.hpp"
#include "genre/artist_key.hpp"
#include "genre/builtin_artists.hpp"
#include "genre/spotify_genres.hpp"
#include "genre/track_classifier.hpp"
#include "genre_lookup/online_lookup.hpp"
#include "spotify_api/artist_fetch.hpp"
#include "spotify_api/sync_progress.hpp"
#include "spotify_api/tokens.hpp"
#include "spotify_api/web_api.hpp"
#include "spotify_account/likes_import.hpp"

namespace tg {

namespace {

void give_genre(KnowledgeArtist& artist, const GenreMatch& match) {
  artist.parent = std::string(genre_parent_of(match));
  artist.sub = std::string(genre_sub_of(match));
}

// The Spotify-genre rules on `genres`, else the built-in artists on the name.
std::optional<GenreMatch> spotify_or_credit_genre(const std::vector<std::string>& genres, const std::string& name) {
  if (auto match = classify_spotify_genres(genres)) return match;
  return lookup_credit_genre(name);
}

// Artists without a Spotify id are left out because the requests built from this list are made by
// id.
std::vector<SpotifyCandidate> pending_with_spotify_id(const Knowledge& knowledge) {
  std::vector<SpotifyCandidate> candidates;
  for (const auto& [key, artist] : knowledge.artists)
    if (artist.parent.empty() && !artist.spotifyId.empty())
      candidates.push_back({artist.spotifyId, artist.name, artist.likes});
  return candidates;
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  return b > std::numeric_limits<std::uint32_t>::max() - a ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

}  // namespace

std::vector<SpotifyCandidate> card_candidates(const Knowledge& knowledge) {
  std::vector<SpotifyCandidate> candidates = pending_with_spotify_id(knowledge);
  std::ranges::sort(candidates, [](const SpotifyCandidate& a, const SpotifyCandidate& b) {
    // The id breaks ties between equal likes, which keeps the order of the requests repeatable.
    return a.likes != b.likes ? a.likes > b.likes : a.spotifyId < b.spotifyId;
  });
  return candidates;
}

std::vector<SpotifyCandidate> related_candidates(const Knowledge& knowledge) {
  std::vector<SpotifyCandidate> candidates = pending_with_spotify_id(knowledge);
  std::ranges::sort(candidates, [](const SpotifyCandidate& a, const SpotifyCandidate& b) {
    return a.likes != b.likes ? a.likes > b.likes : a.name < b.name;
  });
  return candidates;
}

// Maps a Spotify id to its genre and voting weight. The weight is at least 1, so a classified
// artist with 0 likes still counts in a vote.
ClassifiedIndex index_classified_artists(const Knowledge& knowledge) {
  ClassifiedIndex index;
  for (const auto& [key, artist] : knowledge.artists)
    if (!artist.spotifyId.empty() && !artist.parent.empty())
      index[artist.spotifyId] = {artist.parent, artist.sub, std::max<std::uint32_t>(artist.likes, 1)};
  return index;
}

// Adds up the weights of the related artists that are already classified, per parent and sub. With
// one Rock/Indie of weight 5 and two Pop/Pop of weights 3 and 2, both sums are 5 and Pop/Pop wins,
// as it comes first in the tally. Ids missing from the index are skipped, and if none is known
// there is no winner.
std::optional<std::pair<std::string, std::string>> vote_related_genre(const ClassifiedIndex& index,
                                                                       const std::vector<std::string>& ids) {
  // Ordered by (parent, sub): walking it, a strictly larger sum is needed to win, so equal sums
  // go to the smaller parent.
  std::map<std::pair<std::string, std::string>, std::uint32_t> tally;
  for (const std::string& id : ids) {
    const auto it = index.find(id);
    if (it == index.end()) continue;
    std::uint32_t& sum = tally[{it->second.parent, it->second.sub}];
    sum = saturating_add(sum, it->second.weight);
  }
  const std::pair<std::string, std::string>* best = nullptr;
  std::uint32_t best_sum = 0;
  for (const auto& [pair, sum] : tally)
    if (best == nullptr || sum > best_sum) {
      best = &pair;
      best_sum = sum;
    }
  if (best == nullptr) return std::nullopt;
  return *best;
}

// Classifies a genre text through the track rules, with a fixed file name so that no real one can
// influence the result. The "no genre" answer may appear as the label or as the first path
// element, and both become nullopt so that callers leave the artist pending.
std::optional<GenreMatch> track_genre_of(App& app, std::string_view genre_text, std::string_view artist) {
  GenreMatch match = classify_track_genre(shared_knowledge(app), genre_text, std::nullopt, "track.mp3", artist);
  if (match.label == sans_genre_label) return std::nullopt;
  if (!match.path.empty() && match.path.front() == sans_genre_label) return std::nullopt;
  return match;
}

// The keys of `found` must be cleaned, ASCII-lowered names, since that is the form looked up here.
// Several artists whose names clean to the same text all receive the same answer. An answer that
// `place` rejects leaves its artist untouched and uncounted.
std::uint32_t apply_found_genres(Knowledge& knowledge, const std::map<std::string, std::string>& found,
                                 const FoundGenrePlacer& place) {
  std::uint32_t placed = 0;
  for (auto& [key, artist] : knowledge.artists) {
    if (!artist.parent.empty()) continue;
    const auto it = found.find(ascii_lower(clean_artist_name(artist.name)));
    if (it == found.end()) continue;
    const std::optional<GenreMatch> match = place(it->second, artist.name);
    if (!match) continue;
    give_genre(artist, *match);
    // The found text is kept as raw genre only when there was none, so genres from an earlier
    // source are not lost.
    if (artist.rawGenres.empty()) artist.rawGenres.push_back(it->second);
    ++placed;
  }
  return placed;
}

// Files the artists again under the key of their present name. The card step can replace a name
// while the entry stays under its old key, so the two may have drifted apart.
void rekey_knowledge_by_name(Knowledge& knowledge) {
  auto old = std::move(knowledge.artists);
  // A moved-from map has an unspecified content; clearing it guarantees that the refill starts
  // empty.
  knowledge.artists.clear();
  for (auto& [old_key, artist] : old) {
    std::string key = normalize_artist_key(artist.name);
    // Without a key of its own, an artist without Spotify id stays where it was rather than go.
    if (key.empty() && artist.spotifyId.empty()) key = old_key;
    store_imported_artist(knowledge, std::move(key), std::move(artist));
  }
}

Result<void> enrich_from_spotify_cards(App& app, std::string_view access_token) {
  Knowledge knowledge = knowledge_snapshot(app);
  const std::vector<SpotifyCandidate> candidates = card_candidates(knowledge);
  if (candidates.empty()) return {};
  emit_sync_progress(app, "artists", 0, candidates.size(),
                     "Étape 1/4 — fiches Spotify (×" + std::to_string(card_singles_label_limit) + " en parallèle) · " +
                         std::to_string(candidates.size()) + " artistes…");
  std::vector<std::string> ids;
  ids.reserve(candidates.size());
  for (const SpotifyCandidate& c : candidates) ids.push_back(c.spotifyId);
  const ArtistCards cards = fetch_artist_cards(app, access_token, ids);
  // Checked before the records are used: once the budget is spent, the step fails and cards
  // already received are not stored.
  if (spotify_wait_budget_spent()) return fail(std::string(spotify_wait_budget_spent_text));
  // A step that read nothing has nothing to add, and its store could only overwrite a newer one.
  if (cards.records.empty()) return {};

  for (auto& [key, artist] : knowledge.artists) {
    if (!artist.parent.empty()) continue;
    // An artist without a Spotify id has no card but still goes on to the classification below,
    // with its stored raw genres and name.
    const auto it = artist.spotifyId.empty() ? cards.records.end() : cards.records.find(artist.spotifyId);
    if (it != cards.records.end()) {
      const SpotifyArtist& record = it->second;
      // Empty card fields do not erase stored values. Both fields are updated before classifying,
      // because the raw genres are tried first and the name is the fallback.
      if (record.genres && !record.genres->empty()) artist.rawGenres = *record.genres;
      if (record.name && !record.name->empty()) artist.name = *record.name;
    }
    if (auto match = spotify_or_credit_genre(artist.rawGenres, artist.name)) give_genre(artist, *match);
  }
  // Saved even when no artist was classified, since names and raw genres may have changed.
  return save_active_knowledge(app, knowledge);
}

Result<void> enrich_from_related_artists(App& app, std::string_view access_token) {
  // Only the candidates are kept from this snapshot; the one that gets changed and saved is taken
  // after the requests have ended.
  const std::vector<SpotifyCandidate> candidates = related_candidates(knowledge_snapshot(app));
  if (candidates.empty()) return {};
  const std::size_t n = candidates.size();
  emit_sync_progress(app, "related", 0, n,
                     "Étape 2/4 — artistes liés + ton dico (×" + std::to_string(related_requests_in_flight) + ") · " +
                         std::to_string(n) + " restants…");
  std::vector<std::string> ids;
  ids.reserve(n);
  for (const SpotifyCandidate& c : candidates) ids.push_back(c.spotifyId);

  const std::uint64_t t = std::max<std::uint64_t>(n, 1);
  std::uint64_t k = 0;
  std::map<std::string, RelatedArtistsSummary> related;
  (void)fetch_related_artists(app, access_token, ids, [&](RelatedArtistsSummary summary) {
    ++k;
    // Summaries with neither genres nor ids could not help below, so leaving them out lets an
    // empty map mean that there is nothing to do.
    if (!summary.genres.empty() || !summary.ids.empty()) related[summary.artist_id] = std::move(summary);
    // Reports the first, every second and the last answer: for t = 5 that is 1, 2, 4 and 5.
    if (k % 2 == 0 || k == 1 || k == t)
      emit_sync_progress(app, "related", k, t,
                         "Artistes proches — croisement des goûts… " + std::to_string(k) + "/" + std::to_string(t));
  });
  if (spotify_wait_budget_spent()) return fail(std::string(spotify_wait_budget_spent_text));
  if (related.empty()) return {};

  Knowledge knowledge = knowledge_snapshot(app);
  // Built once before the loop, so artists classified in this pass do not vote for later ones and
  // the result does not depend on the order of the map.
  const ClassifiedIndex index = index_classified_artists(knowledge);
  for (auto& [key, artist] : knowledge.artists) {
    if (!artist.parent.empty()) continue;
    const auto it = related.find(artist.spotifyId);
    if (it == related.end()) continue;
    const RelatedArtistsSummary& entry = it->second;
    if (!entry.genres.empty()) {
      // The artist's own genres say more about it than its neighbours': they stay when it has any.
      if (artist.rawGenres.empty()) artist.rawGenres = entry.genres;
      // Classifies from the related genres even when the artist keeps its own raw genres. The vote
      // below is reached only if this finds no match.
      if (auto match = spotify_or_credit_genre(entry.genres, artist.name)) {
        give_genre(artist, *match);
        continue;
      }
    }
    if (auto pair = vote_related_genre(index, entry.ids)) {
      artist.parent = std::move(pair->first);
      artist.sub = std::move(pair->second);
    }
  }
  return save_active_knowledge(app, knowledge);
}

Result<void> enrich_from_catalogs(App& app) {
  std::vector<GenreLookupItem> items;
  {
    std::set<std::string> seen;  // lower-cased
    // The loop's range refers to a member of the temporary snapshot, which keeps the whole
    // snapshot alive until the loop ends.
    for (const auto& [key, artist] : knowledge_snapshot(app).artists) {
      if (!artist.parent.empty()) continue;
      std::string cleaned = clean_artist_name(artist.name);
      // Names that differ only in ASCII case are looked up once; apply_found_genres later gives
      // the answer to all of them.
      if (cleaned.empty() || !seen.insert(ascii_lower(cleaned)).second) continue;
      items.push_back({std::move(cleaned), std::nullopt});
    }
  }
  if (items.empty()) return {};
  emit_sync_progress(app, "catalog", 0, items.size(),
                     "Étape 3/4 — iTunes & Deezer pour " + std::to_string(items.size()) + " artistes encore flous…");
  const std::map<std::string, std::string> answer = lookup_genres(app, std::move(items), true);
  if (answer.empty()) return {};

  // A fresh snapshot, so that the save does not put back a copy taken before the lookup.
  Knowledge knowledge = knowledge_snapshot(app);
  (void)apply_found_genres(knowledge, answer, [&app](const std::string& text, const std::string& artist) {
    return track_genre_of(app, text, artist);
  });
  return save_active_knowledge(app, knowledge);
}

// Runs the local pass first because artists it classifies need no request later. The notice of the
// MusicBrainz step is kept and returned once the final save has succeeded.
Result<std::string> enrich_knowledge(App& app, std::string_view access_token) {
  if (const std::uint32_t shortcut = enrich_local_shortcut(app); shortcut > 0)
    emit_sync_progress(app, "enrich", 0, 1,
                       "Raccourci local — " + std::to_string(shortcut) + " artistes classés sans appeler Spotify…");
  if (auto done = enrich_from_spotify_cards(app, access_token); !done) return fail(std::move(done.error()));
  if (auto done = enrich_from_related_artists(app, access_token); !done) return fail(std::move(done.error()));
  if (auto done = enrich_from_catalogs(app); !done) return fail(std::move(done.error()));
  auto notice = enrich_from_musicbrainz(app);
  if (!notice) return notice;

  // Re-keying waits until the steps above are done, since they may still change names.
  Knowledge knowledge = knowledge_snapshot(app);
  rekey_knowledge_by_name(knowledge);
  if (auto saved = save_active_knowledge(app, knowledge); !saved) return fail(std::move(saved.error()));
  (void)refresh_knowledge_summary(app);
  return notice;
}

Result<SpotifyStatus> spotify_enrich_knowledge(App& app) {
  // Both objects are named so that they live until the function returns: the turn covers the load,
  // the steps and the cloud sync. Taking it before the load ensures that the load sees what the
  // previous holder stored.
  const auto turn = take_dictionary_turn(app);
  const auto waits = open_spotify_wait_budget(app);
  // The empty dictionary of a failed read must not be enriched and stored over the real one.
  if (auto loaded = load_active_knowledge_checked(app); !loaded) return fail(std::move(loaded.error()));
  auto auth = ensure_spotify_token(app);
  if (!auth) return fail(std::move(auth.error()));
  emit_sync_progress(app, "enrich", 0, 1, "Préparation — on repère les artistes sans genre…");
  auto notice = enrich_knowledge(app, auth->access_token);
  if (!notice) return fail(std::move(notice.error()));
  auto_cloud_sync(app);
  emit_sync_progress(app, "done", 1, 1, with_notice("Terminé — ta base de savoir est à jour", *notice));
  return build_spotify_status(app);
}

}  // namespace tg
