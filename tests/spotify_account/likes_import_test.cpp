// The likes import through the dispatcher against a fake Web API that holds each answer:
// the page loop and its events, the fallback to top and followed artists after a refusal,
// the dictionary built from the records (and what happens when two names give one key),
// a session that expires while the records are read, records and pages that come back hollow,
// service errors quoted short and without credentials, the refresh before a long import, and
// the dictionary work taking turns.

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "dictionary/active_knowledge.hpp"
#include "core/text.hpp"
#include "genre/knowledge.hpp"
#include "genre/spotify_genres.hpp"
#include "spotify_profiles/active_profile.hpp"
#include "spotify_profiles/profiles.hpp"
#include "spotify_api/retry_rule.hpp"
#include "spotify_api/tokens.hpp"
#include "spotify_api/web_api.hpp"
#include "spotify_api/artist_fetch.hpp"
#include "db/knowledge_store.hpp"
#include "spotify_account/likes_import.hpp"
#include "support/bulk_api.hpp"
#include "support/collections_fixtures.hpp"
#include "support/fake_catalogue.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

using namespace std::chrono_literals;
using test::SpotifyReply;
using test::SpotifyRequest;

// Reads one value from the raw target without decoding it; a missing name gives an empty text. In
// "/v1/me/tracks?limit=50&offset=100", "limit" gives 50. "offset" has no '&' after it, so the
// length computed is huge and substr cuts it to the end, giving 100.
std::string query_value(const SpotifyRequest& r, const std::string& name) {
  const auto at = r.target.find(name + "=");
  if (at == std::string::npos) return {};
  const auto from = at + name.size() + 1;
  return r.target.substr(from, r.target.find('&', from) - from);
}

// `tracks` liked tracks, track i crediting artist "a{i % artists}" named "Artist {i % artists}".
SpotifyReply liked_page(std::uint64_t offset, std::uint64_t tracks, std::uint64_t artists) {
  std::string items;
  // A page holds up to 50 tracks and stops at the total: with 120 tracks, offset 100 gives the 20
  // tracks 100 to 119, and an offset past the end gives none.
  for (std::uint64_t i = offset; i < std::min(tracks, offset + 50); ++i) {
    // Artists repeat in turn, so likes spread evenly: 120 tracks over 30 artists credit each of
    // them four times.
    const std::string n = std::to_string(i % artists);
    items += std::string(items.empty() ? "" : ",") + R"({"track":{"artists":[{"id":"a)" + n + R"(","name":"Artist )" +
             n + R"("}]}})";
  }
  return {200, R"({"items":[)" + items + R"(],"total":)" + std::to_string(tracks) + "}", {}, test::held_100_to_300(std::to_string(offset))};
}

// The record of `id`: named "Artist " and the id, with a genre the classifier knows.
std::string artist_json(const std::string& id) {
  return R"({"id":")" + id + R"(","name":"Artist )" + id + R"(","genres":["french house"]})";
}

// The last piece is the one with no comma after it, and returning there keeps it. An empty list
// gives one empty id and not an empty vector.
std::vector<std::string> split_ids(const std::string& list) {
  std::vector<std::string> ids;
  for (std::size_t from = 0;;) {
    const auto comma = list.find(',', from);
    ids.push_back(list.substr(from, comma - from));
    if (comma == std::string::npos) return ids;
    from = comma + 1;
  }
}

// Answers artist records in the two shapes the Web API has: a batch wraps them in an "artists"
// list, in the order asked, and a single request returns the bare object. Routes handle their
// other paths before they call this, because the id is cut out at a fixed position and substr
// throws on a shorter path.
SpotifyReply records_of(const SpotifyRequest& r) {
  if (r.path == "/v1/artists") {
    std::string list;
    for (const std::string& id : split_ids(query_value(r, "ids"))) list += (list.empty() ? "" : ",") + artist_json(id);
    return {200, R"({"artists":[)" + list + "]}", {}, test::held_100_to_300(r.target)};
  }
  return {200, artist_json(r.path.substr(std::string("/v1/artists/").size())), {}, 100ms};
}

// Runs the import against one route function, with profile p1 active and its tokens stored. `api`
// stands above the fake because the fake's handler calls it, and both sets of environment
// addresses come before the app, which is built last and destroyed first.
struct ImportFixture {
  // `token_left` is the number of seconds until the stored access token expires. The default hour
  // lets an import run without a refresh; a test that wants one passes less.
  explicit ImportFixture(std::function<SpotifyReply(const SpotifyRequest&)> route, std::int64_t token_left = 3600)
      : api(std::move(route)) {
    // Shrinks each second of a retry wait to 10 ms, so that waits asked for by the service hardly
    // slow the tests.
    spotify_services(*app.app).retry_second = 10ms;
    EXPECT_TRUE(save_profile_tokens(*app.app, "p1", "cid", "tok", "ref", unix_now_secs() + token_left, "Ana", std::nullopt));
    set_active_spotify_profile_id(*app.app, "p1");
  }
  // Picks the progress events of one phase by searching the payload text, and keeps the order in
  // which they were sent.
  std::vector<std::string> events(std::string_view phase) const {
    std::vector<std::string> payloads;
    for (const auto& event : app.events.named("spotify-sync-progress"))
      if (event.payload.find("\"phase\":\"" + std::string(phase) + "\"") != std::string::npos) payloads.push_back(event.payload);
    return payloads;
  }
  // Matches the start of the target with its query. "/v1/artists" therefore finds batches and
  // single requests alike, while "/v1/artists/" finds the single ones only.
  std::vector<std::string> targets(std::string_view prefix) const {
    std::vector<std::string> out;
    for (const auto& request : fake.requests())
      if (request.target.starts_with(prefix)) out.push_back(request.target);
    return out;
  }

