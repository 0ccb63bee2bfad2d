// The readers of what outside services answer and of the files an earlier version left: the
// catalogues (iTunes, Deezer, MusicBrainz), the Spotify Web API and token answers with their
// "retry-after" header, the cloud service's refresh, mirror and pool answers, the legacy
// genre-cache and sign-in files, and the shared artist dictionary. A new answer reader is called
// below, its sources go into FUZZ_CORE_SOURCES (fuzz/CMakeLists.txt) and its test's texts into
// the answers seeds of make_seeds.cpp (fuzz/README.md).

#include "cloud/cloud_client.hpp"
#include "core/text.hpp"
#include "dictionary/knowledge_json.hpp"
#include "fuzz_input.hpp"
#include "genre_lookup/catalogue_answers.hpp"
#include "spotify_api/retry_rule.hpp"
#include "spotify_api/web_api_records.hpp"
#include "startup/legacy_auth_file.hpp"

namespace {

template <class... T>
void read_spotify_answer_as_each(std::string_view body) {
  (tg::decode_spotify_answer<T>(body).has_value(), ...);
}

template <class... T>
void read_cloud_answer_as_each(std::string_view body) {
  (tg::read_record_text<T>(body).has_value(), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = tg::fuzz::text_of(data, size);
  (void)tg::parse_itunes_response(body);
  (void)tg::parse_deezer_album_search(body);
  (void)tg::parse_mb_search(body);
  (void)tg::parse_disk_genre_cache(body);
  (void)tg::decode_knowledge(body);

  read_spotify_answer_as_each<tg::TokenResponse, tg::MeResponse, tg::SavedTracks, tg::TopArtists,
                              tg::FollowingArtists, tg::ArtistsResponse, tg::RelatedArtistsResponse,
                              tg::SpotifyArtist>(body);
  // The same bytes as a "retry-after" header: whatever it says, the wait stays within its cap.
  for (int attempt = 0; attempt < tg::spotify_api_attempts; ++attempt)
    tg::fuzz::require(tg::retry_wait_secs(body, attempt) <= tg::spotify_longest_wait_secs, "the wait keeps its cap");
  (void)tg::spotify_api_error_text(200 + static_cast<std::uint16_t>(size % 400), body);

  read_cloud_answer_as_each<tg::AuthTokensBody, tg::MirrorPutResponse, tg::PoolResponse>(body);

  if (const auto auth = tg::read_legacy_spotify_auth(body))
    tg::fuzz::require(tg::is_valid_utf8(auth->access_token) && tg::is_valid_utf8(auth->client_id),
                      "a sign-in file's texts are UTF-8");
  if (const auto copy = tg::legacy_auth_without_tokens(body)) {
    const auto again = tg::parse_json_text(*copy);
    tg::fuzz::require(again && again->is_object() && !again->contains("accessToken") && !again->contains("refreshToken"),
                      "the copy of a sign-in file is an object without its tokens");
  }
  return 0;
}
