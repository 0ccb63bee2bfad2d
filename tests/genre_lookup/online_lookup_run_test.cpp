// Lookup runs against a fake iTunes/Deezer on 127.0.0.1: the sequence and budget of requests,
// what each answer gives, the concurrency limit, the cache rows and the events of a run.

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "genre_lookup/genre_cache.hpp"
#include "genre_lookup/online_lookup.hpp"
#include "net/http_client.hpp"
#include "support/fake_catalogue.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

using test::CatalogueReply;
using test::CatalogueRequest;
using GenreMap = std::map<std::string, std::string>;

/// One request as a short text: "itunes song fr <term>", "deezer <q>".
std::string brief(const CatalogueRequest& r) {
  // Deezer requests have no entity or country to show. For iTunes both are needed to tell the
  // steps of the chain apart, since one term is asked in two countries.
  if (r.catalogue == "deezer") return "deezer " + r.term;
  return "itunes " + r.entity + " " + r.country + " " + r.term;
}

// One artist's requests follow each other, so the list can be compared with the expected chain;
// with several artists in flight their requests mix.
std::vector<std::string> briefs(const test::FakeCatalogue& fake) {
  std::vector<std::string> out;
  for (const auto& r : fake.requests()) out.push_back(brief(r));
  return out;
}

CatalogueReply nothing_found(const CatalogueRequest& r) {
  return {200, r.catalogue == "itunes" ? test::itunes_nothing : test::deezer_nothing, {}};
}

/// Answers the request whose brief() equals `key` with `reply`, every other one with nothing.
test::CatalogueResponder answering(std::map<std::string, CatalogueReply> replies) {
  // The map is moved into the closure because the responder outlives this call. It is only read
  // there, so requests served at the same time can share it.
  return [replies = std::move(replies)](const CatalogueRequest& r) {
    auto it = replies.find(brief(r));
    return it == replies.end() ? nothing_found(r) : it->second;
  };
}

// The single result has no track, so its genre is taken whatever it scores, provided the name is
// usable.
CatalogueReply itunes_genre(std::string artist, std::string genre) {
  return {200, test::itunes_body({{std::move(artist), std::nullopt, std::move(genre)}}), {}};
}

// One app, one fake and the environment joining them. fake is declared before env because env is
// built from it; destruction runs the other way, so the environment is restored before the fake
// goes.
struct LookupRun {
  test::TestApp app;
  std::unique_ptr<test::FakeCatalogue> fake;
  std::unique_ptr<test::ScopedEnv> env;

  explicit LookupRun(test::CatalogueResponder responder)
      : fake(std::make_unique<test::FakeCatalogue>(std::move(responder))),
        env(std::make_unique<test::ScopedEnv>(fake->env())) {}

  GenreMap lookup(std::vector<GenreLookupItem> items, bool retry_empty = true) {
    // Each lookup starts with an empty event list, so the helpers below report the latest run
    // alone.
    app.events.clear();
    return lookup_genres(*app.app, std::move(items), retry_empty);
  }
  GenreCacheMap cache() { return *read_genre_cache_rows(*app.app->state<DbState>()); }
  // A failed write leaves this helper and not the calling test, as ASSERT_TRUE returns from the
  // function it stands in.
  void store(const GenreCacheMap& rows) { ASSERT_TRUE(write_genre_cache_changes(*app.app->state<DbState>(), rows)); }
  std::vector<std::string> progress() {
    std::vector<std::string> out;
    for (const auto& e : app.events.named("genre-lookup-progress")) out.push_back(e.payload);
    return out;
  }
  std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (const auto& e : app.events.events()) out.push_back(e.name);
    return out;
  }
};

