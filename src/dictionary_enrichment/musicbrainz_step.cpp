/*
 * Searches MusicBrainz for artists that have no genre yet and stores what the answers place. Names
 * are taken from one dictionary snapshot, asked one after the other, and each genre text found is
 * kept in a map under the lower-cased cleaned name. After the loop that map is applied to a second
 * snapshot, which is saved in one go, so nothing is stored while requests run. The query names and
 * the map keys must come from the same cleaning and lower-casing, or a found genre would reach no
 * artist.
 */
#include "dictionary_enrichment/musicbrainz_step.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "app/app.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "dictionary/active_knowledge.hpp"
#include "dictionary_enrichment/knowledge_enrichment.hpp"
#include "genre/artist_key.hpp"
#include "genre/spotify_genres.hpp"
#include "genre_lookup/online_lookup.hpp"
#include "net/outside_services.hpp"
#include "spotify_api/sync_progress.hpp"

namespace tg {

namespace {

// Half the service's own score is added to these, so the name weighs most but does not decide
// alone: a close name scored 100 totals 110 and beats an equal name scored 18, which totals 109.
constexpr int exact_name_score = 100;
constexpr int close_name_score = 60;

// True for the first name, every third and the last: with seven names, after 1, 3, 6 and 7.
bool progress_due(std::size_t i, std::size_t done, std::size_t n) { return i == 0 || done % 3 == 0 || done == n; }

// The genre a found text gives an artist: the Spotify-genre rules first, else the track
// classifier as for a file tagged with it; nothing when neither places it.
std::optional<GenreMatch> place_found_genre(App& app, const std::string& genre, const std::string& artist) {
  const std::string list[] = {genre};
  if (auto match = classify_spotify_genres(list)) return match;
  return track_genre_of(app, genre, artist);
}

/// The pending artists with a non-empty cleaned name, in the map's sequence.
std::vector<MusicBrainzCandidate> collect_musicbrainz_candidates(const Knowledge& knowledge) {
  // Two artists can give the same cleaned name here, as "A" and "A feat. B" both give "A"; the
  // repeats are dropped later, after sorting.
  std::vector<MusicBrainzCandidate> candidates;
  for (const auto& [key, artist] : knowledge.artists) {
    if (!artist.parent.empty()) continue;
    std::string cleaned = clean_artist_name(artist.name);
    if (cleaned.empty()) continue;
    candidates.push_back({std::move(cleaned), artist.name, artist.likes});
  }
  return candidates;
}

/// Keeps the first candidate of every ASCII-lower-cased cleaned name.
void dedupe_by_lowercase_name(std::vector<MusicBrainzCandidate>& candidates) {
  // Must run on the sorted list: the first spelling met stays, which is then the most liked one.
  std::set<std::string> seen;
  std::erase_if(candidates, [&](const MusicBrainzCandidate& c) { return !seen.insert(ascii_lower(c.cleaned)).second; });
}

}  // namespace

std::vector<std::string> musicbrainz_query_names(const Knowledge& knowledge) {
  std::vector<MusicBrainzCandidate> candidates = collect_musicbrainz_candidates(knowledge);
  // The name settles equal likes, so the list does not depend on the map's sequence. Entries equal
  // in both are interchangeable, since just the cleaned name leaves this function.
  std::ranges::sort(candidates, [](const MusicBrainzCandidate& a, const MusicBrainzCandidate& b) {
    if (a.likes != b.likes) return a.likes > b.likes;
    return a.cleaned < b.cleaned;
  });
  dedupe_by_lowercase_name(candidates);
  // Cut after the repeats are gone, so that a second spelling of a name does not use up one of the
  // places.
  if (candidates.size() > musicbrainz_names_at_most) candidates.resize(musicbrainz_names_at_most);
  std::vector<std::string> names;
  names.reserve(candidates.size());
  for (MusicBrainzCandidate& c : candidates) names.push_back(std::move(c.cleaned));
  return names;
}

std::string musicbrainz_search_url(std::string_view base, std::string_view name) {
  std::string unquoted(name);
  // The name is sent as a quoted phrase, and a double quote inside it would end the phrase early:
  // AC"DC is asked as artist:"ACDC".
  std::erase(unquoted, '"');
  return std::string(base) + "/ws/2/artist/?query=" + percent_encode("artist:\"" + unquoted + "\"") +
         "&fmt=json&limit=5";
}

// `q` must already be ASCII-lower-cased and not empty: the candidates are lower-cased here but the
// query is not, and an empty query would be contained in every name.
std::optional<std::string> pick_musicbrainz_genre(std::string_view q, const MbSearch& answer) {
  if (!answer.artists) return std::nullopt;
  std::optional<std::pair<int, std::string>> best;
  for (const MbArtist& artist : *answer.artists) {
    // A candidate without a name would "contain" every query.
    if (!artist.name || artist.name->empty()) continue;
    const std::string c = ascii_lower(*artist.name);
    int base = 0;
    // For the query "muse", "Muse" counts as equal and "Museum" as close; a name that neither
    // contains the query nor is contained in it is passed over, whatever its score.
    if (c == q) base = exact_name_score;
    else if (c.find(q) != std::string::npos || q.find(c) != std::string_view::npos) base = close_name_score;
    else continue;

    // Pointers into `answer`, which outlives them, so sorting copies no tag and leaves the answer
    // as it came.
    std::vector<const MbTag*> tags;
    if (artist.tags)
      for (const MbTag& tag : *artist.tags) tags.push_back(&tag);
    // A tag without a count weighs 0, and the stable sort leaves equal counts in the answer's
    // sequence.
    std::ranges::stable_sort(tags, [](const MbTag* a, const MbTag* b) { return a->count.value_or(0) > b->count.value_or(0); });
    std::optional<std::string> genre;
    for (const MbTag* tag : tags) {
      if (!tag->name) continue;
      if ((genre = usable_genre_name(*tag->name))) break;
    }
    // A candidate without a usable tag drops out even when its name is equal, which lets a close
    // name with tags win.
    if (!genre) continue;

    // An equal name scored 90 totals 100 + 45 = 145. The strict comparison below leaves an equal
    // total with the earlier candidate.
    const int total = base + (artist.score ? *artist.score / 2 : 0);
    if (!best || total > best->first) best = std::pair(total, std::move(*genre));
  }
  if (!best) return std::nullopt;
  return std::move(best->second);
}

std::string musicbrainz_base_from_env() {
  return outside_service_base(OutsideService::musicbrainz);
}

ClientSettings musicbrainz_client_settings(std::chrono::milliseconds timeout) {
  ClientSettings settings;
  settings.user_agent = std::string(musicbrainz_user_agent);
  settings.total_timeout = timeout;
  return settings;
}

std::string musicbrainz_silent_text(std::size_t asked, std::size_t total) {
  return "MusicBrainz ne répond plus : étape arrêtée à " + std::to_string(asked) + "/" + std::to_string(total) +
         " après " + std::to_string(musicbrainz_silences_at_most) +
         " requêtes sans réponse, les genres déjà trouvés sont gardés.";
}

Result<MusicBrainzOutcome> run_musicbrainz_step(App& app) {
  const std::vector<std::string> names = musicbrainz_query_names(knowledge_snapshot(app));
  MusicBrainzOutcome outcome;
  // Nothing to ask: the step ends without a progress line, a request or a store.
  if (names.empty()) return outcome;
  const std::size_t n = names.size();
  emit_sync_progress(app, "musicbrainz", 0, n,
                     "Étape 4/4 — MusicBrainz tags · " + std::to_string(n) + " artistes prioritaires…");

  const MusicBrainzPace pace = app.states.get_or_create<MusicBrainzPace>();
  const std::string base = musicbrainz_base_from_env();
  HttpClient client(musicbrainz_client_settings(pace.request_timeout));
  std::map<std::string, std::string> found;  // lower-cased cleaned name → genre text
  // Counts consecutive requests that ended with a transport error; it goes back to 0 as soon as
  // one is answered, whatever the status.
  std::size_t silent_in_a_row = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& name = names[i];
    const std::string q = ascii_lower(name);
    const Response response = client.send(Request::get(musicbrainz_search_url(base, name)));
    outcome.asked = i + 1;
    if (response.succeeded()) {
      // A body that does not parse, or one without a fitting genre, adds no entry, so the artist
      // stays pending.
      if (auto answer = parse_mb_search(response.body))
        if (auto genre = pick_musicbrainz_genre(q, *answer)) found[q] = std::move(*genre);
    }
    // A refusal is an answer: only a request that got none counts towards the budget.
    silent_in_a_row = response.error ? silent_in_a_row + 1 : 0;
    const std::size_t done = i + 1;
    if (progress_due(i, done, n)) {
      app.emit(genre_lookup_progress_event, to_json_text(GenreLookupProgress{done, n, name}));
      emit_sync_progress(app, "musicbrainz", done, n,
                         "MusicBrainz — " + std::to_string(done) + "/" + std::to_string(n));
    }
    // Silence on the last names is not an early stop, since nothing is left to ask: with three
    // names and three silences, `done` equals `n` and no stop line is made. Otherwise the count
    // has just been raised by this response, so its error is set and can be read below.
    if (silent_in_a_row == musicbrainz_silences_at_most && done < n) {
      outcome.stopped = musicbrainz_silent_text(done, n);
      diag("musicbrainz: " + *response.error + "; " + *outcome.stopped);
      break;
    }
    // After every request, the last one included: the pace holds whatever answers come.
    std::this_thread::sleep_for(pace.pause);
  }

