// The MusicBrainz step's rules without the network: which candidate of an answer gives the genre
// (names without a name never do), the names asked and their order, and the search address.

#include <gtest/gtest.h>

#include "dictionary_enrichment/musicbrainz_step.hpp"

namespace tg {
namespace {

MbArtist candidate(std::optional<std::string> name, std::optional<int> score,
                   std::vector<std::pair<std::optional<std::string>, std::optional<int>>> tags) {
  MbArtist artist{score, std::move(name), std::vector<MbTag>{}};
  for (auto& [tag, count] : tags) artist.tags->push_back({count, std::move(tag)});
  return artist;
}

struct PickCase {
  const char* why;
  std::vector<MbArtist> artists;
  std::optional<std::string> genre;
};

TEST(MusicBrainzPick, BestFittingCandidateGivesItsMostUsedUsableTag) {
  const std::vector<PickCase> cases{
      {"equal name 100+50 beats containing 60+45 and contained 60+50",
       {candidate("Daft Punk Tribute", 90, {{"tribute", 1}}), candidate("Daft", 100, {{"disco", 1}}),
        candidate("DAFT PUNK", 100, {{"house", 1}})},
       "house"},
      {"a containing name can win on score", {candidate("Daft Punk Live", 100, {{"live", 1}}), candidate("daft punk", 0, {{"house", 1}})},
       "live"},
      {"a negative score of -3 takes 1 off", {candidate("daft punk", -3, {{"a", 1}}), candidate("daft punk", -1, {{"b", 1}})},
       "b"},
      {"equal totals keep the earlier", {candidate("daft punk", 99, {{"first", 1}}), candidate("daft punk", 98, {{"second", 1}})},
       "first"},
      {"the unusable tag is passed, an absent count comes last",
       {candidate("daft punk", 100, {{"other", 5}, {"techno", std::nullopt}, {" house ", 3}})}, "house"},
      {"an equal name without usable tag gives nothing; the containing one wins",
       {candidate("daft punk", 100, {{"unknown", 9}, {std::nullopt, 3}}), candidate("daft punk band", 0, {{"electro", 1}})},
       "electro"},
      {"a candidate without a name matches nothing", {candidate(std::nullopt, 100, {{"polka", 9}})}, std::nullopt},
      {"nor does an empty name", {candidate("", 100, {{"polka", 9}}), candidate("punk", 0, {{"punk", 1}})}, "punk"},
      {"an unrelated name is no candidate", {candidate("Justice", 100, {{"electro", 9}})}, std::nullopt},
  };
  for (const PickCase& c : cases) EXPECT_EQ(pick_musicbrainz_genre("daft punk", MbSearch{c.artists}), c.genre) << c.why;
  EXPECT_EQ(pick_musicbrainz_genre("daft punk", MbSearch{}), std::nullopt);
}

TEST(MusicBrainzNames, MostLikedFirstOnePerLowerCasedNameAtMost280) {
  Knowledge k;
  for (int i = 0; i < 300; ++i)
    k.artists["n" + std::to_string(i)] = {"Name " + std::to_string(1000 + i), "", static_cast<std::uint32_t>(i), {}, "", ""};
  k.artists["case"] = {"NAME 1299", "", 299, {}, "", ""};  // the same name in other letter case, as liked
  k.artists["blank"] = {"   ", "", 5000, {}, "", ""};
  k.artists["placed"] = {"Placed", "", 6000, {}, "Rock", "Rock"};
  const std::vector<std::string> names = musicbrainz_query_names(k);
  ASSERT_EQ(names.size(), 280u);
  EXPECT_EQ(names[0], "NAME 1299");  // equal likes: byte order, upper case first
  EXPECT_EQ(names[1], "Name 1298");
  EXPECT_EQ(names.back(), "Name 1020");
}

TEST(MusicBrainzUrl, QuotesDroppedAndEveryOtherByteEncoded) {
  EXPECT_EQ(musicbrainz_search_url("http://127.0.0.1:9", "AC/DC \"Live\" é"),
            "http://127.0.0.1:9/ws/2/artist/?query=artist%3A%22AC%2FDC%20Live%20%C3%A9%22&fmt=json&limit=5");
}

}  // namespace
}  // namespace tg
