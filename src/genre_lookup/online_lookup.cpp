/*
 * Finds a genre for each artist, going from the nearest source to the farthest: the stored cache,
 * the local knowledge, then the iTunes and Deezer searches. `lookup_genres` settles what it can
 * locally and passes the rest to `ask_catalogues`, which walks each artist through a chain of
 * probes until one yields a genre. The pick functions choose a genre from one parsed answer.
 * Results are keyed by `genre_cache_key`, and after the catalogues were asked the changed keys are
 * written back in one go.
 */
#include "genre_lookup/online_lookup.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "app/app.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "db/connection.hpp"
#include "genre/builtin_artists.hpp"
#include "genre/knowledge.hpp"
#include "genre_lookup/genre_cache.hpp"
#include "net/http_client.hpp"
#include "net/outside_services.hpp"
#include "net/request_runner.hpp"

namespace tg {

namespace {


struct DeezerGenre {
  std::int64_t id;
  std::string_view name;
};

// The size is written out, so a new row needs it raised; a size larger than the list would add
// entries with id 0 and an empty name. Several ids may share a text, as 173 and 459 do.
constexpr std::array<DeezerGenre, 25> deezer_genres{{
    {2, "French Pop"},   {16, "French Hip Hop"}, {75, "Variety"},     {84, "Country"},   {85, "Alternative"},
    {95, "Kids"},        {97, "World"},          {98, "Classical"},   {106, "Electro"},  {113, "Dance"},
    {116, "Hip-Hop/Rap"}, {122, "Songwriter"},   {129, "Jazz"},       {132, "Pop"},      {133, "Indie"},
    {144, "Reggae"},     {152, "Rock"},          {153, "Blues"},      {165, "R&B"},      {169, "Soul & Funk"},
    {173, "Soundtrack"}, {457, "Comedy"},        {459, "Soundtrack"}, {464, "Metal"},    {466, "Folk"},
}};

// Compared with the whole trimmed name, whatever its ASCII case: "Other" is refused, "Other Rock"
// passes.
constexpr std::array<std::string_view, 4> unusable_genre_names{"none", "other", "unknown", "unclassifiable"};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// ---------------------------------------------------------------- one artist's chain of requests

enum class Catalogue { itunes, deezer };

/// One request of an artist's chain; the first that yields a genre ends the chain.
struct Probe {
  Catalogue catalogue;
  std::string term;  // the iTunes search term, or the artist for Deezer
  // This view and `country` point at constant text that outlives the chain; both are empty for a
  // Deezer probe.
  std::string_view entity;
  std::string_view country;
};

constexpr std::array<std::string_view, 2> itunes_countries{"fr", "us"};

// The artist with one of its titles, the artist alone, the Deezer albums, the title alone.
std::vector<Probe> lookup_chain(const GenreLookupItem& item) {
  // With a title the chain has 2 + 2 + 1 + 2 = 7 requests, without one 2 + 1 = 3, so it is never
  // empty and its front can be used unchecked. Each iTunes search is tried in "fr" before "us".
  std::vector<Probe> chain;
  auto itunes = [&](const std::string& term, std::string_view entity) {
    for (std::string_view country : itunes_countries) chain.push_back({Catalogue::itunes, term, entity, country});
  };
  if (item.title) itunes(item.artist + " " + *item.title, "song");
  itunes(item.artist, "musicArtist");
  chain.push_back({Catalogue::deezer, item.artist, {}, {}});
  if (item.title) itunes(*item.title, "song");
  return chain;
}

std::string probe_url(const CatalogueBases& bases, const Probe& probe) {
  if (probe.catalogue == Catalogue::deezer) return deezer_search_url(bases.deezer, probe.term);
  return itunes_search_url(bases.itunes, probe.term, probe.entity, probe.country);
}

// A failed request, a status outside 2xx and a body the reader rejects all give nothing.
std::optional<std::string> probe_genre(const Probe& probe, const Response& answer) {
  if (!answer.succeeded()) return std::nullopt;
  if (probe.catalogue == Catalogue::deezer) {
    auto search = parse_deezer_album_search(answer.body);
    if (!search) return std::nullopt;
    return pick_deezer_genre(*search, probe.term);
  }
  auto response = parse_itunes_response(answer.body);
  if (!response) return std::nullopt;
  // Results are ranked against the very term that was sent, so a probe by title alone scores
  // against the title.
  return pick_itunes_genre(response->results, probe.term);
}

// `genre` is empty when the whole chain gave nothing.
struct ArtistAnswer {
  std::string artist;
  std::optional<std::string> genre;
};

/// Asks the catalogues about every pending item, at most 22 artists at a time, each artist's
/// requests one after the other; emits one progress event per finished artist and gives the
/// answers in the sequence the artists finished.
std::vector<ArtistAnswer> ask_catalogues(App& app, RequestRunner& client, const std::vector<GenreLookupItem>& pending) {
  // `step` is the index of the request now in flight; an artist has one request out at a time, so
  // its tag is enough to match an answer to its probe.
  struct ArtistRun {
    std::vector<Probe> chain;
    std::size_t step = 0;
  };
  const CatalogueBases bases = catalogue_bases_from_env();
  const std::uint64_t total = pending.size();
  std::uint64_t done = 0;
  std::vector<ArtistAnswer> answers;
  answers.reserve(pending.size());
  std::map<std::uint64_t, ArtistRun> running;  // by index in `pending`
  std::size_t next = 0;

  // Fills the free slots in the sequence of `pending`. The tag is the index in `pending`, which is
  // how an answer finds its artist again.
  auto start_more = [&] {
    while (running.size() < max_artists_in_flight && next < pending.size()) {
      const std::uint64_t tag = next++;
      ArtistRun& run = running[tag];
      run.chain = lookup_chain(pending[tag]);
      client.start(tag, Request::get(probe_url(bases, run.chain.front())));
    }
  };

  start_more();
  while (!running.empty()) {
    auto finished = client.wait_finished();
    if (finished.empty()) break;  // nothing left in flight: cannot happen while artists run
    for (FinishedRequest& request : finished) {
      auto it = running.find(request.tag);
      if (it == running.end()) continue;
      ArtistRun& run = it->second;
      std::optional<std::string> genre = probe_genre(run.chain[run.step], request.response);
      // The step advances only after a miss, and the artist keeps its slot and tag for the next
      // request. With a chain of 3, a miss at step 2 makes the step 3, which is past the end, so
      // the artist finishes without a genre.
      if (!genre && ++run.step < run.chain.size()) {
        client.start(request.tag, Request::get(probe_url(bases, run.chain[run.step])));
        continue;
      }
      // Refers to `pending`, not to the run, so it stays valid when the run is erased below.
      const std::string& artist = pending[request.tag].artist;
      app.emit(genre_lookup_progress_event, to_json_text(GenreLookupProgress{++done, total, artist}));
      answers.push_back({artist, std::move(genre)});
      // The erase must come before `start_more`: with 22 artists still in the map no slot would be
      // free and the next one would not start.
      running.erase(it);
      start_more();
    }
  }
  return answers;
}

}  // namespace

void write_json(JsonWriter& w, const GenreLookupProgress& progress) {
  w.begin_object();
  w.key("done").value(static_cast<std::int64_t>(progress.done));
  w.key("total").value(static_cast<std::int64_t>(progress.total));
  w.key("artist").value(std::string_view(progress.artist));
  w.end_object();
}

ClientSettings catalogue_client_settings() {
  ClientSettings settings;
  settings.user_agent = std::string(genre_lookup_user_agent);
  settings.total_timeout = std::chrono::milliseconds(catalogue_request_timeout_ms);
  settings.redirects = RedirectPolicy::follow_http;
  settings.idle_per_host = 22;
  // Taken from the service list, so the setting follows when a service is added there.
  settings.hosts = std::size(catalogue_services);
  return settings;
}

// Every reader and writer of the cache must build its key here. Only ASCII letters are lowered, so
// "BEYONCÉ" becomes "beyoncÉ", a different key from "beyoncé".
std::string genre_cache_key(std::string_view artist) { return ascii_lower(artist); }

CatalogueBases catalogue_bases_from_env() {
  return {outside_service_base(OutsideService::itunes), outside_service_base(OutsideService::deezer)};
}

// Only `term` is encoded; `entity` and `country` go in as they are and must already be fit for a
// URL.
std::string itunes_search_url(std::string_view base, std::string_view term, std::string_view entity,
                              std::string_view country) {
  std::string url(base);
  url += "/search?term=";
  url += percent_encode(term);
  url += "&entity=";
  url += entity;
  url += "&limit=8&country=";
  url += country;
  return url;
}

std::string deezer_search_url(std::string_view base, std::string_view artist) {
  std::string url(base);
  url += "/search/album?q=";
  url += percent_encode(artist);
  url += "&limit=8";
  return url;
}

// Trimming comes before the comparison, so " Unknown " gives nothing and " Rock " gives "Rock".
std::optional<std::string> usable_genre_name(std::optional<std::string_view> name) {
  if (!name) return std::nullopt;
  const std::string_view trimmed = trim_white_space(*name);
  if (trimmed.empty()) return std::nullopt;
  for (std::string_view unusable : unusable_genre_names)
    if (ascii_iequals(trimmed, unusable)) return std::nullopt;
  return std::string(trimmed);
}

// Gives 3 for the artist and 2 for the track, so 0, 2, 3 or 5. For the query "daft punk one more
// time", the artist "Daft Punk" with the track "One More Time" scores 5. `lowered_query` must
// already be lowered, since only the result's own texts are lowered here.
int score_itunes_result(const ITunesResult& result, std::string_view lowered_query) {
  int score = 0;
  if (result.artistName) {
    const std::string artist = ascii_lower(*result.artistName);
    const auto words = split_white_space(lowered_query);
    const std::string_view first_word = words.empty() ? std::string_view() : words.front();
    if (contains(lowered_query, artist) || contains(artist, first_word)) score += 3;
  }
  if (result.trackName) {
    const std::string track = ascii_lower(*result.trackName);
    bool matches = contains(lowered_query, track);
    for (std::string_view word : split_white_space(track)) {
      if (matches) break;
      // Words under 4 bytes are too common to count. The test is for a substring, so the track
      // word "time" also matches a query containing "times".
      matches = word.size() >= 4 && contains(lowered_query, word);
    }
    if (matches) score += 2;
  }
  return score;
}

std::optional<std::string> pick_itunes_genre(std::span<const ITunesResult> results, std::string_view query) {
  const std::string lowered = ascii_lower(query);
  std::vector<std::pair<int, const ITunesResult*>> ranked;
  ranked.reserve(results.size());
  for (const ITunesResult& result : results) ranked.emplace_back(score_itunes_result(result, lowered), &result);
  // The sort must be stable to keep the catalogue's own ranking among equal scores. Scores 2, 5, 5
  // are tried as second, third, first.
  std::ranges::stable_sort(ranked, [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [score, result] : ranked) {
    // The score only sets the sequence: a result with 0 can still supply the genre when those
    // before it have no usable one.
    const auto& name = result->primaryGenreName;
    if (auto genre = usable_genre_name(name ? std::optional<std::string_view>(*name) : std::nullopt)) return genre;
  }
  return std::nullopt;
}

// Compares whole words exactly, so callers lower both texts first. "iron maiden" and "maiden live"
// share "maiden"; words under 3 bytes are ignored.
bool share_long_word(std::string_view a, std::string_view b) {
  const auto words_b = split_white_space(b);
  for (std::string_view word : split_white_space(a)) {
    if (word.size() < 3) continue;
    if (std::ranges::find(words_b, word) != words_b.end()) return true;
  }
  return false;
}

std::optional<std::string_view> deezer_genre_name(std::int64_t id) {
  for (const DeezerGenre& genre : deezer_genres)
    if (genre.id == id) return genre.name;
  return std::nullopt;
}

// Each album credited to a matching artist casts one vote for its genre id. Votes 152, 132, 132,
// 152 give two each, and 152 wins as the first voted, which yields "Rock".
std::optional<std::string> pick_deezer_genre(const DeezerAlbumSearch& search, std::string_view artist) {
  if (!search.data) return std::nullopt;
  const std::string wanted = ascii_lower(artist);
  // Ids in the sequence of their first vote: among equal counts the first voted wins.
  std::vector<std::pair<std::int64_t, int>> votes;
  for (const DeezerAlbum& album : *search.data) {
    if (!album.artist || !album.artist->name) continue;
    const std::string name = ascii_lower(*album.artist->name);
    const bool by_artist = contains(name, wanted) || contains(wanted, name) || share_long_word(wanted, name);
    // An id of 0 or below counts as no genre and casts no vote.
    if (!by_artist || !album.genre_id || *album.genre_id <= 0) continue;
    auto it = std::ranges::find(votes, *album.genre_id, &std::pair<std::int64_t, int>::first);
    if (it == votes.end()) votes.emplace_back(*album.genre_id, 1);
    else ++it->second;
  }
  if (votes.empty()) return std::nullopt;
  const auto best = std::ranges::max_element(votes, {}, &std::pair<std::int64_t, int>::second);  // first of the maxima
  // A winning id missing from the table gives no genre; the runner-up is not tried.
  if (auto name = deezer_genre_name(best->first)) return std::string(*name);
  return std::nullopt;
}

// Gives cache key → genre for the artists that were settled; an artist without a genre is absent
// from the map. `retry_empty` decides whether an artist whose earlier lookup found nothing is
// tried again.
std::map<std::string, std::string> lookup_genres(App& app, std::vector<GenreLookupItem> items, bool retry_empty) {
  GenreCacheMap working = load_genre_cache(app);
  GenreCacheMap changes;  // what this run learned; only these keys are written back
  std::map<std::string, std::string> found;
  std::vector<GenreLookupItem> pending;

  // Records a value only when it differs from the cached one, so a repeated miss on a key already
  // stored as empty causes no write.
  auto remember = [&](const std::string& key, const std::string& genre) {
    auto it = working.find(key);
    if (it != working.end() && it->second == genre) return;
    working.insert_or_assign(key, genre);
    changes.insert_or_assign(key, genre);
  };

  KnowledgeSlot& knowledge = shared_knowledge(app);
  for (GenreLookupItem& item : items) {
    const std::string key = genre_cache_key(item.artist);
    // A stored genre wins before the local knowledge is consulted; a stored empty text counts as
    // an earlier miss.
    if (auto cached = working.find(key); cached != working.end()) {
      if (!cached->second.empty()) {
        found.insert_or_assign(key, cached->second);
        continue;
      }
      if (!retry_empty) continue;
    }
    const std::string_view trimmed = trim_white_space(item.artist);
    if (trimmed.empty()) {
      pending.push_back(std::move(item));
      continue;
    }
    auto match = classify_artist_from_knowledge(knowledge, trimmed);
    // Asked only when the shared knowledge has no match. A match from either source spares the
    // online requests for this artist.
    if (!match) match = lookup_credit_genre(trimmed);
    if (!match) {
      pending.push_back(std::move(item));
      continue;
    }
    found.insert_or_assign(key, match->label);
    remember(key, match->label);
  }
  // With nothing left to ask, the run ends without progress events and without a write; the
  // matches made above are simply worked out again next time.
  if (pending.empty()) return found;

  auto client = RequestRunner::build(catalogue_client_settings(), max_artists_in_flight);
  // Without a client the genres already settled locally are still returned.
  if (!client) return found;

  // Announces the total with 0 done and no artist before the first request goes out; later events
  // count up to that total.
  app.emit(genre_lookup_progress_event, to_json_text(GenreLookupProgress{0, pending.size(), ""}));
  for (ArtistAnswer& answer : ask_catalogues(app, *client, pending)) {
    const std::string key = genre_cache_key(answer.artist);
    if (answer.genre) {
      remember(key, *answer.genre);
      found.insert_or_assign(key, std::move(*answer.genre));
    } else {
      // The empty text marks the miss, so a later run with `retry_empty` false skips this artist.
      remember(key, "");
    }
  }

  if (DbState* db = app.state<DbState>(); db != nullptr && !changes.empty())
    best_effort(write_genre_cache_changes(*db, changes), "genre lookup: cache write");
  // Sent after the write, so a listener that reads the table again sees the rows just stored.
  emit_db_changed(app, "genre_cache", "save", std::nullopt);
  return found;
}

}  // namespace tg
