// The bulk artist reads against a fake Web API that holds each answer 100 to 300 ms: the test
// batch deciding the mode, the in-flight limits, the completion-order events, the waits after
// 429 that leave the other requests flowing, and the genre ranking of related artists.

#include <gtest/gtest.h>

#include <set>

#include "spotify_api/artist_fetch.hpp"
#include "spotify_api/web_api.hpp"
#include "support/bulk_api.hpp"
#include "support/fake_catalogue.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

using test::SpotifyReply;
using test::SpotifyRequest;

// Numbering starts at 1 without padding, so with batches of 50 the third one begins at "a101".
std::vector<std::string> numbered_ids(std::size_t n) {
  std::vector<std::string> ids;
  for (std::size_t i = 1; i <= n; ++i) ids.push_back("a" + std::to_string(i));
  return ids;
}

// An empty name becomes "Name " plus the id, so a record whose name is really empty has to be
// written out by hand.
std::string artist_json(const std::string& id, const std::string& name = "") {
  return R"({"id":")" + id + R"(","name":")" + (name.empty() ? "Name " + id : name) + R"(","genres":["rock"]})";
}

// The ids of a batch request ("/v1/artists?ids=a,b").
std::vector<std::string> asked_ids(const SpotifyRequest& request) {
  std::vector<std::string> ids;
  const auto at = request.target.find("ids=");
  if (at == std::string::npos) return ids;
  std::string rest = request.target.substr(at + 4);
  // For "a,b" the first pass takes "a" and moves to index 2; the second finds no comma, takes "b"
  // up to the end and returns. The ids must be the last parameter, as anything after them would
  // stick to the last id.
  for (std::size_t from = 0;;) {
    const auto comma = rest.find(',', from);
    ids.push_back(rest.substr(from, comma - from));
    if (comma == std::string::npos) return ids;
    from = comma + 1;
  }
}

// Gives one record per id, in the order asked; the delay is how long the fake API holds the
// answer.
SpotifyReply batch_of(const std::vector<std::string>& ids, std::chrono::milliseconds delay) {
  std::string body = R"({"artists":[)";
  for (std::size_t i = 0; i < ids.size(); ++i) body += (i ? "," : "") + artist_json(ids[i]);
  return {200, body + "]}", {}, delay};
}

bool is_batch(const SpotifyRequest& request) { return request.path == "/v1/artists"; }
// Call it only once is_batch has said no: on "/v1/artists", 11 characters long, cutting at 12
// would throw std::out_of_range.
std::string single_id(const SpotifyRequest& request) { return request.path.substr(std::string("/v1/artists/").size()); }

// Runs the real fetch against a fake server that answers through the test's route, and gives
// access to the requests and progress events it caused.
struct FetchFixture {
  explicit FetchFixture(std::function<SpotifyReply(const SpotifyRequest&)> route) : api(std::move(route)) {
    // Shrinks each second of a Retry-After to 100 ms, so a wait of 8 lasts 800 ms in the tests.
    spotify_services(*app.app).retry_second = std::chrono::milliseconds(100);
  }
  ArtistCards fetch(const std::vector<std::string>& ids) { return fetch_artist_cards(*app.app, "tok", ids); }
  std::vector<std::string> events() const {
    std::vector<std::string> payloads;
    for (const auto& event : app.events.named("spotify-sync-progress")) payloads.push_back(event.payload);
    return payloads;
  }
  // Counts batch requests when given true and all the others when given false; each comparison
  // adds 0 or 1.
  std::size_t count(bool batches) const {
    std::size_t n = 0;
    for (const auto& request : fake.requests()) n += is_batch(request) == batches;
    return n;
  }

  // The order of these members matters. The server's handler calls api, env takes its values from
  // the running server, and app starts with them in place; destruction goes the other way, so app
  // ends before what it talks to. The handler also holds this, so a fixture must not be copied or
  // moved.
  test::HeldApi api;
  test::FakeSpotify fake{[this](const SpotifyRequest& r) { return api(r); }};
  test::ScopedEnv env{fake.env()};
  test::TestApp app;
};

const std::string test_label = "Test du lot Spotify (si ça échoue, bascule artiste par artiste)…";

