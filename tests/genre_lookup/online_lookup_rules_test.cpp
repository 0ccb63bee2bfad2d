// The rules the lookup applies to catalogue answers: which iTunes result gives the genre, which
// Deezer albums vote, which genre names count, and how the terms are written into addresses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "genre_lookup/online_lookup.hpp"

namespace tg {
namespace {

// Each ITunesResult in the tables is written as artist, track, genre. The results stand in the
// sequence the service would send, which matters when scores are equal.
struct PickCase {
  const char* why;
  std::vector<ITunesResult> results;
  const char* query;
  std::optional<std::string> genre;
};

TEST(GenreLookupRules, ITunesPicksTheBestScoredUsableGenre) {
  // An artist match gives 3 points and a track match 2, and the highest score with a usable genre
  // wins. For "Nekfeu Menteur" the second result has 5 against 0, so its genre is taken. In
  // "nekfeu menteur" the 5 points belong to "Unknown", which is unusable, so "Pop" wins with 0.
  // "ok go" has only words of 2 bytes, so both results stay at 0 and the first, "Jazz", is kept.
  const std::vector<PickCase> cases = {
      {"no results", {}, "nekfeu", std::nullopt},
      {"artist contained in the query wins over an unrelated first result",
       {{"Someone", "Other", "Jazz"}, {"Nekfeu", "Menteur", "Hip-Hop/Rap"}}, "Nekfeu Menteur", "Hip-Hop/Rap"},
      {"equal scores keep the service's sequence",
       {{"X", "Y", "Rock"}, {"Z", "W", "Pop"}}, "nothing alike", "Rock"},
      {"a score of 0 still counts when nothing better has a genre",
       {{"Nekfeu", "Menteur", "Unknown"}, {"Other", "Else", "Pop"}}, "nekfeu menteur", "Pop"},
      {"unusable genres are passed over", {{"A", std::nullopt, " "}, {"A", std::nullopt, "Other"}, {"A", std::nullopt, "none"}}, "a", std::nullopt},
      {"white space around the genre is dropped", {{"A", std::nullopt, "  Pop\t"}}, "a", "Pop"},
      {"the artist containing the query's first word scores",
       {{"Punkish", "Zzz", "Jazz"}, {"Daft Punk Live", "Zzz", "Electronic"}}, "daft punk", "Electronic"},
      {"a long track word found in the query scores",
       {{std::nullopt, "Unrelated", "Jazz"}, {std::nullopt, "Menteur (Live)", "Rap"}}, "nekfeu menteur", "Rap"},
      {"track words shorter than 4 bytes do not score",
       {{std::nullopt, "Unrelated", "Jazz"}, {std::nullopt, "ok go", "Rap"}}, "nekfeu ok", "Jazz"},
      {"the query's case does not matter", {{"x", "y", "Jazz"}, {"nekfeu", std::nullopt, "Rap"}}, "NEKFEU", "Rap"},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_itunes_genre(c.results, c.query), c.genre) << c.why;
}

TEST(GenreLookupRules, ITunesScoreParts) {
  struct Case {
    const char* why;
    ITunesResult result;
    // The caller lowers the query beforehand; the names in the result are lowered by the scoring
    // itself.
    const char* lowered_query;
    int score;
  };
  // The full 5 is 3 for the artist plus 2 for the track. Empty text is contained in any text, so
  // an empty query or an empty artist name still earns the 3. "ÉTÉ" becomes "ÉtÉ" under ASCII
  // folding, which isn't found in "été".
  const std::vector<Case> cases = {
      {"nothing present", {}, "a b", 0},
      {"artist and track both in the query", {"Nekfeu", "Menteur", {}}, "nekfeu menteur", 5},
      {"an empty query: its first word is the empty text", {"Anyone", {}, {}}, "", 3},
      {"an empty artist name is in every query", {"", {}, {}}, "nekfeu", 3},
      {"track word of exactly 4 bytes", {{}, "Abcd efg", {}}, "xx abcd", 2},
      {"case folding is ASCII only", {"ÉTÉ", {}, {}}, "été", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(score_itunes_result(c.result, c.lowered_query), c.score) << c.why;
}

TEST(GenreLookupRules, UsableGenreNames) {
  struct Case {
    std::optional<std::string_view> name;
    std::optional<std::string> usable;
  };
  // White space is cut first, the no-break space included, and the rest is compared as a whole
  // without regard to case. That is why " Unclassifiable " is refused while "Nones", which merely
  // begins with a refused word, passes.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt}, {"", std::nullopt},           {" \u00A0", std::nullopt},
      {"UNKNOWN", std::nullopt},    {" Unclassifiable ", std::nullopt}, {"Other", std::nullopt},
      {"None", std::nullopt},       {" Hip-Hop/Rap ", "Hip-Hop/Rap"}, {"Nones", "Nones"},
  };
  for (const auto& c : cases) EXPECT_EQ(usable_genre_name(c.name), c.usable) << c.name.value_or("(none)");
}

TEST(GenreLookupRules, DeezerVotes) {
  struct Case {
    const char* why;
    std::optional<std::vector<DeezerAlbum>> data;
    const char* artist;
    std::optional<std::string> genre;
  };
  // Builds an album whose artist object is present, with or without a name. An album lacking the
  // object itself has to be written out, as one of the cases does.
  auto album = [](std::optional<std::string> name, std::optional<std::int64_t> id) {
    return DeezerAlbum{DeezerArtistRef{std::move(name)}, id};
  };
  // Each accepted album gives one vote to its genre id: 116 once and 132 twice makes "Pop". The
  // table is consulted after the vote, so when 999 wins by 2 to 1 the result is nothing, and the
  // runner-up 116 doesn't step in.
  const std::vector<Case> cases = {
      {"no data", std::nullopt, "nekfeu", std::nullopt},
      {"the most voted id", std::vector{album("Nekfeu", 116), album("Nekfeu", 132), album("nekfeu", 132)}, "Nekfeu", "Pop"},
      {"albums of other artists do not vote", std::vector{album("Someone", 152), album("Nekfeu", 116)}, "nekfeu", "Hip-Hop/Rap"},
      {"the artist containing the name counts", std::vector{album("Nekfeu & Friends", 116)}, "nekfeu", "Hip-Hop/Rap"},
      {"a shared long word counts", std::vector{album("The Cure Tribute", 152)}, "cure band", "Rock"},
      {"an empty artist name is accepted", std::vector{album("", 129)}, "nekfeu", "Jazz"},
      {"an album without artist name does not vote", std::vector{DeezerAlbum{DeezerArtistRef{}, 129}, DeezerAlbum{std::nullopt, 129}}, "nekfeu", std::nullopt},
      {"ids of 0 and below do not vote", std::vector{album("Nekfeu", 0), album("Nekfeu", -1)}, "nekfeu", std::nullopt},
      {"the winner not in the table gives nothing", std::vector{album("Nekfeu", 999), album("Nekfeu", 999), album("Nekfeu", 116)}, "nekfeu", std::nullopt},
      {"equal votes: the first voted wins", std::vector{album("Nekfeu", 152), album("Nekfeu", 116)}, "nekfeu", "Rock"},
      {"two ids share one name", std::vector{album("X", 459)}, "x", "Soundtrack"},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_deezer_genre(DeezerAlbumSearch{c.data}, c.artist), c.genre) << c.why;
}

TEST(GenreLookupRules, SharedLongWords) {
  EXPECT_TRUE(share_long_word("the cure", "cure live"));
  // Three bytes are enough, and the position of the word in either text doesn't matter.
  EXPECT_TRUE(share_long_word("abc x", "y abc"));
  EXPECT_FALSE(share_long_word("ab cd", "ab cd"));  // words under 3 bytes never count
  // Whole words are compared, so one word containing the other isn't a match.
  EXPECT_FALSE(share_long_word("cures", "cure"));
  EXPECT_FALSE(share_long_word("", ""));
}

TEST(GenreLookupRules, DeezerGenreTable) {
  EXPECT_EQ(deezer_genre_name(2), "French Pop");
  EXPECT_EQ(deezer_genre_name(165), "R&B");
  // 459 has the same name, so a name can't be turned back into a single id.
  EXPECT_EQ(deezer_genre_name(173), "Soundtrack");
  EXPECT_EQ(deezer_genre_name(466), "Folk");
  // An id outside the table gives no value rather than a default name.
  EXPECT_EQ(deezer_genre_name(0), std::nullopt);
  EXPECT_EQ(deezer_genre_name(1), std::nullopt);
}

TEST(GenreLookupRules, AddressesCarryPercentEncodedTerms) {
  EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
  // Encoding works byte by byte: "é" is two bytes in UTF-8 and becomes %C3%A9. A plus sign must be
  // written as %2B, because servers commonly read a bare one in a query as a space.
  EXPECT_EQ(percent_encode("a b&c+d/é"), "a%20b%26c%2Bd%2F%C3%A9");
  EXPECT_EQ(itunes_search_url("http://h", "Ben l'Oncle Soul", "song", "fr"),
            "http://h/search?term=Ben%20l%27Oncle%20Soul&entity=song&limit=8&country=fr");
  EXPECT_EQ(deezer_search_url("https://api.deezer.com", "M83"), "https://api.deezer.com/search/album?q=M83&limit=8");
}

TEST(GenreLookupRules, CacheKeyFoldsAsciiOnly) {
  // Spaces are kept, so " nekfeu " and "nekfeu" are two different cache keys.
  EXPECT_EQ(genre_cache_key(" NeKfeu "), " nekfeu ");
  EXPECT_EQ(genre_cache_key("ÉLODIE"), "Élodie");
}

}  // namespace
}  // namespace tg
