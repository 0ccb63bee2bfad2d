// The dictionary's enrichment through the dispatcher, against fake Spotify, catalogue and
// MusicBrainz services: a run with nothing pending, the record and related-artists steps with
// the vote (and an artist's own raw genres kept), the re-key that merges names meeting under one
// key, a dictionary that cannot be read, a store that fails mid-run, and the MusicBrainz pace
// measured by the fake.

#include <gtest/gtest.h>

#include <atomic>

#include "db/knowledge_store.hpp"
#include "dictionary/active_knowledge.hpp"
#include "dictionary_enrichment/knowledge_enrichment.hpp"
#include "dictionary_enrichment/musicbrainz_step.hpp"
#include "spotify_profiles/active_profile.hpp"
#include "spotify_profiles/profiles.hpp"
#include "spotify_api/tokens.hpp"
#include "spotify_api/web_api.hpp"
#include "support/bulk_api.hpp"
#include "support/collections_fixtures.hpp"
#include "support/fake_catalogue.hpp"
#include "support/fake_musicbrainz.hpp"

namespace tg {
namespace {

using namespace std::chrono_literals;
using test::SpotifyReply;
using test::SpotifyRequest;

// Runs the enrichment command against local fake services and judges it by what it leaves behind:
// progress events, saves, requests received and stored rows. EnrichFixture links a profile, stores
// the starting dictionary and points the environment at the fakes, so a test supplies just artists
// and routes. A run takes pending artists, those without a parent, through Spotify records,
// related artists, the catalogues and MusicBrainz, and what one step places is not passed to the
// next. The re-key and the vote are also tested by direct calls. Some tests damage the database
// from inside a route, which is how a failure lands in the middle of a run.
KnowledgeArtist artist(std::string name, std::string id, std::uint32_t likes, std::vector<std::string> raw = {},
                       std::string parent = "", std::string sub = "") {
  return {std::move(name), std::move(id), likes, std::move(raw), std::move(parent), std::move(sub)};
}

// Members are built in the order they are declared and destroyed in reverse. The fakes come first,
// then the environment that names them, then the app, so the app never outlives the services it
// talks to. Keep app last when adding a member.
struct EnrichFixture {
  EnrichFixture(std::function<SpotifyReply(const SpotifyRequest&)> spotify_route, const Knowledge& knowledge,
                std::function<test::MusicBrainzReply(const test::MusicBrainzRequest&)> mb_route = nothing_found,
                std::chrono::milliseconds mb_pause = 0ms)
      : spotify(std::move(spotify_route)), musicbrainz(std::move(mb_route)) {
    spotify_services(*app.app).retry_second = 10ms;
    // The pause is kept in the app's own state, where the step looks it up, so it has to be set
    // before the command runs. It is zero by default, so that just the test of the pace pays for
    // the wait.
    app.app->states.get_or_create<MusicBrainzPace>().pause = mb_pause;
    // The token expires an hour from now, so a run does not start with an expired one.
    EXPECT_TRUE(save_profile_tokens(*app.app, "p1", "cid", "tok", "ref", unix_now_secs() + 3600, "Ana", std::nullopt));
    set_active_spotify_profile_id(*app.app, "p1");
    // The dictionary is written straight to the profile's rows, under the same id that was made
    // active above; with another id the command would not find it.
    EXPECT_TRUE(write_profile_knowledge(test::db_of(app), "p1", knowledge));
    // Tests compare complete lists of events, so whatever the setup sent has to be cleared first.
    app.events.clear();
  }

  // An empty list with status 200 is a real answer that finds nothing, unlike an error status or
  // silence.
  static test::MusicBrainzReply nothing_found(const test::MusicBrainzRequest&) { return {200, R"({"artists":[]})"}; }

  std::vector<std::string> progress() const {
    std::vector<std::string> payloads;
    for (const auto& event : app.events.named("spotify-sync-progress")) payloads.push_back(event.payload);
    return payloads;
  }
  std::vector<std::string> knowledge_saves() {
    std::vector<std::string> saves;
    // The search text includes the quotes, so a change must contain the whole quoted word; a
    // longer name that merely contains knowledge does not pass.
    for (const std::string& change : test::db_changes(app))
      if (change.find("\"knowledge\"") != std::string::npos) saves.push_back(change);
    return saves;
  }