TEST(GenreLookupRun, TheChainAndItsBudget) {
  struct Case {
    const char* why;
    GenreLookupItem item;
    // The keys are texts as made by brief(); a request without an entry gets the nothing-found
    // answer.
    std::map<std::string, CatalogueReply> replies;
    std::vector<std::string> requests;
    std::optional<std::string> genre;
  };
  // The full chain is artist with title in fr and us, artist alone in fr and us, Deezer, then the
  // title alone in fr and us: 2 + 2 + 1 + 2 = 7. Without a title the first and last pairs drop
  // out, leaving 3. A step that yields no usable genre passes on to the next, whether the cause is
  // a status of 500 with a good body, a repeated key, text after the JSON or a refused genre name.
  const std::vector<Case> cases = {
      {"with a title and nothing anywhere: 7 requests",
       {"Zorglub", "Mon Titre"},
       {},
       {"itunes song fr Zorglub Mon Titre", "itunes song us Zorglub Mon Titre", "itunes musicArtist fr Zorglub",
        "itunes musicArtist us Zorglub", "deezer Zorglub", "itunes song fr Mon Titre", "itunes song us Mon Titre"},
       std::nullopt},
      {"without a title: 3 requests", {"Zorglub", std::nullopt}, {},
       {"itunes musicArtist fr Zorglub", "itunes musicArtist us Zorglub", "deezer Zorglub"}, std::nullopt},
      {"the first answer ends the chain", {"Zorglub", "Mon Titre"},
       {{"itunes song fr Zorglub Mon Titre", itunes_genre("Zorglub", "Chanson")}},
       {"itunes song fr Zorglub Mon Titre"}, "Chanson"},
      {"a 500 passes on to the next country", {"Zorglub", std::nullopt},
       {{"itunes musicArtist fr Zorglub", {500, test::itunes_body({{"Zorglub", {}, "Rock"}}), {}}},
        {"itunes musicArtist us Zorglub", itunes_genre("Zorglub", "Pop")}},
       {"itunes musicArtist fr Zorglub", "itunes musicArtist us Zorglub"}, "Pop"},
      {"a body the strict reader rejects counts as nothing", {"Zorglub", std::nullopt},
       {{"itunes musicArtist fr Zorglub", {200, R"({"results":[{"primaryGenreName":"Rock","primaryGenreName":"Rock"}]})", {}}},
        {"itunes musicArtist us Zorglub", {200, R"({"results":[{"primaryGenreName":"Jazz"}]} trailing)", {}}},
        {"deezer Zorglub", {200, test::deezer_body({{"Zorglub", 144}}), {}}}},
       {"itunes musicArtist fr Zorglub", "itunes musicArtist us Zorglub", "deezer Zorglub"}, "Reggae"},
      {"Deezer's winner outside the table lets the title search run", {"Zorglub", "Mon Titre"},
       {{"deezer Zorglub", {200, test::deezer_body({{"Zorglub", 999}, {"Zorglub", 999}, {"Zorglub", 116}}), {}}},
        {"itunes song us Mon Titre", itunes_genre("Other", "Electronic")}},
       {"itunes song fr Zorglub Mon Titre", "itunes song us Zorglub Mon Titre", "itunes musicArtist fr Zorglub",
        "itunes musicArtist us Zorglub", "deezer Zorglub", "itunes song fr Mon Titre", "itunes song us Mon Titre"},
       "Electronic"},
      {"unusable genres are nothing", {"Zorglub", std::nullopt},
       {{"itunes musicArtist fr Zorglub", itunes_genre("Zorglub", "Unknown")},
        {"itunes musicArtist us Zorglub", itunes_genre("Zorglub", " ")}},
       {"itunes musicArtist fr Zorglub", "itunes musicArtist us Zorglub", "deezer Zorglub"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A new run for each case gives it an empty cache and an empty request list; otherwise the
    // cached genre of one "Zorglub" would answer the next.
    LookupRun run(answering(c.replies));
    const GenreMap found = run.lookup({c.item});
    EXPECT_EQ(briefs(*run.fake), c.requests) << c.why;
    const std::string key = genre_cache_key(c.item.artist);
    if (c.genre) EXPECT_EQ(found, (GenreMap{{key, *c.genre}})) << c.why;
    else EXPECT_TRUE(found.empty()) << c.why;
    // A search that found nothing is stored too, as an empty genre. That row is what lets a later
    // run drop the artist when retry_empty is false.
    EXPECT_EQ(run.cache(), (GenreCacheMap{{key, c.genre.value_or("")}})) << c.why;
  }
}


TEST(GenreLookupRun, RequestsCarryTheUserAgentAndTheEncodedTerm) {
  LookupRun run(nothing_found);
  run.lookup({{"Ben l'Oncle Soul", "Ça va"}});
  const auto requests = run.fake->requests();
  // Stops the test before the fixed indexes below could reach past the end of the list.
  ASSERT_EQ(requests.size(), 7u);
  // The artist and title are joined by a space and encoded as one term; "Ç" is two bytes and
  // becomes %C3%87.
  EXPECT_EQ(requests[0].target, "/search?term=Ben%20l%27Oncle%20Soul%20%C3%87a%20va&entity=song&limit=8&country=fr");
  // Index 4 is the fifth step of the chain, the Deezer album search by artist alone.
  EXPECT_EQ(requests[4].target, "/search/album?q=Ben%20l%27Oncle%20Soul&limit=8");
  for (const auto& r : requests) {
    EXPECT_EQ(r.user_agent, "Tunegrove/0.1 (local music organizer)") << r.target;
    EXPECT_EQ(r.limit, "8") << r.target;
  }
}

TEST(GenreLookupRun, CacheAndLocalTablesComeFirst) {
  LookupRun run(answering({{"itunes musicArtist fr Retried", itunes_genre("Retried", "Pop")}}));

  // An empty list ends at once, without even an opening progress event.
  EXPECT_TRUE(run.lookup({}).empty());
  EXPECT_TRUE(run.app.events.events().empty());

  // An empty genre stands for an earlier search that found nothing, which isn't the same as having
  // no row.
  run.store({{"zorglub", "Rock"}, {"retried", ""}, {"dropped", ""}});
  // A cached genre, whatever the ASCII case of the artist; a local-table artist; nothing is asked.
  const GenreMap served = run.lookup({{"ZorGlub", std::nullopt}, {"Nekfeu", "Menteur"}});
  EXPECT_EQ(served.at("zorglub"), "Rock");
  // Checked for being non-empty only, so the label in the local tables can change without breaking
  // this test.
  EXPECT_FALSE(served.at("nekfeu").empty());
  EXPECT_TRUE(run.fake->requests().empty());
  // Progress is reported for artists that go online, and none does here.
  EXPECT_TRUE(run.app.events.events().empty());
  EXPECT_EQ(run.cache().count("nekfeu"), 0u) << "a run served locally writes nothing";

  // Without retry_empty an artist cached as nothing-found is dropped.
  EXPECT_TRUE(run.lookup({{"Dropped", std::nullopt}}, false).empty());
  EXPECT_TRUE(run.fake->requests().empty());

  // With it the artist is asked again; the local label found on the way is stored with the run.
  const GenreMap retried = run.lookup({{"Retried", std::nullopt}, {"Nekfeu", std::nullopt}});
  EXPECT_EQ(retried.at("retried"), "Pop");
  // Nekfeu is served locally inside a run that goes online for another artist, and still no
  // request is made for it.
  EXPECT_EQ(briefs(*run.fake), (std::vector<std::string>{"itunes musicArtist fr Retried"}));
  const GenreCacheMap cache = run.cache();
  EXPECT_EQ(cache.at("retried"), "Pop");
  EXPECT_EQ(cache.at("nekfeu"), retried.at("nekfeu"));
  // This artist wasn't part of the last run, so its row stays as it was stored.
  EXPECT_EQ(cache.at("dropped"), "");
}

TEST(GenreLookupRun, KeysFoldOnlyAsciiAndBlankArtistsGoOnline) {
  LookupRun run(nothing_found);
  // None of the four has a title, so each takes 3 requests, 4 x 3 = 12. The artist of only a space
  // and a tab is neither skipped nor trimmed.
  run.lookup({{"Élodie", std::nullopt}, {"élodie", std::nullopt}, {"ÉLODIE", std::nullopt}, {" \t", std::nullopt}});
  // "ÉLODIE" folds to "Élodie": the same key as the first, yet each item is asked.
  EXPECT_EQ(run.fake->requests().size(), 12u);
  // Four items leave three rows, since two of them share a key.
  EXPECT_EQ(run.cache(), (GenreCacheMap{{" \t", ""}, {"Élodie", ""}, {"élodie", ""}}));
  std::set<std::string> blank_targets;
  // The other artists' requests are mixed in, so the blank one's are picked out by term.
  for (const auto& r : run.fake->requests())
    if (r.term == " \t") blank_targets.insert(r.target);
  EXPECT_EQ(blank_targets, (std::set<std::string>{"/search?term=%20%09&entity=musicArtist&limit=8&country=fr",
                                                  "/search?term=%20%09&entity=musicArtist&limit=8&country=us",
                                                  "/search/album?q=%20%09&limit=8"}));
}

TEST(GenreLookupRun, EventsFollowTheSequenceInWhichArtistsFinish) {
  using std::chrono::milliseconds;
  // The delay applies to each of an artist's three requests: Slow needs about 1500 ms, Middle
  // about 600 ms and Quick next to nothing. The wide gaps fix the finishing sequence, which
  // differs from the sequence of the list.
  LookupRun run([](const CatalogueRequest& r) {
    CatalogueReply reply = nothing_found(r);
    if (r.term == "Slow") reply.delay = milliseconds(500);
    if (r.term == "Middle") reply.delay = milliseconds(200);
    // Middle gets its genre from Deezer, its last request, so it waits through all three delays
    // before it finishes.
    if (r.term == "Middle" && r.catalogue == "deezer") reply.body = test::deezer_body({{"Middle", 129}});
    return reply;
  });
  const GenreMap found = run.lookup({{"Slow", std::nullopt}, {"Quick", std::nullopt}, {"Middle", std::nullopt}});
  EXPECT_EQ(found, (GenreMap{{"middle", "Jazz"}}));
  // "done" counts finished artists and "artist" names the one that just finished, with or without
  // a genre. The opening event has no artist yet.
  EXPECT_EQ(run.progress(), (std::vector<std::string>{
                                R"({"done":0,"total":3,"artist":""})",
                                R"({"done":1,"total":3,"artist":"Quick"})",
                                R"({"done":2,"total":3,"artist":"Middle"})",
                                R"({"done":3,"total":3,"artist":"Slow"})",
                            }));
  // The cache is saved once the last artist is done, so a listener that reloads on this event
  // finds the results of the whole run.
  EXPECT_EQ(run.event_names().back(), "db-changed");
  EXPECT_EQ(run.app.events.named("db-changed").at(0).payload, R"({"entity":"genre_cache","action":"save","id":null})");
  EXPECT_EQ(run.cache(), (GenreCacheMap{{"middle", "Jazz"}, {"quick", ""}, {"slow", ""}}));
}

TEST(GenreLookupRun, AtMost22ArtistsInFlight) {
  // Holding each answer for half a second makes the requests overlap, so the fake can measure how
  // many are open at once.
  LookupRun run([](const CatalogueRequest& r) {
    CatalogueReply reply = nothing_found(r);
    reply.delay = std::chrono::milliseconds(500);
    return reply;
  });
  std::vector<GenreLookupItem> items;
  for (int i = 0; i < 40; ++i) items.push_back({"Zorglub " + std::to_string(i), std::nullopt});
  EXPECT_TRUE(run.lookup(items).empty());
  // 40 artists without a title make 3 requests each. An artist's own requests run one after
  // another, so open requests stand for artists in flight.
  EXPECT_EQ(run.fake->requests().size(), 120u);
  // Never above the limit; near it, since every artist waits on the server at once (a loaded
  // machine may start the last few connections after the first answers came back: the answers
  // are held long enough for all of them to start).
  EXPECT_LE(run.fake->max_in_flight(), max_artists_in_flight);
  // With the limit of 22, a peak from 18 to 22 passes.
  EXPECT_GE(run.fake->max_in_flight(), max_artists_in_flight - 4);
  const auto progress = run.progress();
  // One opening event plus one for each of the 40 artists.
  ASSERT_EQ(progress.size(), 41u);
  std::set<std::string> artists;
  for (std::size_t i = 1; i < progress.size(); ++i) {
    const Json event = Json::parse(progress[i]);
    // The counter rises by one with each event, although the artists may finish in any sequence.
    EXPECT_EQ(event["done"], i);
    EXPECT_EQ(event["total"], 40);
    artists.insert(event["artist"].get<std::string>());
  }
  // 40 different names in 40 events mean that no artist was reported twice.
  EXPECT_EQ(artists.size(), 40u);
  EXPECT_EQ(run.cache().size(), 40u);
}

TEST(GenreLookupRun, ATimedOutRequestPassesOn) {
  // The first answer is held a minute (cut short when the server stops after the run): a client
  // that waited for it would find "Rock"; one that gave up at its limit asks the next and finds "Pop".
  LookupRun run([](const CatalogueRequest& r) {
    if (r.country == "fr") return CatalogueReply{200, test::itunes_body({{"Zorglub", {}, "Rock"}}), std::chrono::minutes(1)};
    if (r.country == "us") return itunes_genre("Zorglub", "Pop");
    return nothing_found(r);
  });
  EXPECT_EQ(run.lookup({{"Zorglub", std::nullopt}}), (GenreMap{{"zorglub", "Pop"}}));
  const auto requests = run.fake->requests();
  // The us answer ends the chain, so Deezer isn't asked, and the timed-out request isn't repeated.
  EXPECT_EQ(briefs(*run.fake),
            (std::vector<std::string>{"itunes musicArtist fr Zorglub", "itunes musicArtist us Zorglub"}));
  ASSERT_EQ(requests.size(), 2u);
  // Measured between arrivals at the server; the slack covers a slow connection of the first.
  EXPECT_GE(requests[1].arrived - requests[0].arrived, std::chrono::milliseconds(catalogue_request_timeout_ms - 1000))
      << "the client waited its limit before passing on";
}

TEST(GenreLookupRun, UnreachableCataloguesFindNothing) {
  // No fake is started here: port 1 on the loopback address stands for a service that doesn't
  // answer. The Deezer address ends in a slash and the iTunes one doesn't, so both ways of writing
  // it are used.
  test::TestApp app;
  test::ScopedEnv env({{"TUNEGROVE_ITUNES_URL", "http://127.0.0.1:1"}, {"TUNEGROVE_DEEZER_URL", "http://127.0.0.1:1/"}});
  EXPECT_TRUE(lookup_genres(*app.app, {{"Zorglub", "Titre"}}, true).empty());
  // A failed connection is stored just like an empty answer, as a row without a genre.
  EXPECT_EQ(*read_genre_cache_rows(*app.app->state<DbState>()), (GenreCacheMap{{"zorglub", ""}}));
  // The opening event and one for the single artist; network failures still count the artist as
  // done.
  EXPECT_EQ(app.events.named("genre-lookup-progress").size(), 2u);
}

// Two runs may overlap: what the other stores while this one waits on the network survives.
TEST(GenreLookupRun, OverlappingRunsKeepWhatTheOtherLearned) {
  // The responder is needed to construct the run, but the database belongs to the run. The pointer
  // therefore starts as null and is set before the first lookup sends a request.
  DbState* db = nullptr;
  LookupRun run([&db](const CatalogueRequest& r) {
    // Deezer is the last step for an artist without a title, so the other run's rows arrive after
    // this run has started and before it saves.
    if (r.catalogue == "deezer" && db != nullptr)
      (void)write_genre_cache_changes(*db, {{"zorglub", "Funk"}, {"meanwhile", "Soul"}});
    return nothing_found(r);
  });
  db = run.app.app->state<DbState>();
  // "Legacy Key" has capitals and so isn't a key the lookup would make; it must survive the save
  // as it stands.
  run.store({{"Legacy Key", "Rock"}, {"other", "Jazz"}});
  EXPECT_TRUE(run.lookup({{"Zorglub", std::nullopt}, {"Nobody", std::nullopt}}).empty());
  // This run found nothing for Zorglub, but its empty result must not replace the "Funk" stored
  // meanwhile. Nobody had no row, so its empty one is added. A save that rewrote the table from
  // what was read at the start would lose "meanwhile" and "Funk".
  EXPECT_EQ(run.cache(), (GenreCacheMap{{"Legacy Key", "Rock"},
                                        {"meanwhile", "Soul"},
                                        {"nobody", ""},
                                        {"other", "Jazz"},
                                        {"zorglub", "Funk"}}));
}

TEST(GenreLookupRun, AnUnreadableCacheKeepsItsRows) {
  LookupRun run(nothing_found);
  DbState& db = *run.app.app->state<DbState>();
  // The second row holds a one-byte blob where the genre text belongs, which the cache reader
  // doesn't take.
  ASSERT_TRUE(with_db(db, [](Connection& conn) {
    return conn.exec_batch("INSERT INTO genre_cache VALUES ('kept','Rock'),('odd',x'00')");
  }));
  EXPECT_TRUE(run.lookup({{"Zorglub", std::nullopt}}).empty());
  // Counts in SQL, because the usual cache reader would stumble over the odd row. The lambda names
  // its return type since its two returns, an error and a number, have different types.
  auto count = with_db(db, [](Connection& conn) -> Result<std::int64_t> {
    auto stmt = conn.prepare("SELECT count(*) FROM genre_cache WHERE artist_key IN ('kept','odd','zorglub')");
    if (!stmt) return fail(stmt.error());
    (void)stmt->step();
    return stmt->int64(0);
  });
  // The two old rows and the new one for zorglub make 3. A failed query gives -1, which can't pass
  // for a count.
  EXPECT_EQ(count.value_or(-1), 3);
}


// libcurl ignores the upper-case HTTP_PROXY; the lookup honours it for plain-HTTP addresses.
TEST(GenreLookupRun, PlainHttpGoesThroughTheUpperCaseProxy) {
  // libcurl reads these variables itself, so a value from outside could send the requests along
  // another route.
  if (std::getenv("http_proxy") != nullptr || std::getenv("no_proxy") != nullptr || std::getenv("NO_PROXY") != nullptr)
    GTEST_SKIP() << "the environment already sets a proxy rule";
  httplib::Server proxy;
  std::mutex mutex;
  std::vector<std::string> targets;
  // Each connection ends after one request, so no idle connection holds up a server thread when
  // the proxy is stopped.
  proxy.set_keep_alive_max_count(1);
  // A client using a proxy puts the complete address in the request line, so the pattern has to
  // match more than a path.
  proxy.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    // Handlers run on the server's own threads, so the shared list needs the lock.
    std::lock_guard lock(mutex);
    targets.push_back(req.target);
    res.set_content(req.target.find("/deezer/") != std::string::npos ? test::deezer_nothing : test::itunes_nothing,
                    "application/json");
  });
  // Binding comes before the listener thread starts, so the port is known when the environment is
  // set.
  const int port = proxy.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { proxy.listen_after_bind(); });
  {
    test::TestApp app;
    // Nothing listens on 127.0.0.2:9: only the proxy can answer.
    test::ScopedEnv env({{"HTTP_PROXY", "http://127.0.0.1:" + std::to_string(port)},
                         {"TUNEGROVE_ITUNES_URL", "http://127.0.0.2:9/itunes"},
                         {"TUNEGROVE_DEEZER_URL", "http://127.0.0.2:9/deezer"}});
    ASSERT_EQ(upper_case_http_proxy(), "http://127.0.0.1:" + std::to_string(port));
    EXPECT_TRUE(lookup_genres(*app.app, {{"Zorglub", std::nullopt}}, true).empty());
  }
  // After stop and join no handler can still be running, which is why targets is read below
  // without the lock.
  proxy.stop();
  listener.join();
  EXPECT_EQ(targets, (std::vector<std::string>{
                         "http://127.0.0.2:9/itunes/search?term=Zorglub&entity=musicArtist&limit=8&country=fr",
                         "http://127.0.0.2:9/itunes/search?term=Zorglub&entity=musicArtist&limit=8&country=us",
                         "http://127.0.0.2:9/deezer/search/album?q=Zorglub&limit=8",
                     }));
  // REQUEST_METHOD is set by a web server for a CGI script, so its presence makes the upper-case
  // variable be ignored.
  test::ScopedEnv cgi({{"HTTP_PROXY", "http://127.0.0.1:1"}, {"REQUEST_METHOD", "GET"}});
  EXPECT_EQ(upper_case_http_proxy(), std::nullopt) << "in a CGI script HTTP_PROXY comes from a request header";
}

}  // namespace
}  // namespace tg
