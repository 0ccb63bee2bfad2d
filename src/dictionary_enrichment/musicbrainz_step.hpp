#pragma once
// The enrichment's MusicBrainz step: the artists still pending after the Spotify and catalogue
// steps are searched by name on the MusicBrainz artist search, most liked first, at most 280 a
// run, one request at a time with a pause after every request (the public service asks for less
// than one request a second). The best-fitting candidate's most used usable tag becomes the
// artist's genre text, which the classifiers turn into a bucket.
//
// The step never fails because of the network: a name whose request fails simply gets nothing.
// Its only error is the store's. A service that stops answering (it hangs, or drips its answer
// past the time limit) costs the limit and the pause for every name, so the step has one budget:
// after three requests in a row without an answer it asks no more, keeps what it found and says
// so in the progress line. Any answer, however slow or refused, starts the count again.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "genre/knowledge.hpp"
#include "genre_lookup/catalogue_answers.hpp"
#include "net/http_client.hpp"

namespace tg {

class App;

inline constexpr std::size_t musicbrainz_names_at_most = 280;
inline constexpr std::string_view musicbrainz_user_agent = "Tunegrove/0.1 (local music triage; contact: local-app)";
inline constexpr std::chrono::milliseconds musicbrainz_request_timeout{12000};

/// Requests in a row without an answer after which the step asks no more.
inline constexpr std::size_t musicbrainz_silences_at_most = 3;

/// How long the step waits after each request and for each answer; tests that do not measure
/// them shorten them.
struct MusicBrainzPace {
  std::chrono::milliseconds pause{1100};
  std::chrono::milliseconds request_timeout = musicbrainz_request_timeout;
};

/// How one run of the step ended.
struct MusicBrainzOutcome {
  std::size_t asked = 0;        // requests sent
  std::uint32_t classified = 0;  // artists placed from what was found
  /// The line that says the step stopped because the service no longer answered.
  std::optional<std::string> stopped;
};

/// "MusicBrainz ne répond plus : …" after `asked` of `total` names.
std::string musicbrainz_silent_text(std::size_t asked, std::size_t total);

/// One pending artist to search for.
struct MusicBrainzCandidate {
  std::string cleaned;  // clean_artist_name of the name, never empty
  std::string name;
  std::uint32_t likes = 0;

  bool operator==(const MusicBrainzCandidate&) const = default;
};

/// The names to ask, in order: most liked first (equal likes by cleaned name), one per
/// lower-cased name, at most 280.
std::vector<std::string> musicbrainz_query_names(const Knowledge& knowledge);

/// The search address of `name` under `base`: the quoted "artist:" query (its own double quotes
/// removed), every byte but letters, digits and "-._~" percent-encoded, five results in JSON.
std::string musicbrainz_search_url(std::string_view base, std::string_view name);

/// The genre text of the best candidate for the lower-cased query `q`: 100 for an equal name, 60
/// for a name containing or contained in `q` (a nameless candidate is none of these), plus half
/// the service's score; its tag with the highest count that is usable. Ties keep the earlier.
std::optional<std::string> pick_musicbrainz_genre(std::string_view q, const MbSearch& answer);

/// TUNEGROVE_MUSICBRAINZ_URL when set, else the public service.
std::string musicbrainz_base_from_env();

/// The step's client: its User-Agent, `timeout` (12 s) per request.
ClientSettings musicbrainz_client_settings(std::chrono::milliseconds timeout = musicbrainz_request_timeout);

/// Step 4 of the enrichment: searches, waits, then classifies the pending artists of a fresh
/// snapshot from what was found and stores it (also when nothing was classified, not when
/// nothing was found).
Result<MusicBrainzOutcome> run_musicbrainz_step(App& app);

/// The same for the pipeline, which goes on whatever the step found: the line that says the step
/// stopped early (empty when it did not), which the pipeline's last progress line repeats.
Result<std::string> enrich_from_musicbrainz(App& app);

}  // namespace tg