  test::HeldApi api;
  test::FakeSpotify fake{[this](const SpotifyRequest& r) { return api(r); }};
  test::ScopedEnv env{fake.env()};
  // An artist left without a genre would send the enrichment to the catalogues and MusicBrainz.
  test::ScopedEnv no_catalogues{{{"TUNEGROVE_ITUNES_URL", test::closed_local_base()},
                                 {"TUNEGROVE_DEEZER_URL", test::closed_local_base()},
                                 {"TUNEGROVE_MUSICBRAINZ_URL", test::closed_local_base()}}};
  test::TestApp app;
};

const std::string refused = std::string(spotify_refused_text);

// The plain run: 120 likes make three pages, each page sends a progress event, and the records
// then place 30 artists. Page targets and event texts are compared whole, so a page read twice,
// skipped or out of order shows up.
TEST(LikesImport, PagesEventsAndTheRebuiltDictionary) {
  ImportFixture f([](const SpotifyRequest& r) {
    if (r.path == "/v1/me/tracks") return liked_page(std::stoull(query_value(r, "offset")), 120, 30);
    return records_of(r);
  });
  const Json status = test::ok_value(f.app.call("spotify_sync_likes"));
  EXPECT_EQ(f.targets("/v1/me/tracks"), (std::vector<std::string>{"/v1/me/tracks?limit=50&offset=0",
                                                                   "/v1/me/tracks?limit=50&offset=50",
                                                                   "/v1/me/tracks?limit=50&offset=100"}));
  EXPECT_EQ(f.events("likes"), (std::vector<std::string>{
                                   test::progress_json("likes", 0, 1, "Lecture des titres likés…"),
                                   test::progress_json("likes", 50, 120, "Titres likés 50/120"),
                                   test::progress_json("likes", 100, 120, "Titres likés 100/120"),
                                   test::progress_json("likes", 120, 120, "Titres likés 120/120"),
                                   test::progress_json("likes", 120, 120, "120 titres likés"),
                               }));
  // Only the first event of this phase is pinned; for the rest it is enough that progress went on.
  const auto artists = f.events("artists");
  ASSERT_GE(artists.size(), 2u);
  EXPECT_EQ(artists[0], test::progress_json("artists", 0, 30, "Classement des artistes…"));
  EXPECT_EQ(f.events("done"), std::vector<std::string>{test::progress_json("done", 1, 1, "Base de savoir enregistrée")});

  const Knowledge k = knowledge_snapshot(*f.app.app);
  EXPECT_EQ(k.likedCount, 120u);
  EXPECT_EQ(k.displayName, "Ana");
  ASSERT_TRUE(k.syncedAt);
  // The time of the import is stored as digits and nothing else.
  EXPECT_EQ(k.syncedAt->find_first_not_of("0123456789"), std::string::npos);
  ASSERT_EQ(k.artists.size(), 30u);
  const KnowledgeArtist& seven = k.artists.at("artist a7");
  EXPECT_EQ(seven.spotifyId, "a7");
  // Tracks 7, 37, 67 and 97 credit this artist.
  EXPECT_EQ(seven.likes, 4u);
  EXPECT_EQ(seven.rawGenres, std::vector<std::string>{"french house"});
  EXPECT_FALSE(seven.parent.empty());
  EXPECT_EQ(status["knowledge"]["artistCount"], 30);
}

// No items and no total is a real answer for an account without likes, so the import succeeds with
// one request and asks for no artist record. The progress total is sent as 1, not 0.
TEST(LikesImport, EmptyLibraryStoresAnEmptyDictionary) {
  ImportFixture f([](const SpotifyRequest&) { return SpotifyReply{200, R"({"items":[]})", {}, 100ms}; });
  test::ok_value(f.app.call("spotify_sync_likes"));
  EXPECT_EQ(f.fake.requests().size(), 1u);
  EXPECT_EQ(f.events("likes").back(), test::progress_json("likes", 0, 1, "0 titres likés"));
  EXPECT_EQ(f.events("artists"), std::vector<std::string>{test::progress_json("artists", 0, 1, "Classement des artistes…")});
  EXPECT_TRUE(knowledge_snapshot(*f.app.app).artists.empty());
}

// The fallback's answers: three top ranges, a followed walk; `top` says which ranges answer.
SpotifyReply fallback_route(const SpotifyRequest& r, bool top, bool followed) {
  // Two good pages come before the 403 at offset 100, so counts already exist when the refusal
  // arrives.
  if (r.path == "/v1/me/tracks")
    return query_value(r, "offset") == "100" ? SpotifyReply{403, "", {}, 100ms} : liked_page(std::stoull(query_value(r, "offset")), 500, 40);
  if (r.path == "/v1/me/top/artists") {
    // The medium range fails even when `top` is set, so at most two of the three ranges answer and
    // the fallback has to go on without the third.
    if (!top || query_value(r, "time_range") == "medium_term") return {500, "", {}, 100ms};
    return {200, R"({"items":[{"id":"t1","name":"Top One"},{"id":"t2","name":"Top Two"}]})", {}, 150ms};
  }
  if (r.path == "/v1/me/following") {
    if (!followed) return {500, "", {}, 100ms};
    // A request without `after` is the first page of the walk. Its cursor leads to the second
    // page, which has none and so ends it. Artist t1 is among the followed as well as the top
    // ones, to check that the two sources add up.
    if (query_value(r, "after").empty())
      return {200, R"({"artists":{"items":[{"id":"f1","name":"Followed One"},{"id":"t1","name":"Top One"}],"cursors":{"after":"f1"}}})", {}, 120ms};
    return {200, R"({"artists":{"items":[{"id":"f2","name":"Followed Two"}],"cursors":{}}})", {}, 120ms};
  }
  return records_of(r);
}