  test::FakeSpotify spotify;
  // The two catalogues have different empty answers, so the body is chosen by the catalogue asked.
  test::FakeCatalogue catalogue{[](const test::CatalogueRequest& r) {
    return test::CatalogueReply{200, r.catalogue == "itunes" ? test::itunes_nothing : test::deezer_nothing};
  }};
  test::FakeMusicBrainz musicbrainz;
  test::ScopedEnv spotify_env{spotify.env()};
  test::ScopedEnv catalogue_env{catalogue.env()};
  test::ScopedEnv musicbrainz_env{musicbrainz.env()};
  test::TestApp app;
};

// Serves tests whose artists are already placed or have no Spotify id, where Spotify has nothing
// to contribute.
SpotifyReply nothing_asked(const SpotifyRequest&) { return {500, ""}; }

TEST(EnrichmentCommand, NothingPendingSendsTwoEventsAndStoresOnceWithNamesMerged) {
  Knowledge k;
  k.likedCount = 9;
  k.artists["alpha beta"] = artist("Alpha Beta", "s1", 3, {"rock"}, "Rock", "Rock");
  // A stale key whose name now gives the key above: merged into it, not dropped or dropping it.
  k.artists["stale key"] = artist("ALPHA BÉTA", "", 2, {"indie rock"}, "Rock", "Rock");
  EnrichFixture f(nothing_asked, k);

  const Json status = test::ok_value(f.app.call("spotify_enrich_knowledge"));
  // Nobody is pending, so none of the four steps announces itself: the preparation line is
  // followed directly by the closing one.
  EXPECT_EQ(f.progress(), (std::vector<std::string>{
                              test::progress_json("enrich", 0, 1, "Préparation — on repère les artistes sans genre…"),
                              test::progress_json("done", 1, 1, "Terminé — ta base de savoir est à jour"),
                          }));
  EXPECT_EQ(f.knowledge_saves(), std::vector<std::string>{test::change("knowledge", "save", "p1")});
  EXPECT_TRUE(f.spotify.requests().empty());
  EXPECT_TRUE(f.catalogue.requests().empty());
  EXPECT_TRUE(f.musicbrainz.requests().empty());

  // Reading the profile's rows again checks what was really stored, not the copy held in memory.
  // The star assumes the read succeeded.
  const Knowledge stored = *read_profile_knowledge(test::db_of(f.app), "p1");
  ASSERT_EQ(stored.artists.size(), 1u);
  const KnowledgeArtist& merged = stored.artists.at("alpha beta");
  // Likes add up, 3 + 2 = 5. The blank id of the stale entry does not replace s1, and its raw
  // genre is appended after those of the entry that already had the right key.
  EXPECT_EQ(merged.likes, 5u);
  EXPECT_EQ(merged.spotifyId, "s1");
  EXPECT_EQ(merged.rawGenres, (std::vector<std::string>{"rock", "indie rock"}));
  EXPECT_EQ(status["knowledge"]["artistCount"], 1);
}

TEST(EnrichmentRekey, NamesMeetingUnderOneKeyAreMergedAndKeylessArtistsStay) {
  Knowledge k;
  // This entry has neither genre nor id, and its key sorts before the one it must join, so a merge
  // that simply kept the first entry met would lose both.
  k.artists["old"] = artist("Zeta Band", "", 1, {}, "", "");
  k.artists["zeta band"] = artist("Zeta  Band", "z1", 4, {"french house"}, "Electro", "French house");
  k.artists["spotify:q1"] = artist("", "q1", 2);
  k.artists["kept"] = artist("   ", "", 7);  // no key of its own, no Spotify id
  rekey_knowledge_by_name(k);
  // Four entries become three. The key ignores letter case and the doubled space, so both Zeta
  // names give the key zeta band and their likes add up to 1 + 4 = 5.
  ASSERT_EQ(k.artists.size(), 3u);
  const KnowledgeArtist& zeta = k.artists.at("zeta band");
  EXPECT_EQ(zeta.likes, 5u);
  EXPECT_EQ(zeta.spotifyId, "z1");
  EXPECT_EQ(zeta.parent, "Electro");  // the classified side wins whichever came first
  // Without a name there is no key to compute, so the entry stays under its old key and keeps its
  // likes.
  EXPECT_EQ(k.artists.at("spotify:q1").likes, 2u);
  EXPECT_EQ(k.artists.at("kept").likes, 7u);
}

struct VoteCase {
  const char* why;
  std::vector<std::string> ids;
  // The winning parent and sub, or nothing when none of the ids belongs to a voter.
  std::optional<std::pair<std::string, std::string>> winner;
};

TEST(EnrichmentVote, WeighsKnownRelatedArtists) {
  Knowledge k;
  // The ids spell out the vote they carry: rock3 is a Rock artist with 3 likes, pop2a a Pop artist
  // with 2. The map keys play no part, since the vote looks artists up by Spotify id.
  k.artists["a"] = artist("A", "rock3", 3, {}, "Rock", "Rock");
  k.artists["b"] = artist("B", "pop2a", 2, {}, "Pop", "Pop");
  k.artists["c"] = artist("C", "pop2b", 2, {}, "Pop", "Pop");
  k.artists["d"] = artist("D", "jazz0", 0, {}, "Jazz", "Jazz");
  k.artists["f"] = artist("F", "rock2", 2, {}, "Rock", "Rock");
  k.artists["e"] = artist("E", "pending", 9);  // no parent: not a voter
  const ClassifiedIndex index = index_classified_artists(k);
  // Weights are summed per parent. In the first case Pop has 2 + 2 = 4 against 3 for Rock. In the
  // second both have 2, and Pop sorts before Rock. In the third pop2a counts twice, again 4
  // against 3. An artist with 0 likes still weighs 1, otherwise jazz0 could not win alone.
  const std::vector<VoteCase> cases{
      {"two Pop voters of 2 outweigh one Rock voter of 3", {"rock3", "pop2a", "pop2b"}, std::pair("Pop", "Pop")},
      {"equal sums go to the smaller parent", {"rock2", "pop2a"}, std::pair("Pop", "Pop")},
      {"an id listed twice counts twice", {"rock3", "pop2a", "pop2a"}, std::pair("Pop", "Pop")},
      {"a voter without likes weighs 1", {"jazz0", "unknown"}, std::pair("Jazz", "Jazz")},
      {"no known id, no vote", {"pending", "unknown"}, std::nullopt},
  };
  for (const VoteCase& c : cases) EXPECT_EQ(vote_related_genre(index, c.ids), c.winner) << c.why;
}

// Records without genres for every id asked; related artists as each candidate's case needs.
SpotifyReply related_route(const SpotifyRequest& r) {
  // The ids in the query are not read: a test with x1 alone pending also receives the records of
  // y1 and z1, which its dictionary does not hold.
  if (r.path == "/v1/artists") return {200, R"({"artists":[{"id":"x1","name":"Zqx Voted"},{"id":"y1","name":"Zqx Own"},)"
                                            R"({"id":"z1","name":"Zqx Lost"}]})"};
  // These neighbours carry ids without genres, so x1 can be placed by nothing but the vote.
  if (r.path == "/v1/artists/x1/related-artists")
    return {200, R"({"artists":[{"id":"rock3"},{"id":"pop2a"},{"id":"pop2b"},{"id":"stranger"}]})"};
  // Here it is the reverse: n1 and n2 are not in the dictionary and cannot vote, but they bring
  // genres that can be placed.
  if (r.path == "/v1/artists/y1/related-artists")
    return {200, R"({"artists":[{"id":"n1","genres":["french house"]},{"id":"n2","genres":["french house"]}]})"};
  // This neighbour has no id to vote with, and its genre leads to no parent, so z1 stays pending
  // for the later steps.
  if (r.path == "/v1/artists/z1/related-artists") return {200, R"({"artists":[{"genres":["zzqx murmur"]}]})"};
  return {404, ""};
}

TEST(EnrichmentCommand, RecordsThenRelatedArtistsAndTheVote) {
  Knowledge k;
  k.artists["a"] = artist("Rock Voter", "rock3", 3, {}, "Rock", "Rock");
  k.artists["b"] = artist("Pop Voter One", "pop2a", 2, {}, "Pop", "Pop");
  k.artists["c"] = artist("Pop Voter Two", "pop2b", 2, {}, "Pop", "Pop");
  k.artists["zqx voted"] = artist("Zqx Voted", "x1", 5);
  // The raw genre it starts with leads to no parent, so this artist is still pending, and there is
  // something of its own to preserve.
  k.artists["zqx own"] = artist("Zqx Own", "y1", 4, {"zzqx plonk"});
  k.artists["zqx lost"] = artist("Zqx Lost", "z1", 1);
  EnrichFixture f(related_route, k);

  (void)test::ok_value(f.app.call("spotify_enrich_knowledge"));
  std::vector<std::string> batches;
  for (const SpotifyRequest& r : f.spotify.requests())
    if (r.path == "/v1/artists") batches.push_back(r.target);
  // One request covers the three pending artists; the voters, already placed, are not asked for.
  EXPECT_EQ(batches, std::vector<std::string>{"/v1/artists?ids=x1,y1,z1"});  // most liked first

  // The totals follow the number still pending. The records bring no genre, so the related step
  // also starts with 3. It places x1 and y1, which leaves z1 alone for the catalogues and
  // MusicBrainz, hence their total of 1.
  EXPECT_EQ(f.progress(), (std::vector<std::string>{
                              test::progress_json("enrich", 0, 1, "Préparation — on repère les artistes sans genre…"),
                              test::progress_json("artists", 0, 3, "Étape 1/4 — fiches Spotify (×28 en parallèle) · 3 artistes…"),
                              test::progress_json("artists", 0, 3, "Test du lot Spotify (si ça échoue, bascule artiste par artiste)…"),
                              test::progress_json("related", 0, 3, "Étape 2/4 — artistes liés + ton dico (×18) · 3 restants…"),
                              test::progress_json("related", 1, 3, "Artistes proches — croisement des goûts… 1/3"),
                              test::progress_json("related", 2, 3, "Artistes proches — croisement des goûts… 2/3"),
                              test::progress_json("related", 3, 3, "Artistes proches — croisement des goûts… 3/3"),
                              test::progress_json("catalog", 0, 1, "Étape 3/4 — iTunes & Deezer pour 1 artistes encore flous…"),
                              test::progress_json("musicbrainz", 0, 1, "Étape 4/4 — MusicBrainz tags · 1 artistes prioritaires…"),
                              test::progress_json("musicbrainz", 1, 1, "MusicBrainz — 1/1"),
                              test::progress_json("done", 1, 1, "Terminé — ta base de savoir est à jour"),
                          }));
  // Steps 1 and 2 and the re-key each stored once; the catalogues and MusicBrainz found nothing,
  // so their steps stored nothing.
  EXPECT_EQ(f.knowledge_saves().size(), 3u);

  const Knowledge stored = *read_profile_knowledge(test::db_of(f.app), "p1");
  const KnowledgeArtist& voted = stored.artists.at("zqx voted");
  // Pop gathers 2 + 2 = 4 against 3 for Rock, and the stranger, unknown to the dictionary, adds
  // nothing.
  EXPECT_EQ(std::pair(voted.parent, voted.sub), std::pair(std::string("Pop"), std::string("Pop")));
  // A vote gives a parent and a sub but no raw genres, so none may appear here.
  EXPECT_TRUE(voted.rawGenres.empty());
  const KnowledgeArtist& own = stored.artists.at("zqx own");
  EXPECT_FALSE(own.parent.empty());                                 // placed by its neighbours' genres
  EXPECT_EQ(own.rawGenres, std::vector<std::string>{"zzqx plonk"});  // but its own stay
  const KnowledgeArtist& lost = stored.artists.at("zqx lost");
  EXPECT_TRUE(lost.parent.empty());
  // The neighbour's genre is kept even though it placed nobody, because this artist had none of
  // its own.
  EXPECT_EQ(lost.rawGenres, std::vector<std::string>{"zzqx murmur"});
}

TEST(EnrichmentCommand, UnreadableDictionaryIsNeitherEnrichedNorStoredOver) {
  Knowledge k;
  k.artists["zqx voted"] = artist("Zqx Voted", "x1", 5);
  EnrichFixture f(related_route, k);
  // Text now stands where a number is read, so reading the dictionary fails while its rows are
  // still there to be lost.
  test::sql_exec(f.app, "UPDATE knowledge_artists SET likes = 'many'");
  const auto unreadable = read_profile_knowledge(test::db_of(f.app), "p1");
  ASSERT_FALSE(unreadable);
  // The rows are copied after the damage, so the last check compares damaged rows with damaged
  // rows and would notice any save over them.
  const auto rows = test::sql_rows(f.app, "SELECT * FROM knowledge_artists");

  // The person reads a French sentence, not the database library's text.
  EXPECT_EQ(test::err_text(f.app.call("spotify_enrich_knowledge")), std::string(knowledge_unread_text));
  EXPECT_NE(unreadable.error(), std::string(knowledge_unread_text));
  // Not even the preparation line is sent: the dictionary is read before the run announces itself.
  EXPECT_TRUE(f.progress().empty());
  EXPECT_TRUE(f.knowledge_saves().empty());
  EXPECT_TRUE(f.spotify.requests().empty());
  EXPECT_EQ(test::sql_rows(f.app, "SELECT * FROM knowledge_artists"), rows);
}

TEST(EnrichmentCommand, StepsThatReadNothingStoreNothing) {
  Knowledge k;
  k.artists["zqx voted"] = artist("Zqx Voted", "x1", 5);
  k.artists["zqx own"] = artist("Zqx Own", "y1", 4, {"zzqx plonk"});
  // The three keys already match their names, so the re-key has nothing to move and the rows can
  // be compared unchanged.
  k.artists["rock voter"] = artist("Rock Voter", "rock3", 3, {}, "Rock", "Rock");
  EnrichFixture f([](const SpotifyRequest&) { return SpotifyReply{500, "down"}; }, k);
  const auto rows = test::sql_rows(f.app, "SELECT * FROM knowledge_artists ORDER BY artist_key");

  (void)test::ok_value(f.app.call("spotify_enrich_knowledge"));
  // Shows that Spotify was really asked, so the lack of new genres comes from the failed answers
  // and not from a run that skipped its steps.
  EXPECT_FALSE(f.spotify.requests().empty());
  // Only the re-key stores, and it finds the names already under their keys.
  EXPECT_EQ(f.knowledge_saves().size(), 1u);
  EXPECT_EQ(test::sql_rows(f.app, "SELECT * FROM knowledge_artists ORDER BY artist_key"), rows);
}

TEST(EnrichmentCommand, DictionaryReadFailingMidRunIsNotStoredOver) {
  Knowledge k;
  k.artists["a"] = artist("Rock Voter", "rock3", 3, {}, "Rock", "Rock");
  k.artists["zqx voted"] = artist("Zqx Voted", "x1", 5);
  // The route needs the app, which exists only once the fixture is built, so the pointer starts
  // null and is set afterwards. It is declared before the fixture because the route refers to it
  // for as long as the fake lives. Being atomic, its exchange lets one request take the pointer,
  // so the damage is done once even when several requests arrive together.
  std::atomic<test::TestApp*> break_on_related{nullptr};
  EnrichFixture f(
      [&](const SpotifyRequest& r) {
        // Another command reads the dictionary while the related artists are asked, and that
        // read fails: the shared dictionary is left empty.
        if (r.path.ends_with("/related-artists"))
          if (test::TestApp* app = break_on_related.exchange(nullptr)) {
            test::sql_exec(*app, "UPDATE knowledge_artists SET likes = 'many' WHERE artist_key = 'a'");
            EXPECT_FALSE(load_active_knowledge_checked(*app->app));
          }
        return related_route(r);
      },
      k);
  break_on_related = &f.app;
  // The run must end with an error here. Carrying on with the emptied shared dictionary and saving
  // it would wipe the profile's rows.
  EXPECT_EQ(test::err_text(f.app.call("spotify_enrich_knowledge")), std::string(knowledge_unread_text));
  // Every stored row is still there, the one made unreadable included.
  const auto rows = test::sql_rows(f.app, "SELECT artist_key, likes FROM knowledge_artists ORDER BY artist_key");
  // The first row still has the key a, not one made from the name Rock Voter, which also shows
  // that no re-keyed dictionary was stored.
  EXPECT_EQ(rows, (std::vector<std::string>{"a|many", "zqx voted|5"}));
  // The run stopped before the catalogue step.
  EXPECT_TRUE(f.catalogue.requests().empty());

  // Once the dictionary reads again, stores go through again.
  test::sql_exec(f.app, "UPDATE knowledge_artists SET likes = 3 WHERE artist_key = 'a'");
  (void)test::ok_value(f.app.call("spotify_enrich_knowledge"));
  // The route is the one that gave Pop earlier, but this dictionary does not hold pop2a and pop2b,
  // so rock3 is the sole voter and Rock wins.
  EXPECT_EQ(read_profile_knowledge(test::db_of(f.app), "p1")->artists.at("zqx voted").parent, "Rock");
}

TEST(EnrichmentCommand, FailedStoreEndsTheRunWithItsText) {
  Knowledge k;
  k.artists["zqx voted"] = artist("Zqx Voted", "x1", 5);
  // Null until the fixture is ready, so its own setup is not disturbed. The route uses load here,
  // not exchange, so the pointer stays set for later record requests.
  std::atomic<test::TestApp*> poison_on_records{nullptr};
  EnrichFixture f(
      [&](const SpotifyRequest& r) {
        // The database breaks while the records are read: step 1 cannot store what it found.
        if (r.path == "/v1/artists")
          if (test::TestApp* app = poison_on_records.load()) test::poison_database(*app);
        return related_route(r);
      },
      k);
  poison_on_records = &f.app;
  EXPECT_EQ(test::err_text(f.app.call("spotify_enrich_knowledge")), std::string(db_locked_text));
  // The list stops inside step 1: no line for related artists and no closing line, since a run
  // that could not store must not claim to be finished.
  EXPECT_EQ(f.progress(), (std::vector<std::string>{
                              test::progress_json("enrich", 0, 1, "Préparation — on repère les artistes sans genre…"),
                              test::progress_json("artists", 0, 1, "Étape 1/4 — fiches Spotify (×28 en parallèle) · 1 artistes…"),
                              test::progress_json("artists", 0, 1, "Test du lot Spotify (si ça échoue, bascule artiste par artiste)…"),
                          }));
  for (const SpotifyRequest& r : f.spotify.requests()) EXPECT_FALSE(r.path.ends_with("/related-artists")) << r.target;
  EXPECT_TRUE(f.catalogue.requests().empty());
  EXPECT_TRUE(f.musicbrainz.requests().empty());
}

TEST(EnrichmentCommand, NoSpotifyAuthorisationEndsBeforeAnyEvent) {
  Knowledge k;
  k.artists["zqx voted"] = artist("Zqx Voted", "x1", 5);
  EnrichFixture f(related_route, k);
  // Both tokens are blanked while the profile's row stays, so there is no access token to use and
  // none to refresh it with.
  test::sql_exec(f.app, "UPDATE spotify_profiles SET access_token = '', refresh_token = ''");
  EXPECT_EQ(test::err_text(f.app.call("spotify_enrich_knowledge")), std::string(no_linked_account_text));
  EXPECT_TRUE(f.progress().empty());
  EXPECT_TRUE(f.knowledge_saves().empty());
}

TEST(EnrichmentMusicBrainz, OneRequestAtATimeWithThePauseAfterEach) {
  Knowledge k;
  // Falling likes fix the order of the requests, and blank Spotify ids leave these artists to the
  // steps that search by name.
  k.artists["qzx alpha"] = artist("Qzx Alpha", "", 3);
  k.artists["qzx beta"] = artist("Qzx Beta", "", 2);
  k.artists["qzx gamma"] = artist("Qzx \"Gamma\"", "", 1);
  EnrichFixture f(
      nothing_asked, k,
      [](const test::MusicBrainzRequest& r) -> test::MusicBrainzReply {
        // The tag other has the higher count, 9 against 5, but is not usable as a genre, so house
        // must be chosen.
        if (r.query == "artist:\"Qzx Alpha\"")
          return {200, test::musicbrainz_body({{"Qzx Alpha", 100, {{"other", 9}, {"house", 5}}}})};
        // A refusal is still an answer: the artist stays without a genre and the step goes on to
        // the next name.
        if (r.query == "artist:\"Qzx Beta\"") return {503, ""};
        return {200, R"({"artists":[]})"};
      },
      std::chrono::milliseconds(1100));

  (void)test::ok_value(f.app.call("spotify_enrich_knowledge"));
  const auto requests = f.musicbrainz.requests();
  ASSERT_EQ(requests.size(), 3u);
  std::vector<std::string> queries;
  for (const auto& r : requests) {
    queries.push_back(r.query);
    EXPECT_EQ(r.user_agent, "Tunegrove/0.1 (local music triage; contact: local-app)");
  }
  EXPECT_EQ(queries, (std::vector<std::string>{"artist:\"Qzx Alpha\"", "artist:\"Qzx Beta\"", "artist:\"Qzx Gamma\""}));
  // The quotes around the name are part of the search and are sent encoded as %22, its spaces as
  // %20.
  EXPECT_EQ(requests[0].target, "/ws/2/artist/?query=artist%3A%22Qzx%20Alpha%22&fmt=json&limit=5");
  // The gap is measured where requests arrive. The pause follows the answer, so two arrivals can
  // be further apart than 1100 ms but not closer.
  for (std::size_t i = 1; i < requests.size(); ++i)
    EXPECT_GE(requests[i].arrived - requests[i - 1].arrived, 1100ms) << "gap before request " << i + 1;

  const auto progress = f.progress();
  // Takes the four events just before the closing one. The range needs at least five events to be
  // valid.
  const std::vector<std::string> mb_events(progress.end() - 5, progress.end() - 1);
  EXPECT_EQ(mb_events, (std::vector<std::string>{
                           test::progress_json("musicbrainz", 0, 3, "Étape 4/4 — MusicBrainz tags · 3 artistes prioritaires…"),
                           test::progress_json("musicbrainz", 1, 3, "MusicBrainz — 1/3"),
                           test::progress_json("musicbrainz", 3, 3, "MusicBrainz — 3/3"),
                           test::progress_json("musicbrainz", 3, 3, "MusicBrainz — 1 artistes classés en plus"),
                       }));
  // The step also reports on a second event that carries the artist's name. The last two are
  // compared, so there must be at least two.
  const auto lookups = f.app.events.named("genre-lookup-progress");
  ASSERT_GE(lookups.size(), 2u);
  EXPECT_EQ(lookups[lookups.size() - 2].payload, R"({"done":1,"total":3,"artist":"Qzx Alpha"})");
  // The quotes are removed for the search alone; the event still shows the name as it is stored.
  EXPECT_EQ(lookups.back().payload, R"({"done":3,"total":3,"artist":"Qzx \"Gamma\""})");

