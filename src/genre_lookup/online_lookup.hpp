#pragma once
// The online genre lookup: a genre text for each artist of a batch, from the genre cache, the
// artist dictionary and the built-in artist table first, and for the artists none of these place
// from two public catalogues, the iTunes search service and the Deezer album search. Every
// catalogue answer, a genre or "nothing found", is remembered in the genre cache.
//
// The texts are catalogue genre names ("Hip-Hop/Rap", "French Pop") or labels of the local
// tables; callers turn them into genre buckets with the track classifier.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "genre_lookup/catalogue_answers.hpp"
#include "net/http_client.hpp"
#include "net/outside_services.hpp"

namespace tg {

class App;
class JsonWriter;

/// One artist to look up, as the caller cleaned it; `title` is one of its tracks when known.
struct GenreLookupItem {
  std::string artist;
  std::optional<std::string> title;

  bool operator==(const GenreLookupItem&) const = default;
};

/// The payload of "genre-lookup-progress".
struct GenreLookupProgress {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string artist;
};
void write_json(JsonWriter& w, const GenreLookupProgress& progress);

inline constexpr std::string_view genre_lookup_progress_event = "genre-lookup-progress";

/// At most this many artists are asked about at once.
inline constexpr std::size_t max_artists_in_flight = 22;

/// Sent with every request of a lookup run.
inline constexpr std::string_view genre_lookup_user_agent = "Tunegrove/0.1 (local music organizer)";

/// The time limit of one catalogue request, from connecting to the end of the body.
inline constexpr long catalogue_request_timeout_ms = 7000;

/// The catalogues' client: the lookup's User-Agent, 7 s per request, redirects followed over
/// HTTP(S), at most 22 idle connections kept per catalogue host (iTunes and Deezer share them).
ClientSettings catalogue_client_settings();

/// The key of the genre cache and of lookup_genres' answer: A-Z lowered, nothing else changed.
std::string genre_cache_key(std::string_view artist);

/// Cache key → non-empty genre text for each artist placed. `retry_empty` asks again about
/// artists cached as "nothing found". Never fails: a catalogue that does not answer simply
/// places nobody. Blocks the calling task while the catalogues are asked.
std::map<std::string, std::string> lookup_genres(App& app, std::vector<GenreLookupItem> items, bool retry_empty);

// ---------------------------------------------------------------- the rules of the catalogue answers

/// The catalogues a lookup asks, one host each: the client keeps connections to as many hosts.
inline constexpr OutsideService catalogue_services[] = {OutsideService::itunes, OutsideService::deezer};

/// The catalogues' base addresses (net/outside_services.hpp: the public services unless a
/// variable points one elsewhere).
struct CatalogueBases {
  std::string itunes;
  std::string deezer;
};
CatalogueBases catalogue_bases_from_env();

/// "/search?term=…&entity=…&limit=8&country=…" under the iTunes base.
std::string itunes_search_url(std::string_view base, std::string_view term, std::string_view entity,
                              std::string_view country);
/// "/search/album?q=…&limit=8" under the Deezer base.
std::string deezer_search_url(std::string_view base, std::string_view artist);

/// The trimmed text, unless blank or one of "none", "other", "unknown", "unclassifiable".
std::optional<std::string> usable_genre_name(std::optional<std::string_view> name);

/// 0 to 5: 3 when the artist matches the query, plus 2 when the track name does.
int score_itunes_result(const ITunesResult& result, std::string_view lowered_query);

/// The usable genre of the best-scored result (stable on equal scores), whatever its score.
std::optional<std::string> pick_itunes_genre(std::span<const ITunesResult> results, std::string_view query);

/// A word of 3 bytes or more is in both texts.
bool share_long_word(std::string_view a, std::string_view b);

/// The name of a Deezer genre id, for the 25 ids the lookup knows.
std::optional<std::string_view> deezer_genre_name(std::int64_t id);

/// The genre the Deezer albums vote for: albums by the artist (names contained either way, or
/// sharing a long word) vote for their genre id; the most voted id, when it has a name.
std::optional<std::string> pick_deezer_genre(const DeezerAlbumSearch& search, std::string_view artist);

}  // namespace tg