// A refusal in the middle of the likes must not mix half a count with the fallback. What pages one
// and two gave is dropped, and the dictionary is built from top and followed artists alone.
TEST(LikesImport, RefusalOnPageThreeDropsTheCountsAndFallsBack) {
  ImportFixture f([](const SpotifyRequest& r) { return fallback_route(r, true, true); });
  test::ok_value(f.app.call("spotify_sync_likes"));
  EXPECT_EQ(f.targets("/v1/me/tracks").size(), 3u);
  EXPECT_EQ(f.targets("/v1/me/following"), (std::vector<std::string>{"/v1/me/following?type=artist&limit=50",
                                                                       "/v1/me/following?type=artist&limit=50&after=f1"}));
  EXPECT_EQ(f.events("likes").back(),
            test::progress_json("likes", 0, 1, "Likes bloqués (403) — j’importe tes artistes les plus écoutés…"));
  EXPECT_EQ(f.events("done"), std::vector<std::string>{test::progress_json(
                                  "done", 1, 1, "Base enregistrée via tes artistes les plus écoutés (likes encore bloqués)")});
  const Knowledge k = knowledge_snapshot(*f.app.app);
  // In the fallback this is the number of artists found, here t1, t2, f1 and f2, and not a number
  // of likes.
  EXPECT_EQ(k.likedCount, 4u);
  ASSERT_EQ(k.artists.size(), 4u);  // nothing of pages 1-2
  // Each of the two answering top ranges adds 3 and being followed adds 1, which makes 7. The key
  // comes from the record's name, "Artist t1", and not from the "Top One" of the listing.
  EXPECT_EQ(k.artists.at("artist t1").likes, 3u + 3 + 1);
  EXPECT_EQ(k.artists.at("artist t2").likes, 6u);
  EXPECT_EQ(k.artists.at("artist f2").likes, 1u);
}

// With all top ranges failing, the followed artists are enough for a success: f1, t1 and f2, each
// counted once.
TEST(LikesImport, OnlyFollowedArtists) {
  ImportFixture f([](const SpotifyRequest& r) { return fallback_route(r, false, true); });
  test::ok_value(f.app.call("spotify_sync_likes"));
  const Knowledge k = knowledge_snapshot(*f.app.app);
  EXPECT_EQ(k.likedCount, 3u);
  for (const auto& [key, artist] : k.artists) EXPECT_EQ(artist.likes, 1u) << key;
}

// Its one artist is not among those the fakes hand out, so a dictionary equal to this one after a
// run was not rebuilt.
Knowledge enriched_dictionary() {
  Knowledge k;
  k.likedCount = 7;
  k.artists["kept"] = {"Kept", "k1", 7, {"jazz"}, "Jazz", "Jazz"};
  return k;
}

// When the fallback finds nobody, the answer is the refusal that started it and not the errors of
// the fallback's own requests, and the stored dictionary stays.
TEST(LikesImport, EmptyFallbackAnswersTheRefusalAndKeepsTheDictionary) {
  ImportFixture f([](const SpotifyRequest& r) { return fallback_route(r, false, false); });
  ASSERT_TRUE(save_active_knowledge(*f.app.app, enriched_dictionary()));
  EXPECT_EQ(test::err_text(f.app.call("spotify_sync_likes")), refused);
  EXPECT_TRUE(f.events("done").empty());
  EXPECT_EQ(knowledge_snapshot(*f.app.app), enriched_dictionary());
}

// Only a refusal leads to the fallback; a 500 on the first page ends the import after that one
// request. The body is blank, so the status stands in for a quotation.
TEST(LikesImport, OtherPageErrorsEndTheImport) {
  ImportFixture f([](const SpotifyRequest&) { return SpotifyReply{500, "  ", {}, 100ms}; });
  EXPECT_EQ(test::err_text(f.app.call("spotify_sync_likes")), "Spotify API : HTTP 500");
  EXPECT_EQ(f.fake.requests().size(), 1u);
}

TEST(LikesImport, SessionExpiringDuringTheRecordsStoresNothing) {
  ImportFixture f([](const SpotifyRequest& r) {
    if (r.path == "/v1/me/tracks") return liked_page(std::stoull(query_value(r, "offset")), 200, 200);
    // Only the batch beginning with a0 is answered; the other artist requests get a 401. Some
    // records have thus been read when the session ends, and even those must not be stored.
    if (r.path == "/v1/artists" && query_value(r, "ids").starts_with("a0,")) return records_of(r);
    return SpotifyReply{401, "", {}, 100ms};
  });
  ASSERT_TRUE(save_active_knowledge(*f.app.app, enriched_dictionary()));
  EXPECT_EQ(test::err_text(f.app.call("spotify_sync_likes")), std::string(spotify_session_expired_text));
  EXPECT_EQ(knowledge_snapshot(*f.app.app), enriched_dictionary());
  EXPECT_TRUE(f.events("done").empty());
  EXPECT_TRUE(f.targets("/v1/artists/").empty());  // no single request after the 401
}

