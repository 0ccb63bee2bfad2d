// The Web API and token answers read into records: what is required, what an absent or null
// member gives, and every way an answer is refused (wrong type, out of range, fraction, a
// member given twice, a bad item of a page).

#include <gtest/gtest.h>

#include "spotify_api/web_api_records.hpp"

namespace tg {
namespace {

// Literal JSON bodies are decoded into the Spotify record types, and the tests check either the
// fields that come out or the fact that the body is refused. Bodies that should be accepted go
// through decoded, which reports a failure together with the body and the error. Bodies that
// should be refused sit in tables passed to expect_refused, where each row carries the label
// printed if it is accepted by mistake. The tests share no state and can run in any order.
template <class T>
T decoded(std::string_view body) {
  auto read = decode_spotify_answer<T>(body);
  EXPECT_TRUE(read) << body << ": " << (read ? "" : read.error());
  // The failure is already recorded above, so a default record lets the calling test go on to its
  // other checks. Each T used here must therefore be default constructible.
  return read ? std::move(*read) : T{};
}

struct RefusedAnswer {
  const char* why;
  const char* body;
};

// T appears in no parameter, so callers have to name it. Only the refusal is checked, not the
// error text, so a reworded message breaks nothing here.
template <class T>
void expect_refused(std::initializer_list<RefusedAnswer> cases) {
  for (const auto& c : cases) EXPECT_FALSE(decode_spotify_answer<T>(c.body)) << c.why;
}

TEST(SpotifyRecords, TokenAnswerNeedsTokenAndLifetime) {
  const auto full = decoded<TokenResponse>(R"({"access_token":"A","refresh_token":"R","expires_in":3600,"scope":"x"})");
  EXPECT_EQ(full.access_token, "A");
  EXPECT_EQ(full.refresh_token, "R");
  EXPECT_EQ(full.expires_in, 3600u);
  // An absent refresh_token and a null one both leave the field empty, unlike access_token, where
  // both are refused below.
  EXPECT_FALSE(decoded<TokenResponse>(R"({"access_token":"A","expires_in":1})").refresh_token);
  EXPECT_FALSE(decoded<TokenResponse>(R"({"access_token":"A","refresh_token":null,"expires_in":1})").refresh_token);
  // This is 2^64 - 1, the largest unsigned 64-bit value. The refused table below takes the next
  // number up, which must fail rather than wrap to 0.
  EXPECT_EQ(decoded<TokenResponse>(R"({"access_token":"A","expires_in":18446744073709551615})").expires_in,
            18446744073709551615u);
  // Whitespace on either side of the object is accepted, and a lifetime of 0 is a valid value, not
  // a missing one.
  EXPECT_EQ(decoded<TokenResponse>(" \n{\"access_token\":\"A\",\"expires_in\":0}\r\n\t").expires_in, 0u);
  // 3600.0 is refused although its value is whole, so the written form of the number counts. A
  // second value after a complete object also refuses the whole body.
  expect_refused<TokenResponse>({
      {"without_expires_in", R"({"access_token":"A"})"},
      {"without_access_token", R"({"expires_in":1})"},
      {"negative_lifetime", R"({"access_token":"A","expires_in":-1})"},
      {"fractional_lifetime", R"({"access_token":"A","expires_in":3600.0})"},
      {"lifetime_above_64_bits", R"({"access_token":"A","expires_in":18446744073709551616})"},
      {"lifetime_as_text", R"({"access_token":"A","expires_in":"3600"})"},
      {"null_access_token", R"({"access_token":null,"expires_in":1})"},
      {"token_given_twice", R"({"access_token":"A","access_token":"B","expires_in":1})"},
      {"empty_body", ""},
      {"two_values", R"({"access_token":"A","expires_in":1} {})"},
      {"byte_order_mark", "\xEF\xBB\xBF{\"access_token\":\"A\",\"expires_in\":1}"},
      {"not_an_object", R"("A")"},
  });
}

TEST(SpotifyRecords, MeAnswerIsAllOptionalButTyped) {
  const auto empty = decoded<MeResponse>("{}");
  EXPECT_FALSE(empty.display_name);
  EXPECT_FALSE(empty.images);
  EXPECT_FALSE(empty.product);
  EXPECT_FALSE(decoded<MeResponse>(R"({"display_name":null})").display_name);
  // The three images cover a full one, one with a null height and one with no members. The last
  // two still count as entries, hence the size of 3.
  const auto me = decoded<MeResponse>(
      R"({"display_name":"Ana","product":"premium","followers":{"total":3},)"
      R"("images":[{"url":"u","height":640,"width":640},{"height":null},{}]})");
  EXPECT_EQ(me.display_name, "Ana");
  ASSERT_TRUE(me.images);
  ASSERT_EQ(me.images->size(), 3u);
  EXPECT_EQ((*me.images)[0].height, 640u);
  EXPECT_FALSE((*me.images)[1].height);
  EXPECT_FALSE((*me.images)[2].url);
  // 4294967296 is 2^32, one more than an unsigned 32-bit height can hold. Null is fine for a
  // member of an image but not for the image itself.
  expect_refused<MeResponse>({
      {"negative_height", R"({"images":[{"height":-1}]})"},
      {"fractional_height", R"({"images":[{"height":64.5}]})"},
      {"height_above_32_bits", R"({"images":[{"height":4294967296}]})"},
      {"name_as_number", R"({"display_name":7})"},
      {"images_as_object", R"({"images":{}})"},
      {"null_image", R"({"images":[null]})"},
      {"image_member_twice", R"({"images":[{"url":"a","url":"b"}]})"},
  });
}

TEST(SpotifyRecords, SavedTracksPageFailsOnOneBadItem) {
  const auto empty_page = decoded<SavedTracks>(R"({"items":[]})");
  EXPECT_TRUE(empty_page.items.empty());
  EXPECT_FALSE(empty_page.total);
  // A null track gives an item without a track, while {} gives a track that is present but has no
  // artists. The checks below keep these two apart.
  const auto page = decoded<SavedTracks>(
      R"({"items":[{"track":null},{"track":{}},{"track":{"artists":[{"id":"a1"},{"name":"N","id":"a2"}]}}],"total":120})");
  EXPECT_EQ(page.total, 120u);
  ASSERT_EQ(page.items.size(), 3u);
  EXPECT_FALSE(page.items[0].track);
  ASSERT_TRUE(page.items[1].track);
  EXPECT_FALSE(page.items[1].track->artists);
  const auto& artists = *page.items[2].track->artists;
  EXPECT_EQ(artists[0].id, "a1");
  EXPECT_FALSE(artists[0].name);
  EXPECT_EQ(artists[1].name, "N");
  // In one_bad_artist_id the first item is good and only the second has a numeric id, yet the
  // whole page is refused: no partial list is returned.
  expect_refused<SavedTracks>({
      {"without_items", R"({"total":3})"},
      {"null_items", R"({"items":null})"},
      {"one_bad_artist_id", R"({"items":[{"track":{"artists":[{"id":"ok"}]}},{"track":{"artists":[{"id":5}]}}]})"},
      {"item_not_an_object", R"({"items":[3]})"},
      {"total_negative", R"({"items":[],"total":-5})"},
      {"total_given_twice", R"({"items":[],"total":1,"total":2})"},
  });
}

TEST(SpotifyRecords, ArtistListsAndFollowingPages) {
  const auto only_id = decoded<SpotifyArtist>(R"({"id":"x","popularity":50,"images":[{"bad":true}]})");
  EXPECT_EQ(only_id.id, "x");
  EXPECT_FALSE(only_id.name);
  EXPECT_FALSE(only_id.genres);
  EXPECT_TRUE(decoded<ArtistsResponse>(R"({"artists":[]})").artists.empty());
  // The extra parentheses around the expected vector keep the comma inside its braces from
  // splitting the macro's arguments.
  EXPECT_EQ(decoded<RelatedArtistsResponse>(R"({"artists":[{"genres":["pop","rock"]}]})").artists[0].genres,
            (std::vector<std::string>{"pop", "rock"}));
  EXPECT_EQ(decoded<TopArtists>(R"({"items":[{"name":"A"}],"total":1})").items[0].name, "A");

  EXPECT_FALSE(decoded<FollowingArtists>("{}").artists);
  // An empty cursors object is present but has no after, which differs from the {} answer above,
  // where the artists page itself is absent.
  const auto last_page = decoded<FollowingArtists>(R"({"artists":{"items":[{"id":"a"}],"cursors":{}}})");
  ASSERT_TRUE(last_page.artists && last_page.artists->cursors);
  EXPECT_FALSE(last_page.artists->cursors->after);
  EXPECT_EQ(decoded<FollowingArtists>(R"({"artists":{"items":[],"cursors":{"after":"c2"}}})").artists->cursors->after,
            "c2");

  expect_refused<ArtistsResponse>({
      {"null_artist", R"({"artists":[{"id":"a"},null]})"},
      {"without_artists", R"({})"},
      {"genre_not_text", R"({"artists":[{"genres":["pop",1]}]})"},
  });
  // The artists page may be left out of the answer, but once it is there its items list is
  // required.
  expect_refused<FollowingArtists>({
      {"page_without_items", R"({"artists":{"cursors":{"after":"c"}}})"},
      {"cursor_as_number", R"({"artists":{"items":[],"cursors":{"after":1}}})"},
  });
  expect_refused<TopArtists>({{"without_items", R"({"total":0})"}});
  expect_refused<RelatedArtistsResponse>({{"artists_as_text", R"({"artists":"none"})"}});
}

}  // namespace
}  // namespace tg
