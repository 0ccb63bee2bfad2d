#include "spotify_account/likes_import.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "app/app.hpp"
#include "dictionary/active_knowledge.hpp"
#include "genre/artist_key.hpp"
#include "genre/builtin_artists.hpp"
#include "genre/spotify_genres.hpp"
#include "net/http_client.hpp"
#include "spotify_api/artist_fetch.hpp"
#include "spotify_api/sync_progress.hpp"
#include "spotify_api/tokens.hpp"
#include "spotify_api/web_api.hpp"

namespace tg {

namespace {

constexpr std::uint64_t liked_page_size = 50;
constexpr std::string_view top_ranges[] = {"long_term", "medium_term", "short_term"};
constexpr std::string_view refusal_mark = "403";

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  return b > std::numeric_limits<std::uint32_t>::max() - a ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

// The active profile's token, refreshed first when it would run out during a long import.
Result<SpotifyAuthJson> token_for_import(App& app) {
  auto auth = ensure_spotify_token(app);
  if (!auth || auth->refresh_token.empty() || auth->expires_at - unix_now_secs() >= import_token_margin_secs)
    return auth;
  auto refreshed = refresh_spotify_token(app, *auth);
  if (!refreshed) return auth;  // the current token still has a few minutes
  best_effort(save_auth_to_active_profile(app, *refreshed), "refreshed Spotify tokens");
  return refreshed;
}

// The paging ends by itself only when the service keeps to its word. Bounded three ways: the
// first page's total (a later, larger one is not followed), a page that holds no track (it
// ends the reading as an empty one does), and a ceiling no real library reaches (past it the
// import fails rather than run without end).
// Counts the artists of the liked tracks page by page; the error of the page that failed.
std::optional<std::string> read_liked_tracks(App& app, const std::string& token, ArtistTally& tally,
                                             std::uint64_t& total) {
  const std::uint64_t ceiling = app.states.get_or_create<LikesImportLimits>().liked_tracks_at_most;
  std::optional<std::uint64_t> first_total;
  for (std::uint64_t offset = 0;;) {
    auto page = spotify_api_get<SavedTracks>(
        app, token, spotify_api_url(app, "/v1/me/tracks?limit=50&offset=" + std::to_string(offset)));
    if (!page) return std::move(page.error());
    total = page->total.value_or(offset + page->items.size());
    if (first_total) total = std::min(total, *first_total);
    else first_total = total;
    if (total > ceiling) return std::string(too_many_liked_tracks_text);
    // An account without likes says total 0; a first page that announces tracks and holds none
    // is no answer to build a dictionary from.
    if (offset == 0 && total > 0 && std::ranges::none_of(page->items, is_readable_liked_track))
      return std::string(unreadable_liked_tracks_text);
    if (page->items.empty()) return std::nullopt;
    // Liked local files are tracks whose artists carry no id: a page of them still counts.
    const bool holds_a_track = std::ranges::any_of(page->items, [](const SavedItem& item) { return item.track.has_value(); });
    if (tally_saved_tracks(tally, *page) == 0 && !holds_a_track) {
      total = std::min(total, offset + page->items.size());
      return std::nullopt;
    }
    offset += liked_page_size;
    const std::uint64_t done = std::min(offset, total);
    emit_sync_progress(app, "likes", done, std::max<std::uint64_t>(total, 1),
                       "Titres likés " + std::to_string(done) + "/" + std::to_string(total));
    if (offset >= total) return std::nullopt;
  }
}

// The top artists of the three ranges (weight 3 each) and the followed artists (weight 1);
// every failed request is dropped.
void read_top_and_followed(App& app, const std::string& token, ArtistTally& tally) {
  for (std::string_view range : top_ranges) {
    auto top = spotify_api_get<TopArtists>(
        app, token, spotify_api_url(app, "/v1/me/top/artists?limit=50&time_range=" + std::string(range)));
    if (!top) continue;
    for (const SpotifyArtist& artist : top->items) add_artist_weight(tally, artist, top_artist_weight);
  }
  std::optional<std::string> cursor;
  for (int request = 0; request < followed_requests_at_most; ++request) {
    std::string path = "/v1/me/following?type=artist&limit=50";
    // The cursor comes from the answer: encoded, it can only ever be a query value.
    if (cursor) path += "&after=" + percent_encode(*cursor);
    auto answer = spotify_api_get<FollowingArtists>(app, token, spotify_api_url(app, path));
    if (!answer || !answer->artists || answer->artists->items.empty()) return;
    for (const SpotifyArtist& artist : answer->artists->items) add_artist_weight(tally, artist, followed_artist_weight);
    if (!answer->artists->cursors || !answer->artists->cursors->after) return;
    cursor = answer->artists->cursors->after;
  }
}

}  // namespace

void ArtistTally::add(const std::string& id, const std::optional<std::string>& name, std::uint32_t weight) {
  auto [it, added] = by_id.try_emplace(id, entries.size());
  if (added) entries.push_back({name.value_or(std::string()), id, 0});
  Entry& entry = entries[it->second];
  entry.count = saturating_add(entry.count, weight);
}

std::vector<std::string> ArtistTally::ids() const {
  std::vector<std::string> ids;
  ids.reserve(entries.size());
  for (const Entry& entry : entries) ids.push_back(entry.spotifyId);
  return ids;
}

bool is_readable_liked_track(const SavedItem& item) {
  if (!item.track || !item.track->artists) return false;
  return std::ranges::any_of(*item.track->artists,
                             [](const SpotifyArtistRef& artist) { return artist.id || artist.name; });
}

bool carries_genres(const SpotifyArtist& record) { return record.genres && !record.genres->empty(); }

void add_artist_weight(ArtistTally& tally, const SpotifyArtist& artist, std::uint32_t weight) {
  if (artist.id) tally.add(*artist.id, artist.name, weight);
}

std::size_t tally_saved_tracks(ArtistTally& tally, const SavedTracks& page) {
  std::size_t credits = 0;
  for (const SavedItem& item : page.items) {
    if (!item.track || !item.track->artists) continue;
    for (const SpotifyArtistRef& artist : *item.track->artists)
      if (artist.id) {
        tally.add(*artist.id, artist.name, 1);
        ++credits;
      }
  }
  return credits;
}

void store_imported_artist(Knowledge& knowledge, std::string key, KnowledgeArtist artist) {
  if (key.empty()) {
    if (artist.spotifyId.empty()) return;
    key = "spotify:" + artist.spotifyId;
  }
  auto [it, added] = knowledge.artists.try_emplace(std::move(key), artist);
  if (added) return;
  KnowledgeArtist& kept = it->second;
  kept.likes = saturating_add(kept.likes, artist.likes);
  if (kept.name.empty()) kept.name = artist.name;
  if (kept.spotifyId.empty()) kept.spotifyId = artist.spotifyId;
  if (kept.parent.empty() && !artist.parent.empty()) {
    kept.parent = artist.parent;
    kept.sub = artist.sub;
  }
  for (std::string& genre : artist.rawGenres)
    if (std::find(kept.rawGenres.begin(), kept.rawGenres.end(), genre) == kept.rawGenres.end())
      kept.rawGenres.push_back(std::move(genre));
}

Knowledge imported_knowledge(const ArtistTally& tally, const std::unordered_map<std::string, SpotifyArtist>& records,
                             std::uint64_t liked_count, const std::optional<std::string>& display_name,
                             std::string synced_at, const Knowledge& stored) {
  std::unordered_map<std::string_view, const KnowledgeArtist*> stored_by_id;
  for (const auto& [key, artist] : stored.artists)
    if (!artist.spotifyId.empty()) stored_by_id.emplace(artist.spotifyId, &artist);
  Knowledge knowledge;
  knowledge.version = 1;
  knowledge.likedCount = liked_count;
  knowledge.displayName = display_name;
  knowledge.syncedAt = std::move(synced_at);
  for (const ArtistTally::Entry& entry : tally.entries) {
    const auto found = records.find(entry.spotifyId);
    const SpotifyArtist* record = found == records.end() ? nullptr : &found->second;
    const auto kept = stored_by_id.find(entry.spotifyId);
    const KnowledgeArtist* stored_artist = kept == stored_by_id.end() ? nullptr : kept->second;
    KnowledgeArtist artist;
    // A record without genres says nothing new about them: the stored artist's stay, whether
    // they came from an earlier record or an enrichment.
    if (stored_artist != nullptr && !(record && carries_genres(*record))) artist = *stored_artist;
    else if (record && record->genres) artist.rawGenres = *record->genres;
    if (record && record->name && !record->name->empty()) artist.name = *record->name;
    if (artist.name.empty()) artist.name = entry.name;
    artist.spotifyId = entry.spotifyId;
    artist.likes = entry.count;
    if (artist.parent.empty()) {
      std::optional<GenreMatch> match = classify_spotify_genres(artist.rawGenres);
      if (!match) match = lookup_credit_genre(artist.name);
      if (match && !match->path.empty()) {
        artist.parent = match->path.front();
        artist.sub = match->path.back();
      } else if (stored_artist != nullptr) {
        // New genres that place nothing do not undo the genre an enrichment found.
        artist.parent = stored_artist->parent;
        artist.sub = stored_artist->sub;
      }
    }
    std::string key = normalize_artist_key(artist.name);
    store_imported_artist(knowledge, std::move(key), std::move(artist));
  }
  return knowledge;
}

Result<SpotifyStatus> sync_liked_tracks(App& app, const ImportFollowUp& follow_up) {
  // The stored dictionary is what an artist without a record falls back to: unread, it cannot be kept.
  if (auto loaded = load_active_knowledge_checked(app); !loaded) return fail(std::move(loaded.error()));
  auto auth = token_for_import(app);
  if (!auth) return fail(std::move(auth.error()));
  const std::string token = auth->access_token;

  emit_sync_progress(app, "likes", 0, 1, "Lecture des titres likés…");
  ArtistTally tally;
  std::uint64_t total = 0;
  std::uint64_t liked_count = 0;
  const std::optional<std::string> page_error = read_liked_tracks(app, token, tally, total);
  const bool fallback = page_error.has_value();
  if (fallback) {
    if (page_error->find(refusal_mark) == std::string::npos) return fail(*page_error);
    emit_sync_progress(app, "likes", 0, 1, "Likes bloqués (403) — j’importe tes artistes les plus écoutés…");
    tally = {};
    read_top_and_followed(app, token, tally);
    if (spotify_wait_budget_spent()) return fail(std::string(spotify_wait_budget_spent_text));
    if (tally.entries.empty()) return fail(*page_error);
    liked_count = tally.entries.size();
  } else {
    emit_sync_progress(app, "likes", total, std::max<std::uint64_t>(total, 1), std::to_string(total) + " titres likés");
    liked_count = total;
  }

  emit_sync_progress(app, "artists", 0, std::max<std::uint64_t>(tally.entries.size(), 1), "Classement des artistes…");
  const ArtistCards cards = fetch_artist_cards(app, token, tally.ids());
  // Without the records every artist would lose its genres: keep the stored dictionary.
  if (cards.session_expired) return fail(std::string(spotify_session_expired_text));
  if (spotify_wait_budget_spent()) return fail(std::string(spotify_wait_budget_spent_text));
  if (cards.records.empty() && !tally.entries.empty()) return fail(std::string(no_artist_record_read_text));
  const Knowledge stored = knowledge_snapshot(app);
  // Records that all came back without a genre are a service answering hollow, not an account
  // whose artists lost theirs overnight.
  const bool stored_has_genres =
      std::ranges::any_of(stored.artists, [](const auto& entry) { return !entry.second.rawGenres.empty(); });
  const bool records_have_genres =
      std::ranges::any_of(cards.records, [](const auto& entry) { return carries_genres(entry.second); });
  if (!tally.entries.empty() && stored_has_genres && !records_have_genres)
    return fail(std::string(no_artist_genre_read_text));

  const Knowledge knowledge = imported_knowledge(tally, cards.records, liked_count, auth->display_name,
                                                 std::to_string(unix_now_secs()), stored);
  if (auto saved = save_active_knowledge(app, knowledge); !saved) return fail(std::move(saved.error()));
  std::string notice;
  if (follow_up.enrich) {
    auto enriched = follow_up.enrich(app, token);
    if (!enriched) return fail(std::move(enriched.error()));
    notice = std::move(*enriched);
  }
  if (follow_up.sync_to_cloud) follow_up.sync_to_cloud(app);
  emit_sync_progress(app, "done", 1, 1,
                     with_notice(fallback ? "Base enregistrée via tes artistes les plus écoutés (likes encore bloqués)"
                                          : "Base de savoir enregistrée",
                                 notice));
  return build_spotify_status(app);
}

}  // namespace tg
