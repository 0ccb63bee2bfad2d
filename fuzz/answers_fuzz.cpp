// The readers of what outside services answer: the catalogues (iTunes, Deezer, MusicBrainz),
// the legacy genre-cache file, and the shared artist dictionary. A new answer reader is called
// below, its sources go into FUZZ_CORE_SOURCES (fuzz/CMakeLists.txt) and its test's texts into
// the answers seeds of make_seeds.cpp (fuzz/README.md).

#include "dictionary/knowledge_json.hpp"
#include "fuzz_input.hpp"
#include "genre_lookup/catalogue_answers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = tg::fuzz::text_of(data, size);
  (void)tg::parse_itunes_response(body);
  (void)tg::parse_deezer_album_search(body);
  (void)tg::parse_mb_search(body);
  (void)tg::parse_disk_genre_cache(body);
  (void)tg::decode_knowledge(body);
  // The Spotify answer readers (token, profile, liked tracks, artists) and the cloud service's
  // answer readers join here when they exist, with seeds of their own in make_seeds.cpp.
  return 0;
}
