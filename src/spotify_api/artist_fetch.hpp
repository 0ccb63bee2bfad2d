#pragma once
// The bulk reads of artists: the Web API records of many artists (in batches where the API
// takes them, one by one otherwise) and the genres most frequent among an artist's related
// artists. They never fail: whatever a request cannot deliver is missing from the answer; only
// an expired session is told apart, since no later request of the same token can succeed, and
// a spent wait budget (spotify_wait_budget_spent) stops them sending more.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "spotify_api/web_api_records.hpp"

namespace tg {

class App;

inline constexpr std::size_t artist_batch_size = 50;
inline constexpr std::size_t artist_batches_in_flight = 6;
inline constexpr std::size_t artist_singles_in_flight = 28;
inline constexpr std::size_t related_requests_in_flight = 18;
inline constexpr std::size_t related_genres_kept = 8;

struct ArtistCards {
  /// By the record's own id for a batch answer, by the id asked for a single one.
  std::unordered_map<std::string, SpotifyArtist> records;
  /// A request met 401: nothing more was asked and the records are incomplete.
  bool session_expired = false;
};

/// The records of `ids` (taken as given: empty ids and repeats are asked as they are): a test
/// batch of the first 50; when it answers, the rest in batches of 50 (6 in flight); then every
/// id still missing alone (28 in flight). Sends "artists" progress events as requests finish.
/// A single answer that names no artist (no id, no name: `{}`) counts as a failed request.
ArtistCards fetch_artist_cards(App& app, std::string_view access_token, const std::vector<std::string>& ids);

struct RelatedArtistsSummary {
  std::string artist_id;
  std::vector<std::string> genres;  // the 8 most frequent trimmed genre texts, most frequent first
  std::vector<std::string> ids;     // the related artists' non-empty ids, as listed

  bool operator==(const RelatedArtistsSummary&) const = default;
};

/// What a related-artists reply (none when the request failed) gives for `artist_id`.
RelatedArtistsSummary summarize_related_artists(std::string artist_id, const RelatedArtistsResponse* reply);

/// The related-artists summary of each of `ids`, 18 requests in flight, handed to `on_each` in
/// the sequence the requests finish. False when a request met 401 (the ids not yet asked are
/// then skipped, so not every id gets a summary).
bool fetch_related_artists(App& app, std::string_view access_token, const std::vector<std::string>& ids,
                           const std::function<void(RelatedArtistsSummary)>& on_each);

/// The related-artists summary of one artist.
RelatedArtistsSummary fetch_related_artists(App& app, std::string_view access_token, const std::string& id);

}  // namespace tg