// The stored dictionary's rows as text, to compare before and after a run.
std::vector<std::string> stored_rows(test::TestApp& app) {
  // Sorted by key, so two reads of the same content compare equal whatever order the rows are kept
  // in.
  return test::sql_rows(app, "SELECT * FROM knowledge_artists ORDER BY artist_key");
}

// Ways an artist-record request fails other than 401; each must cost the artist nothing.
struct RecordFailure {
  const char* name;
  std::function<SpotifyReply(const SpotifyRequest&)> reply;
};

// The shared list of failures, built once on first use and handed out by reference. They reach
// from plain statuses through a connection cut in the body and a body that is no JSON to a
// redirect that points back at the address asked for.
const std::vector<RecordFailure>& record_failures() {
  static const std::vector<RecordFailure> failures{
      {"server error", [](const SpotifyRequest&) { return SpotifyReply{500, "oops", {}, 20ms}; }},
      {"refused", [](const SpotifyRequest&) { return SpotifyReply{403, "", {}, 20ms}; }},
      {"not found", [](const SpotifyRequest&) { return SpotifyReply{404, R"({"error":"none"})", {}, 20ms}; }},
      {"connection cut mid-body", [](const SpotifyRequest&) { return test::cut_reply(); }},
      {"unreadable body", [](const SpotifyRequest&) { return SpotifyReply{200, "<html>", {}, 20ms}; }},
      {"redirect loop",
       [](const SpotifyRequest& r) { return SpotifyReply{302, "", {{"Location", r.target}}, 0ms}; }},
  };
  return failures;
}

// Ten liked artists a0..a9; the stored dictionary already classified a0..a4 by hand.
Knowledge classified_by_hand() {
  Knowledge k;
  k.likedCount = 10;
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i);
    // Neither the genre text nor the Jazz placement matches the "french house" of the fake's
    // records, so an overwritten entry is easy to tell from a kept one.
    k.artists["artist a" + n] = {"Artist a" + n, "a" + n, 1, {"zzz own genre"}, "Jazz", "Jazz"};
  }
  return k;
}

// If not one record can be read, the import knows names and likes but no genres. Storing that
// would wipe placements the user already has, so it fails with a text of its own, and the rows
// stay exactly as they were.
TEST(LikesImport, NoRecordReadFailsAndKeepsTheStoredDictionary) {
  for (const RecordFailure& failure : record_failures()) {
    SCOPED_TRACE(failure.name);
    ImportFixture f([&](const SpotifyRequest& r) {
      // The offset is ignored, because ten tracks fit on the first page.
      if (r.path == "/v1/me/tracks") return liked_page(0, 10, 10);
      return failure.reply(r);
    });
    ASSERT_TRUE(save_active_knowledge(*f.app.app, classified_by_hand()));
    const auto before = stored_rows(f.app);
    EXPECT_EQ(test::err_text(f.app.call("spotify_sync_likes")), std::string(no_artist_record_read_text));
    EXPECT_EQ(stored_rows(f.app), before);
    EXPECT_EQ(knowledge_snapshot(*f.app.app), classified_by_hand());
    EXPECT_TRUE(f.events("done").empty());
  }
}

// When only part of the records can be read, the import succeeds with a mix: a5 to a9 take the
// genres just read, while a0 to a4 keep the genres and placement stored earlier, and likes are
// counted for all ten.
TEST(LikesImport, ArtistWithoutRecordKeepsWhatWasStored) {
  for (const RecordFailure& failure : record_failures()) {
    SCOPED_TRACE(failure.name);
    // The batches fail; alone, a5..a9 answer and a0..a4 fail.
    ImportFixture f([&](const SpotifyRequest& r) {
      if (r.path == "/v1/me/tracks") return liked_page(0, 10, 10);
      const std::string id = r.path.substr(std::string("/v1/artists/").size());
      if (r.path == "/v1/artists" || id < "a5") return failure.reply(r);
      return records_of(r);
    });
    ASSERT_TRUE(save_active_knowledge(*f.app.app, classified_by_hand()));
    test::ok_value(f.app.call("spotify_sync_likes"));
    // Read from the database and not from the snapshot in memory, so this checks what a restart
    // would find.
    const Knowledge stored = *read_profile_knowledge(test::db_of(f.app), "p1");
    ASSERT_EQ(stored.artists.size(), 10u);
    for (int i = 0; i < 10; ++i) {
      const KnowledgeArtist& artist = stored.artists.at("artist a" + std::to_string(i));
      EXPECT_EQ(artist.likes, 1u);
      if (i < 5) {
        EXPECT_EQ(artist.parent, "Jazz") << i;
        EXPECT_EQ(artist.rawGenres, std::vector<std::string>{"zzz own genre"}) << i;
      } else {
        EXPECT_EQ(artist.rawGenres, std::vector<std::string>{"french house"}) << i;
        EXPECT_FALSE(artist.parent.empty()) << i;
      }
    }
  }
}

// Forty liked artists a0..a39: the records placed a0..a29 ("french house"); an earlier
// enrichment placed a30..a39, whose records carry no genre, from the catalogues ("Jazz").
Knowledge forty_classified() {
  const std::vector<std::string> house{"french house"};
  // The expected placement is asked of the classifier itself and not written out, so the tests do
  // not depend on where it puts this genre. The result is dereferenced, so the genre has to be one
  // it knows.
  const std::optional<GenreMatch> match = classify_spotify_genres(house);
  Knowledge k;
  k.likedCount = 40;
  for (int i = 0; i < 40; ++i) {
    const std::string id = "a" + std::to_string(i);
    // Parent is the first step of the genre path and sub the last; a path of one step gives both
    // the same value.
    if (i < 30) k.artists["artist " + id] = {"Artist " + id, id, 1, house, match->path.front(), match->path.back()};
    else k.artists["artist " + id] = {"Artist " + id, id, 1, {"Jazz"}, "Jazz", "Jazz"};
  }
  return k;
}

