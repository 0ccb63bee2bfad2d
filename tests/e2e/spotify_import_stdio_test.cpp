// The whole likes import through the real binary's --stdio form, every outside service a fake
// on 127.0.0.1: the liked tracks and the records, then the enrichment (records again, related
// artists and the vote, the catalogues, MusicBrainz) and the cloud sync whose pool places the
// last artist; the events come in the order the import and its steps send them.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/bulk_api.hpp"
#include "support/fake_catalogue.hpp"
#include "support/fake_cloud.hpp"
#include "support/fake_musicbrainz.hpp"
#include "support/stdio_process.hpp"
#include "support/temp_dir.hpp"

namespace tg {
namespace {

using test::SpotifyReply;
using test::SpotifyRequest;

// Artist id → name and the number of liked tracks crediting it; only a1's record has genres.
const std::vector<std::tuple<std::string, std::string, int>> liked_artists{
    {"a1", "Zqx Alpha", 3}, {"a2", "Zqx Beta", 1}, {"a3", "Zqx Gamma", 1}, {"a4", "Zqx Delta", 2}, {"a5", "Zqx Epsilon", 1}};

// Builds the record of one artist from liked_artists, with a genre for a1 and an empty list for
// the others; an unknown id gives an empty object.
std::string record_json(const std::string& id) {
  for (const auto& [known, name, count] : liked_artists)
    if (known == id)
      return R"({"id":")" + id + R"(","name":")" + name + R"(","genres":)" + (id == "a1" ? R"(["french house"])" : "[]") + "}";
  return "{}";
}

// Answers from constant data and keeps no state, so repeated or parallel requests get the same
// reply.
SpotifyReply spotify_route(const SpotifyRequest& r) {
  if (r.path == "/v1/me/tracks") {
    std::string items;
    int total = 0;
    // One item per liked track: 3 + 1 + 1 + 2 + 1 = 8. The total equals the number of items sent,
    // so the first page is already the whole list.
    for (const auto& [id, name, count] : liked_artists)
      for (int i = 0; i < count; ++i, ++total)
        items += std::string(items.empty() ? "" : ",") + R"({"track":{"artists":[{"id":")" + id + R"(","name":")" + name + R"("}]}})";
    return {200, R"({"items":[)" + items + R"(],"total":)" + std::to_string(total) + "}"};
  }
  if (r.path == "/v1/artists") {
    // Takes everything after "ids=" to the end of the target, so the ids must be the last
    // parameter and be separated by plain commas.
    const std::string ids = r.target.substr(r.target.find("ids=") + 4);
    std::string list;
    // For "a2,a3" (size 5) the first comma is at 2 and from becomes 3; the next search finds none,
    // so the end, 5, is used and from becomes 6, which ends the loop. The records keep the order
    // of the request.
    for (std::size_t from = 0; from <= ids.size();) {
      const std::size_t comma = std::min(ids.find(',', from), ids.size());
      list += std::string(list.empty() ? "" : ",") + record_json(ids.substr(from, comma - from));
      from = comma + 1;
    }
    return {200, R"({"artists":[)" + list + "]}"};
  }
  // a2 gets one neighbour with a known genre, a1, and one that has no record. The other artists
  // get no neighbours, so the vote can place a2 alone.
  if (r.path == "/v1/artists/a2/related-artists") return {200, R"({"artists":[{"id":"a1"},{"id":"nobody"}]})"};
  if (r.path.ends_with("/related-artists")) return {200, R"({"artists":[]})"};
  return {404, ""};
}

// Writes tokens straight into the database, with an expiry one hour ahead so that they are still
// valid during the import. The p1 row must exist already: an UPDATE that matches no row still
// returns SQLITE_OK. To be called between two runs, when no process has the file open.
void store_plain_tokens(const std::filesystem::path& db_file) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_file.c_str(), &db), SQLITE_OK);
  // Sealed by the next start, as any token stored before sealing was.
  const std::string sql = "UPDATE spotify_profiles SET access_token = 'at-plain', refresh_token = 'rt-plain', "
                          "expires_at = strftime('%s','now') + 3600 WHERE id = 'p1'";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// Gives each artist a different source: a1 its own record, a2 the related-artist vote, a3 iTunes,