  const Knowledge stored = *read_profile_knowledge(test::db_of(f.app), "p1");
  EXPECT_FALSE(stored.artists.at("qzx alpha").parent.empty());
  // The skipped tag other is not recorded among the raw genres either.
  EXPECT_EQ(stored.artists.at("qzx alpha").rawGenres, std::vector<std::string>{"house"});
  EXPECT_TRUE(stored.artists.at("qzx beta").parent.empty());
}

TEST(EnrichmentMusicBrainz, AStepStoppedBySilenceIsStillSaidByTheLastLine) {
  Knowledge k;
  // Four artists are one more than the three silent requests that end the step, so one name
  // remains unasked.
  for (const char* name : {"Qzx Alpha", "Qzx Beta", "Qzx Gamma", "Qzx Delta"}) k.artists[name] = artist(name, "", 1);
  EnrichFixture f(nothing_asked, k, [](const test::MusicBrainzRequest&) -> test::MusicBrainzReply {
    return {200, R"({"artists":[]})", 600ms};  // past the limit below
  });
  // Replaces the limit in the state the step reads, so it has to come before the command. The fake
  // waits 600 ms, three times this limit.
  f.app.app->states.get_or_create<MusicBrainzPace>().request_timeout = 200ms;

  (void)test::ok_value(f.app.call("spotify_enrich_knowledge"));
  // The fourth artist is not asked, which is also where the 3/4 in the closing label comes from.
  EXPECT_EQ(f.musicbrainz.requests().size(), 3u);
  const Json last = Json::parse(f.progress().back());
  EXPECT_EQ(last["phase"], "done");
  const std::string label = last["label"];
  // The command itself succeeds. The reason for stopping is appended to the usual closing
  // sentence, since that line is the last one sent.
  EXPECT_TRUE(label.starts_with("Terminé — ta base de savoir est à jour. MusicBrainz ne répond plus : étape arrêtée à 3/4"))
      << label;
}

}  // namespace
}  // namespace tg
