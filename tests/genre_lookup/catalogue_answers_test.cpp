// The strict readers of the catalogue answers: what reads, and every shape that rejects the
// whole body.

#include <gtest/gtest.h>

#include <string>

#include "genre_lookup/catalogue_answers.hpp"

namespace tg {
namespace {

// Feeds raw JSON texts to four parsers and checks that a body is either read as a whole or refused
// as a whole. Tables of cases go through one shared loop, which looks only at whether a value came
// back. Separate checks then compare the parsed fields, above all the difference between a missing
// value and an empty one. The parsers are not equally strict about a missing top-level list, so a
// case from one table cannot simply be copied to another.
struct BodyCase {
  const char* why;
  const char* body;
  bool reads;
};

// A template because each parser returns its own result type; it needs only has_value, a test for
// success and an error text.
template <class Parse>
void expect_cases(Parse parse, std::initializer_list<BodyCase> cases) {
  for (const auto& c : cases) {
    const auto read = parse(c.body);
    // The error text is asked for only when there is no value, and it explains a body that was
    // refused although the case expected it to read.
    EXPECT_EQ(read.has_value(), c.reads) << c.why << (read ? "" : ": " + read.error());
  }
}

// The results list is required, and neither null nor an object can stand in for it. Keys the
// reader knows may not repeat, while unknown keys are skipped whatever they hold, even twice. One
// bad field spoils the whole answer: two good results followed by a numeric genre give an error,
// not two results.
TEST(CatalogueAnswers, ITunesBodiesReadOrRejectWhole) {
  expect_cases(parse_itunes_response, {
      {"plain answer", R"({"resultCount":1,"results":[{"artistName":"A","primaryGenreName":"Pop"}]})", true},
      {"other keys of any shape are skipped", R"({"x":{"y":[1,{"z":null}]},"results":[],"w":1.5e3})", true},
      {"an unlisted key given twice is skipped", R"({"results":[],"resultCount":1,"resultCount":2})", true},
      {"white space around the value", " \t\r\n{\"results\":[]}\n ", true},
      {"no results", R"({"resultCount":0})", false},
      {"null results", R"({"results":null})", false},
      {"results not a list", R"({"results":{}})", false},
      {"results repeated", R"({"results":[],"results":[]})", false},
      {"one of several results has a number as genre",
       R"({"results":[{"primaryGenreName":"Pop"},{"primaryGenreName":"Rock"},{"primaryGenreName":7}]})", false},
      {"a result that is a string", R"({"results":["Pop"]})", false},
      {"a result that is null", R"({"results":[null]})", false},
      {"a repeated name inside a result", R"({"results":[{"trackName":"a","trackName":"b"}]})", false},
      {"a second JSON value after the body", R"({"results":[]} {})", false},
      {"trailing text", R"({"results":[]}x)", false},
      {"the top value is an array", R"([[]])", false},
      {"the top value is null", "null", false},
      {"empty body", "", false},
      {"a byte-order mark", "\xEF\xBB\xBF{\"results\":[]}", false},
  });
}

// A null field and an absent field both read as none, while an empty string stays a present, empty
// text.
TEST(CatalogueAnswers, ITunesFieldsKeepNoneApartFromEmpty) {
  const auto read = parse_itunes_response(
      R"({"results":[{"artistName":null},{"artistName":"","trackName":"T","primaryGenreName":"Hip-Hop\/Rap"}]})");
  ASSERT_TRUE(read) << read.error();
  // The size check has to stop the test on failure, because the lines after it index both
  // elements.
  ASSERT_EQ(read->results.size(), 2u);
  EXPECT_EQ(read->results[0], ITunesResult{});
  // The escaped slash in the JSON arrives as a plain slash.
  EXPECT_EQ(read->results[1], (ITunesResult{"", "T", "Hip-Hop/Rap"}));
}

// Here the list may be absent, unlike in the reader above. A genre id has to be written as a whole
// number: 116.0 is refused although its value is whole. The range ends are exact, so
// 9223372036854775807 reads and the next number up is refused instead of wrapping round.
TEST(CatalogueAnswers, DeezerBodiesReadOrRejectWhole) {
  expect_cases(parse_deezer_album_search, {
      {"no data", R"({"total":0})", true},
      {"empty data", R"({"data":[]})", true},
      {"negative genre id", R"({"data":[{"genre_id":-1}]})", true},
      {"largest signed 64-bit id", R"({"data":[{"genre_id":9223372036854775807}]})", true},
      {"smallest signed 64-bit id", R"({"data":[{"genre_id":-9223372036854775808}]})", true},
      {"empty artist object", R"({"data":[{"artist":{}}]})", true},
      {"null artist", R"({"data":[{"artist":null,"genre_id":null}]})", true},
      {"genre id with a fraction", R"({"data":[{"genre_id":116.0}]})", false},
      {"genre id with an exponent", R"({"data":[{"genre_id":1e2}]})", false},
      {"genre id past the signed 64-bit range", R"({"data":[{"genre_id":9223372036854775808}]})", false},
      {"genre id as a string", R"({"data":[{"genre_id":"116"}]})", false},
      {"genre id as a boolean", R"({"data":[{"genre_id":true}]})", false},
      {"artist as a string", R"({"data":[{"artist":"Nekfeu"}]})", false},
      {"artist name repeated", R"({"data":[{"artist":{"name":"a","name":"b"}}]})", false},
      {"data not a list", R"({"data":"x"})", false},
  });
  const auto read = parse_deezer_album_search(R"({"data":[{"artist":{},"genre_id":-1},{"artist":{"name":"N"}}]})");
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(read->data.has_value());
  // An empty artist object is present but has no name, which differs from no artist at all. The
  // second album lacks an id and so holds none, not zero.
  EXPECT_EQ(*read->data, (std::vector<DeezerAlbum>{{DeezerArtistRef{}, -1}, {DeezerArtistRef{"N"}, std::nullopt}}));
  // A missing list and an empty one stay distinguishable: the first has no value, the second has a
  // value with no elements.
  EXPECT_FALSE(parse_deezer_album_search("{}")->data.has_value());
  EXPECT_TRUE(parse_deezer_album_search(R"({"data":[]})")->data->empty());
}

// Scores and tag counts share the limits of a signed 32-bit integer: 2147483647 reads and
// 2147483648 is refused. A number inside quotes is refused too, even when its digits would fit.
TEST(CatalogueAnswers, MusicBrainzScoresAreSigned32Bit) {
  expect_cases(parse_mb_search, {
      {"whole score", R"({"artists":[{"score":100,"name":"A","tags":[{"count":3,"name":"rock"}]}]})", true},
      {"no artists", R"({"count":0})", true},
      {"largest score", R"({"artists":[{"score":2147483647}]})", true},
      {"smallest count", R"({"artists":[{"tags":[{"count":-2147483648}]}]})", true},
      {"score as a string", R"({"artists":[{"score":"100"}]})", false},
      {"score past 32 bits", R"({"artists":[{"score":2147483648}]})", false},
      {"count below 32 bits", R"({"artists":[{"tags":[{"count":-2147483649}]}]})", false},
      {"score with a fraction", R"({"artists":[{"score":99.5}]})", false},
      {"tag name repeated", R"({"artists":[{"tags":[{"name":"a","name":"a"}]}]})", false},
  });
  const auto read = parse_mb_search(R"({"artists":[{"score":100,"tags":[{"count":3,"name":"rock"}]}]})");
  ASSERT_TRUE(read) << read.error();
  // The artist in the body has no name, so that field is expected as none while the score and the
  // tag are filled.
  EXPECT_EQ(*read, (MbSearch{std::vector<MbArtist>{{100, std::nullopt, std::vector<MbTag>{{3, "rock"}}}}}));
}

// The artists map is required, and one value that is null or not a text rejects the file. Empty
// texts are valid entries, so they must not be treated like null.
TEST(CatalogueAnswers, LegacyGenreCacheFile) {
  expect_cases(parse_disk_genre_cache, {
      {"plain map", R"({"artists":{"nekfeu":"Hip-Hop/Rap","x":""}})", true},
      {"no artists", R"({})", false},
      {"null artists", R"({"artists":null})", false},
      {"one null value", R"({"artists":{"a":"Pop","b":null}})", false},
      {"a number value", R"({"artists":{"a":1}})", false},
      {"artists repeated", R"({"artists":{},"artists":{}})", false},
  });
  // A key repeated inside the map keeps its later value.
  const auto read = parse_disk_genre_cache(R"({"artists":{"a":"Pop","B":"","a":"Rock"}})");
  // Stops here on failure, since the map below exists only after a successful read.
  ASSERT_TRUE(read) << read.error();
  // The capital key is kept as written, so the reader does not normalize keys. The repeated key
  // holds Rock, whereas a repeat of the outer "artists" key is refused.
  EXPECT_EQ(read->artists, (std::map<std::string, std::string>{{"B", ""}, {"a", "Rock"}}));
}

}  // namespace
}  // namespace tg