TEST(ArtistFetch, EmptyListAsksNothing) {
  FetchFixture f([](const SpotifyRequest&) { return SpotifyReply{500}; });
  EXPECT_TRUE(f.fetch({}).records.empty());
  EXPECT_TRUE(f.fake.requests().empty());
  EXPECT_TRUE(f.events().empty());
}

// Thirty ids fit in the test batch, so no mode has to be chosen and the announcement at 0 is the
// only event.
TEST(ArtistFetch, TestBatchHoldingEveryIdIsTheOnlyRequest) {
  FetchFixture f([](const SpotifyRequest& r) { return batch_of(asked_ids(r), test::held_100_to_300(r.target)); });
  const ArtistCards cards = f.fetch(numbered_ids(30));
  EXPECT_EQ(cards.records.size(), 30u);
  EXPECT_EQ(cards.records.at("a7").name, "Name a7");
  EXPECT_EQ(f.fake.requests().size(), 1u);
  EXPECT_EQ(f.events(), std::vector<std::string>{test::progress_json("artists", 0, 30, test_label)});
}

TEST(ArtistFetch, FailedTestBatchSendsEveryIdAloneAtMost28InFlight) {
  FetchFixture f([](const SpotifyRequest& r) {
    // Refusing the test batch is enough to give up batches: its own ids and the remaining ones all
    // go alone, hence 1 batch and 120 single requests.
    if (is_batch(r)) return SpotifyReply{403, "{}", {}, std::chrono::milliseconds(100)};
    return SpotifyReply{200, artist_json(single_id(r)), {}, test::held_100_to_300(r.path)};
  });
  const ArtistCards cards = f.fetch(numbered_ids(120));
  EXPECT_EQ(cards.records.size(), 120u);
  EXPECT_FALSE(cards.session_expired);
  EXPECT_EQ(f.count(true), 1u);
  EXPECT_EQ(f.count(false), 120u);
  // The upper bound is the rule under test; the lower one only proves that requests really
  // overlap, with some slack for a slow machine.
  EXPECT_LE(f.api.most_in_flight(), 28);
  EXPECT_GE(f.api.most_in_flight(), 20);

  const auto events = f.events();
  ASSERT_EQ(events.size(), 2u + 1 + 24);  // the two announcements, count 1, then 5, 10, …, 120
  EXPECT_EQ(events[0], test::progress_json("artists", 0, 120, test_label));
  EXPECT_EQ(events[1], test::progress_json("artists", 0, 120, "Parallèle Spotify ×28 — 120 fiches restantes…"));
  // Only the start of the name is compared, because any of the requests in flight may finish
  // first.
  EXPECT_NE(events[2].find(R"("done":1,"total":120,"label":"Fiche Spotify — Name a)"), std::string::npos) << events[2];
  EXPECT_NE(events.back().find(R"("done":120,"total":120)"), std::string::npos);
}

TEST(ArtistFetch, BatchesSixInFlightThenTheMissingAlone) {
  // 100 of 120 found by batches: the chunk 101-120 fails (and finishes first), so its ids go alone.
  FetchFixture f([](const SpotifyRequest& r) {
    // Three batches are asked: a1 to a50 as the test, then a51 to a100 held 300 ms and a101 to
    // a120 failing after 100 ms. The last 20 ids are then asked alone.
    if (!is_batch(r)) return SpotifyReply{200, artist_json(single_id(r)), {}, std::chrono::milliseconds(100)};
    const auto ids = asked_ids(r);
    if (ids.front() == "a101") return SpotifyReply{500, "", {}, std::chrono::milliseconds(100)};
    return batch_of(ids, std::chrono::milliseconds(ids.front() == "a1" ? 100 : 300));
  });
  const ArtistCards cards = f.fetch(numbered_ids(120));
  EXPECT_EQ(cards.records.size(), 120u);
  EXPECT_EQ(f.count(true), 3u);
  EXPECT_EQ(f.count(false), 20u);
  const std::vector<std::string> expected{
      test::progress_json("artists", 0, 120, test_label),
      test::progress_json("artists", 50, 120, "Fiches Spotify en lots… 50/120"),
      test::progress_json("artists", 100, 120, "Fiches Spotify en lots… 100/120"),
      test::progress_json("artists", 100, 120, "Parallèle Spotify ×28 — 20 fiches restantes…"),
  };
  const auto events = f.events();
  ASSERT_EQ(events.size(), expected.size() + 4);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 4), expected);
  // The single requests carry on from the 100 already found, so the counts are 105, 110, 115 and
  // 120. There is no event at 101: the one for a first record belongs to a count of 1.
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string done = R"("done":)" + std::to_string(105 + 5 * i) + R"(,"total":120,"label":"Fiche Spotify — )";
    EXPECT_NE(events[4 + i].find(done), std::string::npos) << events[4 + i];
  }
}