// Expects ids made of one letter and a number: "a30" is cut to 30 and counts, "a29" does not.
bool enriched_by_catalogue(const std::string& id) { return std::stoi(id.substr(1)) >= 30; }

// The record of `id` with the genres text given (a JSON member, or nothing for no member).
std::string record_with(const std::string& id, const std::string& genres_member) {
  return R"({"id":")" + id + R"(","name":"Artist )" + id + "\"" + genres_member + "}";
}

// Answers the batches with `batch` (nothing: 500) and the single requests with `single`.
SpotifyReply records_by(const SpotifyRequest& r, const std::function<std::string(const std::string&)>& batch,
                        const std::function<std::string(const std::string&)>& single) {
  if (r.path == "/v1/artists") {
    // An empty function means that the batches fail, which drives the import to ask for each id
    // alone.
    if (!batch) return {500, "", {}, 20ms};
    std::string list;
    for (const std::string& id : split_ids(query_value(r, "ids"))) list += (list.empty() ? "" : ",") + batch(id);
    return {200, R"({"artists":[)" + list + "]}", {}, 20ms};
  }
  // `single` has no such fallback: calling an empty std::function throws, so each case that can
  // get here has to supply it.
  return {200, single(r.path.substr(std::string("/v1/artists/").size())), {}, 20ms};
}