// a4 MusicBrainz and a5 the cloud pool. An artist left without a parent thus points to the step
// that failed. A first run fills the database, tokens are written into it while nothing runs, and
// a second run does the import.
TEST(SpotifyImportStdio, ImportEnrichesThenSyncsWithTheCloud) {
  test::FakeSpotify spotify(spotify_route);
  // Serves both catalogues. Only iTunes knows Zqx Gamma, so of the three artists that reach this
  // step, two go on to MusicBrainz.
  test::FakeCatalogue catalogue([](const test::CatalogueRequest& r) {
    if (r.catalogue == "itunes" && r.term == "Zqx Gamma")
      return test::CatalogueReply{200, test::itunes_body({{"Zqx Gamma", std::nullopt, "Hip-Hop/Rap"}})};
    return test::CatalogueReply{200, r.catalogue == "itunes" ? test::itunes_nothing : test::deezer_nothing};
  });
  // The query must match to the letter, quotes included. Zqx Delta gets a jazz tag; the other
  // artist asked for gets an empty list and is left for the pool.
  test::FakeMusicBrainz musicbrainz([](const test::MusicBrainzRequest& r) -> test::MusicBrainzReply {
    if (r.query == "artist:\"Zqx Delta\"") return {200, test::musicbrainz_body({{"Zqx Delta", 100, {{"jazz", 3}}}})};
    return {200, R"({"artists":[]})"};
  });
  test::FakeCloud cloud;
  // The pool is keyed by the lower-case name, the same form as the artist keys in the knowledge
  // dump below.
  cloud.put_pool("zqx epsilon", "Rock", "");

  test::TempDir home;
  std::map<std::string, std::string> env = spotify.env();
  // merge leaves a key that is already present untouched, while the two home folders below are
  // assigned and so replace any earlier value.
  env.merge(catalogue.env());
  env.merge(musicbrainz.env());
  env["XDG_DATA_HOME"] = home.path().string();
  env["HOME"] = home.path().string();
  const Json user = {{"id", "u1"}, {"name", "Zoé"}, {"color", "#ff8800"}, {"avatarUrl", nullptr},
                     {"createdAt", 1}, {"lastUsedAt", 1}};
  const Json profile = {{"id", "p1"},      {"userId", "u1"},  {"name", "Moi"},        {"clientId", "cid"},
                        {"createdAt", 1},  {"lastUsedAt", 2}, {"likedCount", 0},      {"artistCount", 0},
                        {"groupCount", 0}, {"isActive", true}};
  {
    test::StdioProcess app(env);
    ASSERT_TRUE(app.request(1, "db_upsert_user", {{"user", user}}).contains("ok"));
    ASSERT_TRUE(app.request(2, "db_set_session", {{"userId", "u1"}}).contains("ok"));
    ASSERT_TRUE(app.request(3, "db_upsert_spotify_profile", {{"profile", profile}}).contains("ok"));
    // The link points to the fake cloud, which keeps the requests it gets for the checks on path
    // and authorization further down.
    const Json link = app.request(4, "db_set_cloud_link",
                                  {{"userId", "u1"}, {"accountId", "acc"}, {"email", "a@example.com"},
                                   {"apiBaseUrl", cloud.base()}, {"accessToken", "cloud-at"},
                                   {"refreshToken", "cloud-rt"}, {"expiresAt", 4102444800000}});
    ASSERT_TRUE(link.contains("ok")) << link.dump();
    // The first run must be over before store_plain_tokens changes the file behind it.
    app.close_input();
    ASSERT_EQ(app.wait_exit(), 0);
  }
  store_plain_tokens(home.path() / "com.orvel.tunegrove" / "tunegrove.db");

  test::StdioProcess app(env);
  ASSERT_TRUE(app.request(1, "db_set_session", {{"userId", "u1"}}).contains("ok"));  // unlocks this run
  // The answer comes after the enrichment and the cloud sync, so the events, the cloud's requests
  // and the knowledge can be checked straight away.
  const Json answer = app.request(2, "spotify_sync_likes");
  ASSERT_TRUE(answer.contains("ok")) << answer.dump() << app.stderr_text();

  std::vector<Json> progress;
  // Other events are left out, so only the order among the progress events is compared.
  for (const Json& event : app.events)
    if (event["event"] == "spotify-sync-progress") progress.push_back(event["payload"]);
  // The totals follow the artists still to place: 5 in all, 4 without genres in their record, 3
  // after the vote, 2 after iTunes, and MusicBrainz settles 1 of those. The related step reports
  // 1, 2 and 4 of 4, not 3.
  EXPECT_EQ(progress, (std::vector<Json>{
                          Json::parse(test::progress_json("likes", 0, 1, "Lecture des titres likés…")),
                          Json::parse(test::progress_json("likes", 8, 8, "Titres likés 8/8")),
                          Json::parse(test::progress_json("likes", 8, 8, "8 titres likés")),
                          Json::parse(test::progress_json("artists", 0, 5, "Classement des artistes…")),
                          Json::parse(test::progress_json("artists", 0, 5, "Test du lot Spotify (si ça échoue, bascule artiste par artiste)…")),
                          Json::parse(test::progress_json("artists", 0, 4, "Étape 1/4 — fiches Spotify (×28 en parallèle) · 4 artistes…")),
                          Json::parse(test::progress_json("artists", 0, 4, "Test du lot Spotify (si ça échoue, bascule artiste par artiste)…")),
                          Json::parse(test::progress_json("related", 0, 4, "Étape 2/4 — artistes liés + ton dico (×18) · 4 restants…")),
                          Json::parse(test::progress_json("related", 1, 4, "Artistes proches — croisement des goûts… 1/4")),
                          Json::parse(test::progress_json("related", 2, 4, "Artistes proches — croisement des goûts… 2/4")),
                          Json::parse(test::progress_json("related", 4, 4, "Artistes proches — croisement des goûts… 4/4")),
                          Json::parse(test::progress_json("catalog", 0, 3, "Étape 3/4 — iTunes & Deezer pour 3 artistes encore flous…")),
                          Json::parse(test::progress_json("musicbrainz", 0, 2, "Étape 4/4 — MusicBrainz tags · 2 artistes prioritaires…")),
                          Json::parse(test::progress_json("musicbrainz", 1, 2, "MusicBrainz — 1/2")),
                          Json::parse(test::progress_json("musicbrainz", 2, 2, "MusicBrainz — 2/2")),
                          Json::parse(test::progress_json("musicbrainz", 2, 2, "MusicBrainz — 1 artistes classés en plus")),
                          Json::parse(test::progress_json("done", 1, 1, "Base de savoir enregistrée")),
                      }));

  std::vector<std::string> cloud_paths;
  for (const auto& request : cloud.requests()) cloud_paths.push_back(request.path);
  // Exactly three requests, with the read of the pool between two calls to the mirror.
  EXPECT_EQ(cloud_paths, (std::vector<std::string>{"/knowledge/mirror", "/knowledge/pool", "/knowledge/mirror"}));
  // This token was given in the first run, so the link has been kept across the restart.
  for (const auto& request : cloud.requests()) EXPECT_EQ(request.authorization, "Bearer cloud-at");

  const Json dump = app.request(3, "knowledge_dump")["ok"];
  ASSERT_EQ(dump["artists"].size(), 5u) << dump.dump();
  for (const auto& [key, artist] : dump["artists"].items()) EXPECT_NE(artist["parent"], "") << key;
  // Compared with a1's parent instead of a fixed name, so the check holds whichever parent "french
  // house" falls under.
  EXPECT_EQ(dump["artists"]["zqx beta"]["parent"], dump["artists"]["zqx alpha"]["parent"]);  // the vote
  EXPECT_EQ(dump["artists"]["zqx epsilon"]["parent"], "Rock");                              // the pool
  // MusicBrainz leaves one artist unplaced, so a count of 5 means the answer was made up after the
  // pool had placed the last one.
  EXPECT_EQ(answer["ok"]["knowledge"]["classifiedArtists"], 5);
  app.close_input();
  EXPECT_EQ(app.wait_exit(), 0);
}

}  // namespace
}  // namespace tg