  if (!found.empty()) {
    // A full run pauses for at least 280 × 1.1 s, over five minutes, so the genres go onto the
    // dictionary as it stands now, not onto the copy read before the first request.
    Knowledge knowledge = knowledge_snapshot(app);
    // One entry can place several artists, because those whose names were dropped as repeats share
    // the same lower-cased key.
    outcome.classified =
        apply_found_genres(knowledge, found, [&app](const std::string& text, const std::string& artist) {
          return place_found_genre(app, text, artist);
        });
    // A failed store returns at once, so neither the count of placed artists nor the stop line is
    // shown for results that were not kept.
    if (auto saved = save_active_knowledge(app, knowledge); !saved) return fail(std::move(saved.error()));
    if (outcome.classified > 0)
      emit_sync_progress(app, "musicbrainz", n, n,
                         "MusicBrainz — " + std::to_string(outcome.classified) + " artistes classés en plus");
  }
  // The step's last word, once what was found is stored.
  if (outcome.stopped) emit_sync_progress(app, "musicbrainz", outcome.asked, n, *outcome.stopped);
  return outcome;
}

// The counts are dropped here; a failed store is passed on as the error, and an early stop is a
// success with text.
Result<std::string> enrich_from_musicbrainz(App& app) {
  auto outcome = run_musicbrainz_step(app);
  if (!outcome) return fail(std::move(outcome.error()));
  return outcome->stopped.value_or(std::string());
}

}  // namespace tg