// An answer of 200 does not mean that a record says something. This runs through records without
// genres, empty objects and genres the classifier cannot place. The rule is that such a record
// must not erase a placement already stored, and that an import which learned no genre at all must
// fail and change no row.
TEST(LikesImport, HollowRecordsNeverTakeAStoredGenre) {
  using Answer = std::function<std::string(const std::string&)>;
  // A missing member and an empty list are tried separately, since they are read differently but
  // have to mean the same.
  const Answer genre_less = [](const std::string& id) { return record_with(id, ""); };
  const Answer empty_genres = [](const std::string& id) { return record_with(id, R"(,"genres":[])"); };
  // It lacks even the id and name, so it counts as no record read, whereas a named record without
  // genres leads to the other error, about genres.
  const Answer empty_object = [](const std::string&) { return std::string("{}"); };
  // Mixed answers: a0 to a29 come back with "french house", and a30 to a39, placed from the
  // catalogues earlier, come back hollow.
  const Answer some_hollow = [](const std::string& id) {
    return enriched_by_catalogue(id) ? record_with(id, R"(,"genres":[])") : artist_json(id);
  };
  const Answer some_empty_objects = [](const std::string& id) {
    return enriched_by_catalogue(id) ? std::string("{}") : artist_json(id);
  };
  // Here the service does name a genre, only one that leads to no placement. The raw genres may
  // then change, but parent and sub have to stay.
  const Answer some_unplaceable = [](const std::string& id) {
    return enriched_by_catalogue(id) ? record_with(id, R"(,"genres":["zzz unheard"])") : artist_json(id);
  };
  struct Case {
    const char* name;
    Answer batch;  // none: the batches fail and every id is asked alone
    Answer single;
    std::optional<std::string_view> error;  // none: the import succeeds
    // False only for the case with genres that cannot be placed, where new raw genres did arrive.
    bool raw_genres_kept = true;             // of the catalogue's artists
  };
  const std::vector<Case> cases{
      {"records without a genres member", genre_less, genre_less, no_artist_genre_read_text},
      {"records with empty genres", empty_genres, empty_genres, no_artist_genre_read_text},
      {"single answers without genres", nullptr, empty_genres, no_artist_genre_read_text},
      {"single answers that are empty objects", nullptr, empty_object, no_artist_record_read_text},
      {"the catalogue's artists come back without genres", some_hollow, some_hollow, std::nullopt},
      {"the catalogue's artists come back as empty objects", nullptr, some_empty_objects, std::nullopt},
      {"the catalogue's artists come back with genres that place nothing", some_unplaceable, some_unplaceable,
       std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFixture f([&](const SpotifyRequest& r) {
      if (r.path == "/v1/me/tracks") return liked_page(0, 40, 40);
      return records_by(r, c.batch, c.single);
    });
    ASSERT_TRUE(save_active_knowledge(*f.app.app, forty_classified()));
    const auto before = stored_rows(f.app);
    const Reply answer = f.app.call("spotify_sync_likes");
    if (c.error) {
      // The two errors are kept apart, so the user is told whether records or only genres were
      // lacking.
      EXPECT_EQ(test::err_text(answer), *c.error);
      EXPECT_EQ(stored_rows(f.app), before);
      EXPECT_TRUE(f.events("done").empty());
      continue;
    }
    test::ok_value(answer);
    const Knowledge stored = *read_profile_knowledge(test::db_of(f.app), "p1");
    ASSERT_EQ(stored.artists.size(), 40u);
    const Knowledge earlier = forty_classified();
    for (const auto& [key, artist] : stored.artists) {
      // The entry is looked up under its earlier key. An artist whose record came back without a
      // name must not slip to another key, such as one made from the id, because its stored
      // placement would be lost with the old key.
      const auto found = earlier.artists.find(key);
      if (found == earlier.artists.end()) {
        ADD_FAILURE() << "moved to another key: " << key;
        continue;
      }
      const KnowledgeArtist& was = found->second;
      EXPECT_EQ(artist.parent, was.parent) << key;
      EXPECT_EQ(artist.sub, was.sub) << key;
      if (enriched_by_catalogue(artist.spotifyId) && c.raw_genres_kept) {
        EXPECT_EQ(artist.rawGenres, was.rawGenres) << key;
      }
    }
  }
}

// A page can be valid JSON and still make no sense: a total of 5,000 with no item, or fifty items
// that name no artist. Taking it for an empty library would replace the dictionary with nothing,
// so the import has to tell such a page from an account that really has no likes.
TEST(LikesImport, FirstPageThatContradictsItselfStoresNothing) {
  // Repeats one item `count` times beside an independent total, so that the two can disagree.
  auto page = [](const std::string& item, int count, std::uint64_t total) {
    std::string items;
    for (int i = 0; i < count; ++i) items += (items.empty() ? "" : ",") + item;
    return R"({"items":[)" + items + R"(],"total":)" + std::to_string(total) + "}";
  };
  // A liked local file has an artist with a name but a null id. That is a readable item which
  // credits nobody, unlike the empty artist object in the cases below.
  constexpr const char* local_file = R"({"track":{"artists":[{"id":null,"name":"Someone"}]}})";
  struct Case {
    const char* name;
    std::string body;
    // True when the page must be rejected and the rows kept; false when it is believed and the
    // dictionary becomes empty.
    bool unreadable;
  };
  const std::vector<Case> cases{
      {"a total of 5,000 and no item", page("", 0, 5000), true},
      {"items whose track is null", page(R"({"track":null})", 50, 5000), true},
      {"items without a track", page("{}", 50, 50), true},
      {"tracks without artists", page(R"({"track":{}})", 50, 5000), true},
      {"tracks with an empty artist list", page(R"({"track":{"artists":[]}})", 50, 5000), true},
      {"tracks whose artists are empty objects", page(R"({"track":{"artists":[{}]}})", 50, 5000), true},
      {"a page without total and with hollow items", R"({"items":[{"track":null}]})", true},
      // What an account without likes, or with liked local files only, really says.
      {"an account without likes", page("", 0, 0), false},
      {"an empty page without total", R"({"items":[]})", false},
      {"only liked local files", page(local_file, 3, 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFixture f([&](const SpotifyRequest& r) {
      if (r.path == "/v1/me/tracks") return SpotifyReply{200, c.body, {}, 20ms};
      return records_of(r);
    });
    ASSERT_TRUE(save_active_knowledge(*f.app.app, forty_classified()));
    const auto before = stored_rows(f.app);
    const Reply answer = f.app.call("spotify_sync_likes");
    // Readable or not, the first page settles it: no second page and no artist record is asked
    // for.
    EXPECT_EQ(f.targets("/v1/me/tracks").size(), 1u);
    EXPECT_TRUE(f.targets("/v1/artists").empty());
    if (c.unreadable) {
      EXPECT_EQ(test::err_text(answer), unreadable_liked_tracks_text);
      EXPECT_EQ(stored_rows(f.app), before);
      EXPECT_TRUE(f.events("artists").empty());
    } else {
      test::ok_value(answer);
      EXPECT_TRUE(knowledge_snapshot(*f.app.app).artists.empty());
    }
  }
}

// The texts a service sends back end up in front of the user, so they are cut short and the tokens
// "tok" and "ref" of the fixture are blanked out, whether they come back in a header line or as
// JSON members.
TEST(LikesImport, ServiceErrorsAreQuotedShortAndWithoutCredentials) {
  struct Case {
    const char* name;
    std::function<std::string(const SpotifyRequest&)> body;
    std::string starts;
  };
  const std::vector<Case> cases{
      {"a 2 MB page", [](const SpotifyRequest&) { return "<html>" + std::string(2 << 20, 'x') + "</html>"; },
       "Spotify API : <html>xxx"},
      {"the request echoed",
       [](const SpotifyRequest& r) { return "GET " + r.target + "\r\nAuthorization: " + r.authorization + "\r\n"; },
       "Spotify API : GET /v1/me/tracks?limit=50&offset=0\r\nAuthorization: Bearer …\r\n"},
      {"the tokens echoed", [](const SpotifyRequest&) { return R"({"access_token":"tok","refresh_token":"ref"})"; },
       R"(Spotify API : {"access_token":"…","refresh_token":"…"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFixture f([&](const SpotifyRequest& r) { return SpotifyReply{502, c.body(r), {}, 20ms}; });
    ASSERT_TRUE(save_active_knowledge(*f.app.app, forty_classified()));
    const auto before = stored_rows(f.app);
    const std::string error = test::err_text(f.app.call("spotify_sync_likes"));
    EXPECT_TRUE(error.starts_with(c.starts)) << error.substr(0, 200);
    // The opening is plain ASCII, so its size in bytes is also its number of characters; the 1 is
    // for the ellipsis.
    EXPECT_LE(scalar_count(error), std::string_view("Spotify API : ").size() + quoted_text_characters + 1);
    // Searching for "tok" alone would also hit the harmless "access_token", so the value is looked
    // for with its closing quote here and after "Bearer" below.
    EXPECT_EQ(error.find("tok\""), std::string::npos);
    EXPECT_EQ(error.find("Bearer tok"), std::string::npos);
    EXPECT_EQ(stored_rows(f.app), before);
  }
}

// The service's own numbers cannot be relied on to end the page loop, so each case bounds it in
// another way and counts the pages that were asked for.
TEST(LikesImport, PagingThatNeverEndsIsBounded) {
  struct Case {
    const char* name;
    std::function<SpotifyReply(std::uint64_t offset)> page;
    std::optional<std::string> error;  // none: the import succeeds
    std::size_t pages;
    std::uint32_t likes;  // of the one artist, when it succeeds
  };
  // Fifty items with the `total` given: tracks crediting artist a1 by default.
  constexpr const char* credited = R"({"track":{"artists":[{"id":"a1","name":"Artist a1"}]}})";
  constexpr const char* local_file = R"({"track":{"artists":[{"id":null,"name":"Someone"}]}})";
  constexpr const char* no_track = R"({"track":null})";
  // The total is passed in apart from the fifty items, and the item defaults to a track that
  // credits a1, so likes can be counted by pages.
  auto fifty = [&](std::uint64_t total, const char* item = nullptr) {
    std::string items;
    for (int i = 0; i < 50; ++i) items += std::string(items.empty() ? "" : ",") + (item ? item : credited);
    return SpotifyReply{200, R"({"items":[)" + items + R"(],"total":)" + std::to_string(total) + "}"};
  };
  // The total of the first page is the one that holds. When it grows from 100 to 150 on the second
  // page, reading still stops after 100 likes. With 900 announced, a second page without tracks
  // ends the loop at 50. Pages of local files do not end it: four pages are read, of which the
  // first and last credit 50 each.
  const std::vector<Case> cases{
      {"a total above any real library", [&](std::uint64_t) { return fifty(1'000'000'000'000); },
       std::string(too_many_liked_tracks_text), 1, 0},
      {"a total that grows with every page", [&](std::uint64_t offset) { return fifty(offset + 100); }, std::nullopt, 2, 100},
      {"a page holding no track", [&](std::uint64_t offset) { return fifty(900, offset == 0 ? credited : no_track); },
       std::nullopt, 2, 50},
      // Liked local files carry no artist id, yet the likes after them are still read.
      {"pages of local files in between", [&](std::uint64_t offset) { return fifty(200, offset == 50 || offset == 100 ? local_file : credited); },
       std::nullopt, 4, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportFixture f([&](const SpotifyRequest& r) {
      if (r.path == "/v1/me/tracks") return c.page(std::stoull(query_value(r, "offset")));
      return records_of(r);
    });
    // Lowered from its usual value before the call: the total of a million million is above it and
    // refused after one page, while the 900 of the third case passes.
    f.app.app->states.get_or_create<LikesImportLimits>().liked_tracks_at_most = 1000;
    ASSERT_TRUE(save_active_knowledge(*f.app.app, enriched_dictionary()));
    const auto before = stored_rows(f.app);
    const Reply answer = f.app.call("spotify_sync_likes");
    EXPECT_EQ(f.targets("/v1/me/tracks").size(), c.pages);
    if (c.error) {
      EXPECT_EQ(test::err_text(answer), *c.error);
      EXPECT_EQ(stored_rows(f.app), before);
      EXPECT_TRUE(f.events("artists").empty());
    } else {
      test::ok_value(answer);
      EXPECT_EQ(knowledge_snapshot(*f.app.app).artists.at("artist a1").likes, c.likes);
    }
  }
}

// Waits asked for by the service are drawn from one budget for the whole import, not one for each
// request. Otherwise a service that limits every page once could stretch an import without end.
TEST(LikesImport, TooManyRequestsStopWithinOneBudgetAndKeepTheDictionary) {
  struct Case {
    const char* name;
    std::function<bool(const SpotifyRequest&, bool first_time)> limited;  // the requests answered 429
    std::size_t limited_answers;
  };
  // With a budget of 3 s and a wait of 1 s a time, the fourth 429 ends the import: within one
  // request or spread over many.
  const std::vector<Case> cases{
      {"every liked-tracks page", [](const SpotifyRequest& r, bool) { return r.path == "/v1/me/tracks"; }, 4},
      {"every artist record", [](const SpotifyRequest& r, bool) { return r.path.starts_with("/v1/artists"); }, 4},
      {"each liked-tracks page once",
       [](const SpotifyRequest& r, bool first_time) { return r.path == "/v1/me/tracks" && first_time; }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake may handle requests on several threads at once, so the set of targets seen is
    // guarded. Both are declared before the fixture, whose handler uses them.
    std::mutex seen_lock;
    std::set<std::string> seen;
    ImportFixture f([&](const SpotifyRequest& r) {
      bool first_time = false;
      {
        std::lock_guard lock(seen_lock);
        first_time = seen.insert(r.target).second;
      }
      if (c.limited(r, first_time)) return SpotifyReply{429, "", {{"Retry-After", "1"}}, 0ms};
      // Five hundred tracks make ten pages, enough for the case that limits each page once to
      // reach its fourth 429, at offset 150.
      if (r.path == "/v1/me/tracks") return liked_page(std::stoull(query_value(r, "offset")), 500, 500);
      return records_of(r);
    });
    // Real time is shortened further, but the budget is still counted in the seconds the service
    // asks for: three waits of 1 s use up the 3, and a fourth finds nothing left.
    spotify_services(*f.app.app).retry_second = 1ms;
    spotify_services(*f.app.app).wait_budget_secs = 3;
    ASSERT_TRUE(save_active_knowledge(*f.app.app, enriched_dictionary()));
    const auto before = stored_rows(f.app);
    EXPECT_EQ(test::err_text(f.app.call("spotify_sync_likes")), std::string(spotify_wait_budget_spent_text));
    EXPECT_EQ(stored_rows(f.app), before);
    EXPECT_TRUE(f.events("done").empty());
    std::size_t limited = 0;
    {
      std::set<std::string> again;
      // Replays the recorded requests in their order with a fresh set, so each gets the same
      // first-time decision as when it was answered, and counts those that were limited.
      for (const SpotifyRequest& r : f.fake.requests()) limited += c.limited(r, again.insert(r.target).second) ? 1 : 0;
    }
    EXPECT_EQ(limited, c.limited_answers);
  }
}

// The stored token is still valid for 120 seconds, too little to start a long import on. The
// refresh comes first, and the first page already carries the new token.
TEST(LikesImport, TokenRunningOutIsRefreshedFirst) {
  ImportFixture f(
      [](const SpotifyRequest& r) {
        if (r.path == "/api/token") return SpotifyReply{200, R"({"access_token":"fresh","expires_in":3600})"};
        return SpotifyReply{200, R"({"items":[]})", {}, 100ms};
      },
      120);
  test::ok_value(f.app.call("spotify_sync_likes"));
  const auto requests = f.fake.requests();
  // The refresh and one page; the library is empty, so nothing else is asked for.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/api/token");
  EXPECT_EQ(requests[1].authorization, "Bearer fresh");
  EXPECT_EQ(load_active_spotify_profile(*f.app.app).access_token, "fresh");
}

// Two spellings that differ only by the umlaut give the same key. Their likes are added and their
// genres joined, so neither artist overwrites the other.
TEST(LikesImport, NamesGivingOneKeyAreMerged) {
  ArtistTally tally;
  // Together with the 1000 below this makes 4,294,968,000, past the 4,294,967,295 that 32 bits
  // hold. The sum has to stop there, since wrapping round would leave 704 likes.
  tally.add("x1", std::string("Zörblax Quintet"), 4'294'967'000u);
  tally.add("x2", std::string("Zorblax Quintet"), 1000);
  tally.add("x3", std::string(""), 2);
  tally.add("x4", std::nullopt, 1);
  std::unordered_map<std::string, SpotifyArtist> records;
  records["x1"] = {std::string("Zörblax Quintet"), std::string("x1"), std::vector<std::string>{"zzz unknown"}};
  // Only this side has a genre the classifier can place. It also repeats "zzz unknown", which must
  // appear once in the merged list.
  records["x2"] = {std::string("Zorblax Quintet"), std::string("x2"), std::vector<std::string>{"french house", "zzz unknown"}};
  const Knowledge k = imported_knowledge(tally, records, 9, std::nullopt, "1");
  std::string keys;
  for (const auto& [key, artist] : k.artists) keys += "[" + key + "]";
  ASSERT_EQ(k.artists.size(), 3u) << keys;
  ASSERT_TRUE(k.artists.contains("zorblax quintet") && k.artists.contains("spotify:x3") && k.artists.contains("spotify:x4"))
      << keys;
  const KnowledgeArtist& merged = k.artists.at("zorblax quintet");
  EXPECT_EQ(merged.likes, 4'294'967'295u);  // saturated
  // The merged entry keeps the id of x1 although its placement comes from the record of x2.
  EXPECT_EQ(merged.spotifyId, "x1");
  EXPECT_FALSE(merged.parent.empty());  // the classified side's genre
  EXPECT_EQ(merged.rawGenres, (std::vector<std::string>{"zzz unknown", "french house"}));
  // Names without a key fall back to their Spotify id.
  EXPECT_EQ(k.artists.at("spotify:x3").likes, 2u);
  EXPECT_EQ(k.artists.at("spotify:x4").likes, 1u);
  EXPECT_FALSE(k.artists.contains(""));

  Knowledge nothing;
  // With neither a key nor an id there is nothing to store the artist under, so it is dropped and
  // does not end up under an empty key.
  store_imported_artist(nothing, "", {"", "", 1, {}, "", ""});
  EXPECT_TRUE(nothing.artists.empty());
}

// The import replaces the whole dictionary at its end. A lookup that merged its result halfway
// through would be overwritten, so the two have to take turns.
TEST(LikesImport, DictionaryWorkTakesTurns) {
  std::promise<void> first_page;
  std::atomic<bool> told{false};
  ImportFixture f([&](const SpotifyRequest& r) {
    if (r.path == "/v1/me/tracks") {
      // A promise can be fulfilled only once and throws the second time, so the flag lets just the
      // first request for a page signal.
      if (!told.exchange(true)) first_page.set_value();
      return liked_page(0, 10, 10);
    }
    return records_of(r);
  });
  auto import = std::async(std::launch::async, [&f] { return f.app.call("spotify_sync_likes"); });
  // Once the first page has been asked for, the import is known to be under way, so the merge
  // below really meets a running one.
  first_page.get_future().wait();
  // Started while the import runs: it waits and merges into the rebuilt dictionary.
  ASSERT_TRUE(merge_local_lookup_genres(*f.app.app, {{"Local Band", "Rock", "Rock"}}));
  test::ok_value(import.get());
  const Knowledge k = knowledge_snapshot(*f.app.app);
  EXPECT_TRUE(k.artists.contains("local band"));
  // The ten liked artists and the local band. Had the merge not waited, the rebuilt dictionary
  // would have replaced it and left ten.
  EXPECT_EQ(k.artists.size(), 11u);
}

}  // namespace
}  // namespace tg