// A thousand ids make 20 batches of 50. The test batch goes first, which leaves 19, enough to fill
// the six places; hence an exact figure here rather than a range.
TEST(ArtistFetch, AtMostSixBatchesInFlight) {
  FetchFixture f([](const SpotifyRequest& r) { return batch_of(asked_ids(r), test::held_100_to_300(r.target)); });
  EXPECT_EQ(f.fetch(numbered_ids(1000)).records.size(), 1000u);
  EXPECT_EQ(f.count(true), 20u);
  EXPECT_EQ(f.api.most_in_flight(), 6);
}

TEST(ArtistFetch, BadBatchAnswersLeaveTheirIdsToSingleRequests) {
  // A null entry fails the whole test batch; a record under another id keeps both keys.
  FetchFixture f([](const SpotifyRequest& r) {
    if (is_batch(r)) return SpotifyReply{200, R"({"artists":[null]})", {}, std::chrono::milliseconds(100)};
    const std::string id = single_id(r);
    // The record must be found under the id that was asked, "a2", while its own id stays "moved".
    // The 404 for a3 simply leaves that id out, so two records remain.
    if (id == "a2") return SpotifyReply{200, R"({"id":"moved","name":""})", {}, std::chrono::milliseconds(100)};
    if (id == "a3") return SpotifyReply{404, "", {}, std::chrono::milliseconds(100)};
    return SpotifyReply{200, artist_json(id), {}, std::chrono::milliseconds(100)};
  });
  const ArtistCards cards = f.fetch({"a1", "a2", "a3"});
  EXPECT_EQ(cards.records.size(), 2u);
  EXPECT_EQ(cards.records.at("a2").id, "moved");
  EXPECT_FALSE(cards.records.contains("a3"));
  const auto events = f.events();
  ASSERT_EQ(events.size(), 4u);  // counts 1 and 3 (the end), and the announcements
  // The order of arrival is not fixed. Only a1 has a name, so the last label carries it if a1
  // finishes last, and is the general one if a2 or a3 does.
  EXPECT_EQ(events.back().find("Fiches artistes Spotify… 3/3") != std::string::npos ||
                events.back().find("Fiche Spotify — Name a1 · 3/3") != std::string::npos,
            true)
      << events.back();
}

TEST(ArtistFetch, WaitAfter429LeavesTheOthersFlowing) {
  // Atomic because requests are answered concurrently, and declared before the fixture so that it
  // outlives the route using it. The test on the id comes first, so other artists never raise the
  // count and only a1's first request gets the 429.
  std::atomic<int> throttled{0};
  FetchFixture f([&throttled](const SpotifyRequest& r) {
    if (is_batch(r)) return SpotifyReply{500, "", {}, std::chrono::milliseconds(100)};
    const std::string id = single_id(r);
    if (id == "a1" && throttled++ == 0) return SpotifyReply{429, "", {{"Retry-After", "8"}}, {}};
    return SpotifyReply{200, artist_json(id), {}, std::chrono::milliseconds(100)};
  });
  const ArtistCards cards = f.fetch(numbered_ids(60));
  EXPECT_EQ(cards.records.size(), 60u);
  // a1 waits 8 × 100 ms; the 59 others (three rounds of 100 ms) arrive meanwhile, with room to
  // spare on a loaded machine.
  std::vector<std::chrono::steady_clock::time_point> a1;
  for (const auto& request : f.fake.requests())
    if (request.path == "/v1/artists/a1") a1.push_back(request.arrived);
  // Exactly two: the throttled request and its repeat. The test batch has another path and is not
  // counted.
  ASSERT_EQ(a1.size(), 2u);
  EXPECT_GE(a1[1] - a1[0], std::chrono::milliseconds(800));
  std::size_t between = 0;
  for (const auto& request : f.fake.requests())
    between += request.arrived > a1[0] && request.arrived < a1[1] && request.path != "/v1/artists/a1";
  // Requests that reached the server before a1's first one do not count, so the bound stays well
  // below 59.
  EXPECT_GE(between, 25u);
}

// Unlike a 403 or a 500, a 401 on the test batch does not lead to single requests: one request is
// made for 120 ids, and the caller learns why the records are empty.
TEST(ArtistFetch, ExpiredSessionStopsAskingAndIsReported) {
  FetchFixture f([](const SpotifyRequest&) { return SpotifyReply{401, "", {}, std::chrono::milliseconds(100)}; });
  const ArtistCards cards = f.fetch(numbered_ids(120));
  EXPECT_TRUE(cards.records.empty());
  EXPECT_TRUE(cards.session_expired);
  EXPECT_EQ(f.fake.requests().size(), 1u);
}

// Genres are trimmed, counted over all artists and ranked by count, with ties in byte order and at
// most 8 kept. In the third case "Rock" and "rock" both count 2, and the capital sorts first;
// blank genres and missing or empty ids are dropped.
TEST(RelatedArtists, GenreRanking) {
  struct Case {
    const char* what;
    std::string artists;
    std::vector<std::string> genres;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases{
      {"trimmed texts count together", R"([{"id":"x","genres":[" pop","pop"]},{"id":"y","genres":[" pop ","rock"]}])",
       {"pop", "rock"}, {"x", "y"}},
      {"nine once each: the first 8 in byte order",
       R"([{"id":"x","genres":["i","h","g","f","e","d","c","b","a"]}])", {"a", "b", "c", "d", "e", "f", "g", "h"}, {"x"}},
      {"blank texts and case", R"([{"genres":["   ","Rock","rock","rock"]},{"id":"","genres":["Rock"]}])",
       {"Rock", "rock"}, {}},
      {"empty list", "[]", {}, {}},
  };
  for (const Case& c : cases) {
    const auto reply = decode_spotify_answer<RelatedArtistsResponse>(R"({"artists":)" + c.artists + "}");
    // Stops the whole test, because the summary below dereferences the decoded reply.
    ASSERT_TRUE(reply) << c.what;
    const RelatedArtistsSummary summary = summarize_related_artists("id", &*reply);
    EXPECT_EQ(summary.genres, c.genres) << c.what;
    EXPECT_EQ(summary.ids, c.ids) << c.what;
  }
  // A null reply stands for an artist without an answer: the id is kept and both lists are empty.
  EXPECT_EQ(summarize_related_artists("id", nullptr), (RelatedArtistsSummary{"id", {}, {}}));
}

TEST(RelatedArtists, ManyAtMost18InFlight) {
  FetchFixture f([](const SpotifyRequest& r) {
    // One failing artist must not fail the run: a5 is still handed to the callback, with no
    // genres, so 60 summaries arrive and the call returns true.
    if (r.path == "/v1/artists/a5/related-artists") return SpotifyReply{500, "", {}, std::chrono::milliseconds(100)};
    return SpotifyReply{200, R"({"artists":[{"id":"r","genres":["jazz"]}]})", {}, test::held_100_to_300(r.path)};
  });
  std::map<std::string, RelatedArtistsSummary> got;
  // The callback writes to the map without a lock, so it relies on summaries being delivered one
  // at a time.
  EXPECT_TRUE(fetch_related_artists(*f.app.app, "tok", numbered_ids(60),
                                    [&got](RelatedArtistsSummary s) { got[s.artist_id] = s; }));
  EXPECT_EQ(got.size(), 60u);
  EXPECT_EQ(got["a1"].genres, std::vector<std::string>{"jazz"});
  EXPECT_TRUE(got["a5"].genres.empty());
  // The limit holds; how close a loaded machine comes to it varies (the benchmark shows the exact figure).
  EXPECT_LE(f.api.most_in_flight(), 18);
  EXPECT_GE(f.api.most_in_flight(), 10);
  // The overload for a single id takes no callback and returns its summary directly.
  EXPECT_EQ(fetch_related_artists(*f.app.app, "tok", std::string("a9")).ids, std::vector<std::string>{"r"});
}

}  // namespace
}  // namespace tg
