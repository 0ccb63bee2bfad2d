// `enrich_local_genres` on real audio files with a fake iTunes/Deezer: which tracks it may
// touch, which artists it asks about, how the genres found are applied and counted, what the
// dictionary learns, and its errors — in process and through the real binary.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "db/knowledge_store.hpp"
#include "dictionary/active_knowledge.hpp"
#include "genre/track_classifier.hpp"
#include "genre_lookup/local_genre_lookup.hpp"
#include "support/audio_fixtures.hpp"
#include "support/fake_catalogue.hpp"
#include "support/stdio_process.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

namespace fs = std::filesystem;
using test::CatalogueReply;
using test::CatalogueRequest;

// The one genre text fills both genre and folder, so a track looks as if a scan had already placed
// it, and a test sees whether the command changes the two together. Fields not set here keep the
// defaults of Track.
Track track(const fs::path& path, std::optional<std::string> artist, std::string genre,
            std::optional<std::string> title = std::nullopt) {
  Track t;
  t.path = path.string();
  t.fileName = path.filename().string();
  t.title = std::move(title);
  t.artist = std::move(artist);
  t.genre = genre;
  t.folder = genre;
  return t;
}

// Goes through to_json_text instead of building the JSON by hand, so the command gets its tracks
// in the form the program itself writes.
Json tracks_json(const std::vector<Track>& tracks) { return Json::parse(to_json_text(tracks)); }

/// Every track of a result by file name: "genre|folder".
std::map<std::string, std::string> placements(const Json& result) {
  std::map<std::string, std::string> out;
  // The file name is the key, so two tracks with one name would leave just the later one. Library
  // therefore gives its ten files ten different names.
  for (const Json& group : result["groups"])
    for (const Json& t : group["tracks"])
      out[t["fileName"].get<std::string>()] = t["genre"].get<std::string>() + "|" + t["folder"].get<std::string>();
  return out;
}

// Runs the classifier on the catalogue's genre, so the expectations follow its labels and folders
// instead of repeating them. "none" has no bar and so can't equal an entry of placements(): a
// genre the classifier stops placing makes the test fail.
std::string placed_as(std::string_view catalogue_genre) {
  const auto match = classify_tag_genre(catalogue_genre);
  return match ? match->label + "|" + genre_folder(*match) : "none";
}

// The status is 200, so the lookup sees a valid answer without a match, which is a different path
// from an HTTP error.
CatalogueReply nothing_found(const CatalogueRequest& r) {
  return {200, r.catalogue == "itunes" ? test::itunes_nothing : test::deezer_nothing, {}};
}

/// The catalogue of these tests: Zorglub is Hip-Hop/Rap by its title, Ghost is Jazz on Deezer,
/// Flop's genre is one the track classifier cannot place.
CatalogueReply catalogue(const CatalogueRequest& r) {
  // The term must match exactly. a.mp3 carries "Mon Titre (Official Video)", so this answer is
  // reached only when the title was cleaned before the request. The country isn't compared, so the
  // first one asked already gets it.
  if (r.catalogue == "itunes" && r.term == "Zorglub Mon Titre")
    return {200, test::itunes_body({{"Zorglub", "Mon Titre", "Hip-Hop/Rap"}}), {}};
  // Deezer answers with a genre id, not a name; 129 becomes "Jazz" through the lookup's own table.
  if (r.catalogue == "deezer" && r.term == "Ghost") return {200, test::deezer_body({{"Ghost", 129}}), {}};
  // The lookup accepts this name as usable, so Flop counts as found online and fails later, when
  // the classifier has to turn the name into a folder.
  if (r.catalogue == "itunes" && r.term == "Flop") return {200, test::itunes_body({{"Flop", {}, "Xyzzy Plugh"}}), {}};
  return nothing_found(r);
}

// Files for the eligibility rules: eight real MP3s under root, one real MP3 outside it, and one
// file under root that has an audio extension but no audio content. dir must stay the first
// member, because root and outside are built from it in declaration order.
struct Library {
  test::TempDir dir;
  fs::path root = dir / "Musique";
  fs::path outside = dir / "Ailleurs";

  Library() {
    auto& fx = test::AudioFixtures::shared();
    // One MP3 fixture is copied under each name, so the differences the tests rely on come from
    // the JSON of tracks(), not from the files.
    const fs::path& mp3 = fx.base(test::FixtureFormat::mp3);
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "g.mp3", "h.mp3", "i.mp3"})
      test::copy_fixture(mp3, root / name);
    test::copy_fixture(mp3, outside / "f.mp3");
    test::write_file(root / "fake.flac", std::string(4096, 'x'));  // no audio signature
  }

  // The sequence matters. a.mp3 comes before b and f, so its spelling "Zorglub" and its title are
  // the ones asked for all three. c.mp3 has a genre and shares its artist with d.mp3, which has
  // none. The second run picks indexes 0 and 6, a.mp3 and g.mp3, so a track added in front would
  // change what it checks.
  std::vector<Track> tracks() const {
    return {
        track(root / "a.mp3", "Zorglub", "Sans genre", "Mon Titre (Official Video)"),
        track(root / "b.mp3", "zorglub", "Sans genre", "Autre"),
        track(root / "c.mp3", "Known Band", "Rock"),
        track(root / "d.mp3", "Known Band", "Sans genre"),
        track(root / "e.mp3", "Zorglub", "Illisible"),
        track(outside / "f.mp3", "ZORGLUB", "Sans genre"),
        track(root / "g.mp3", "Nobody feat. Ghost", "Sans genre"),
        track(root / "h.mp3", "Flop", "Sans genre"),
        track(root / "i.mp3", std::nullopt, "Sans genre"),
        track(root / "fake.flac", "Ghost", "Sans genre"),
    };
  }
};

// ASSERT_TRUE needs a void function and leaves just this helper: after a failed insert the calling
// test goes on without a profile. The id p_1 is the one the test later reads the dictionary back
// with.
void store_active_profile(test::TestApp& app) {
  auto ran = with_db(*app.app->state<DbState>(), [](Connection& conn) {
    return conn.exec_batch(
        "INSERT INTO spotify_profiles (id, user_id, name, client_id, created_at, last_used_at, liked_count) "
        "VALUES ('p_1', '', 'Moi', 'cid', 1, 1, 3)");
  });
  ASSERT_TRUE(ran) << ran.error();
  // Must follow the insert, since it loads the knowledge of the profile that was just stored.
  load_active_knowledge(*app.app);
}

TEST(EnrichLocalGenres, RefinesTheScanThroughTheCatalogues) {
  Library lib;
  // The fake has to exist before env, which takes the catalogue addresses from it, and both have
  // to outlive the calls below.
  test::FakeCatalogue fake(catalogue);
  test::ScopedEnv env(fake.env());
  test::TestApp app;
  store_active_profile(app);
  // Drops whatever storing the profile emitted, because the db-changed events are later compared
  // as a complete list.
  app.events.clear();

  // The root is written with a detour through "..", so the canonical path expected in the answer
  // shows that the command resolves it.
  const Json result = test::ok_value(app.call("enrich_local_genres", {{"root", (lib.dir.path() / "Musique" / ".." / "Musique").string()},
                                                                     {"tracks", tracks_json(lib.tracks())}}));
  EXPECT_EQ(result["root"], fs::canonical(lib.root).string());
  // Refused tracks are counted too. The ten split into 6 looked up, 2 unknown, 1 unread and c.mp3,
  // which arrived with its genre.
  EXPECT_EQ(result["fileCount"], 10);
  // This is e.mp3, marked "Illisible". The two refused tracks, f.mp3 and fake.flac, don't add to
  // this count.
  EXPECT_EQ(result["unreadCount"], 1);
  // d by its artist's folder, a b f by Zorglub's genre, g and the refused fake.flac by Ghost's.
  EXPECT_EQ(result["lookedUpCount"], 6);
  EXPECT_EQ(result["unknownCount"], 2);  // h (a genre nothing places), i (no artist)

  const std::string rap = placed_as("Hip-Hop/Rap");
  const std::string jazz = placed_as("Jazz");
  const auto placed = placements(result);
  EXPECT_EQ(placed.at("a.mp3"), rap);
  EXPECT_EQ(placed.at("b.mp3"), rap);
  EXPECT_EQ(placed.at("f.mp3"), rap) << "a refused track still takes a looked-up genre";
  EXPECT_EQ(placed.at("c.mp3"), "Rock|Rock");
  // No catalogue is needed here: c.mp3 in the same list already ties Known Band to Rock.
  EXPECT_EQ(placed.at("d.mp3"), "Rock|Rock");
  // The artist is Zorglub, whose genre was found, yet it isn't applied: a track takes a genre when
  // it is marked "Sans genre", and "Illisible" is another state.
  EXPECT_EQ(placed.at("e.mp3"), "Illisible|Illisible");
  // The credit is split into two artists. Nobody finds nothing, so the answer for Ghost decides.
  EXPECT_EQ(placed.at("g.mp3"), jazz) << "the featured artist's genre";
  // A genre was found online for Flop, but without a folder for it the track keeps its old
  // placement and counts as unknown.
  EXPECT_EQ(placed.at("h.mp3"), "Sans genre|Sans genre");
  EXPECT_EQ(placed.at("i.mp3"), "Sans genre|Sans genre");
  EXPECT_EQ(placed.at("fake.flac"), jazz) << "refused tracks are still eligible";

  // One item per artist, ignoring ASCII case, with the first cleaned title.
  std::set<std::string> asked;
  // Entity and country are left out, so the fr and us requests for one term fall together in the
  // set.
  for (const auto& r : fake.requests()) asked.insert(r.catalogue + " " + r.term);
  EXPECT_TRUE(asked.count("itunes Zorglub Mon Titre"));
  // b.mp3 and f.mp3 have the same artist key as a.mp3, so neither their spelling nor their title
  // reaches a catalogue.
  EXPECT_FALSE(asked.count("itunes zorglub Autre"));
  EXPECT_FALSE(asked.count("itunes ZORGLUB"));
  EXPECT_TRUE(asked.count("deezer Nobody"));
  EXPECT_TRUE(asked.count("deezer Ghost"));
  EXPECT_FALSE(asked.count("itunes Known Band")) << "placed by its folder before the lookup";
  const auto progress = app.events.named("genre-lookup-progress");
  ASSERT_FALSE(progress.empty());
  // The total counts artists, not tracks: a, b and f are one, g.mp3 gives two, fake.flac repeats
  // Ghost and h.mp3 gives the fourth.
  EXPECT_EQ(progress.front().payload, R"({"done":0,"total":4,"artist":""})");  // Zorglub Nobody Ghost Flop

  // The dictionary learned Zorglub and Ghost, and was saved once.
  const Knowledge dictionary = *read_profile_knowledge(*app.app->state<DbState>(), "p_1");
  ASSERT_TRUE(dictionary.artists.count("zorglub"));
  ASSERT_TRUE(dictionary.artists.count("ghost"));
  // The genre found for Flop has no place in the classifier, so there is nothing to learn from it.
  EXPECT_FALSE(dictionary.artists.count("flop"));
  EXPECT_EQ(dictionary.artists.at("zorglub").name, "Zorglub");
  EXPECT_FALSE(dictionary.artists.at("zorglub").parent.empty());
  EXPECT_EQ(dictionary.artists.at("ghost").parent, "Jazz");
  std::vector<std::string> changes;
  for (const auto& e : app.events.named("db-changed")) changes.push_back(e.payload);
  // Comparing the complete list checks number and sequence: the lookup stores its cache rows
  // first, then the dictionary is saved once for both artists, under the profile's id.
  EXPECT_EQ(changes, (std::vector<std::string>{R"({"entity":"genre_cache","action":"save","id":null})",
                                               R"({"entity":"knowledge","action":"save","id":"p_1"})"}));

  // A second run: Zorglub and Ghost are in the dictionary now, so d-like tracks need no network.
  const std::size_t before = fake.requests().size();
  // tracks() builds new tracks still marked "Sans genre", so their placement can't be left over
  // from the first result.
  const Json again = test::ok_value(app.call(
      "enrich_local_genres", {{"root", lib.root.string()}, {"tracks", tracks_json({lib.tracks()[0], lib.tracks()[6]})}}));
  EXPECT_EQ(again["unknownCount"], 0);
  EXPECT_EQ(again["lookedUpCount"], 0) << "placed by the re-classification, which does not count";
  // The fake keeps the requests of the first run, hence the comparison with the earlier count and
  // not with zero.
  EXPECT_EQ(fake.requests().size(), before);
}

TEST(EnrichLocalGenres, RefusalsAndArgumentErrors) {
  Library lib;
  // This fake has nothing to offer; it is here to record a request, should a refused call still
  // send one.
  test::FakeCatalogue fake(nothing_found);
  test::ScopedEnv env(fake.env());
  test::TestApp app;
  struct Case {
    const char* why;
    Json args;
    const char* error;
  };
  // The bad roots come with an empty track list, which has an error of its own, so these cases
  // also show that the root is judged first. The list fails as a whole only when no track is
  // accepted: f.mp3 and fake.flac alone are an error here, but beside valid tracks they are
  // enriched. For numbers the JSON type counts as well as the value: 120.0 is refused although it
  // is whole, and 4294967296 is one more than a u32 can hold.
  const std::vector<Case> cases = {
      {"the root is a file", {{"root", (lib.root / "a.mp3").string()}, {"tracks", Json::array()}},
       "Ce chemin n'est pas un dossier."},
      {"a missing root", {{"root", (lib.root / "none").string()}, {"tracks", Json::array()}},
       "Ce chemin n'est pas un dossier."},
      {"a system folder", {{"root", "/etc"}, {"tracks", Json::array()}},
       "Ce dossier système ou sensible ne peut pas être importé."},
      {"no tracks", {{"root", lib.root.string()}, {"tracks", Json::array()}},
       "Aucun titre audio valide à enrichir (fichiers refusés ou hors dossier)."},
      {"every track refused: outside, missing or not audio",
       {{"root", lib.root.string()},
        {"tracks", tracks_json({track(lib.outside / "f.mp3", "A", "Sans genre"), track(lib.root / "gone.mp3", "A", "Sans genre"),
                                track(lib.root / "fake.flac", "A", "Sans genre")})}},
       "Aucun titre audio valide à enrichir (fichiers refusés ou hors dossier)."},
      {"no tracks key", {{"root", lib.root.string()}},
       "invalid args `tracks` for command `enrich_local_genres`: command enrich_local_genres missing required key tracks"},
      {"no root key", {{"tracks", Json::array()}},
       "invalid args `root` for command `enrich_local_genres`: command enrich_local_genres missing required key root"},
      {"a track without genre",
       {{"root", lib.root.string()}, {"tracks", Json::parse(R"([{"path":"x","fileName":"x","folder":"x"}])")}},
       "invalid args `tracks` for command `enrich_local_genres`: missing field `genre`"},
      {"a bpm with a fraction",
       {{"root", lib.root.string()},
        {"tracks", Json::parse(R"([{"path":"x","fileName":"x","genre":"g","folder":"f","bpm":120.0}])")}},
       "invalid args `tracks` for command `enrich_local_genres`: invalid type: floating point `120.0`, expected u32"},
      {"a negative bitrate",
       {{"root", lib.root.string()},
        {"tracks", Json::parse(R"([{"path":"x","fileName":"x","genre":"g","folder":"f","bitrateKbps":-1}])")}},
       "invalid args `tracks` for command `enrich_local_genres`: invalid value: integer `-1`, expected u32"},
      {"a duration past 32 bits",
       {{"root", lib.root.string()},
        {"tracks", Json::parse(R"([{"path":"x","fileName":"x","genre":"g","folder":"f","durationSecs":4294967296}])")}},
       "invalid args `tracks` for command `enrich_local_genres`: invalid value: integer `4294967296`, expected u32"},
      {"an array form of the wrong length",
       {{"root", lib.root.string()}, {"tracks", Json::parse(R"([["x","x",null,null,null,null,"g","f"]])")}},
       "invalid args `tracks` for command `enrich_local_genres`: invalid length 8, expected struct Track with 12 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(test::err_text(app.call("enrich_local_genres", c.args)), c.error) << c.why;
  // None of the cases may get as far as the network, nor announce a lookup.
  EXPECT_TRUE(fake.requests().empty());
  EXPECT_TRUE(app.events.named("genre-lookup-progress").empty());
}

TEST(EnrichLocalGenres, ReadsTracksInBothForms) {
  Library lib;
  test::FakeCatalogue fake(nothing_found);
  test::ScopedEnv env(fake.env());
  test::TestApp app;
  const std::string path = (lib.root / "c.mp3").string();
  // The object form leaves out optional keys, has a null bpm and an unknown key "rating", and uses
  // 4294967295, the largest u32. The array form has no names, so its 12 values must stand in the
  // field sequence of Track. Both entries name the same file, and both are kept.
  const Json tracks = Json::array({
      {{"path", path}, {"fileName", "c.mp3"}, {"genre", "Rock"}, {"folder", "Rock"}, {"bpm", nullptr}, {"rating", 5},
       {"durationSecs", 4294967295u}},
      Json::array({path, "c2.mp3", "T", "A", nullptr, "1999", "Jazz", "Jazz", 180, 120, "8A", 320}),
  });
  const Json result = test::ok_value(app.call("enrich_local_genres", {{"root", lib.root.string()}, {"tracks", tracks}}));
  EXPECT_EQ(result["fileCount"], 2);
  // The test doesn't depend on the sequence of the groups, so it takes whichever of the two is
  // Jazz.
  const Json& jazz = result["groups"][0]["genre"] == "Jazz" ? result["groups"][0] : result["groups"][1];
  // The path is pasted into the JSON text unescaped, which works as long as it holds no quote or
  // backslash.
  EXPECT_EQ(jazz["tracks"][0],
            Json::parse(R"({"path":")" + path + R"(","fileName":"c2.mp3","title":"T","artist":"A","album":null,)"
                        R"("year":"1999","genre":"Jazz","folder":"Jazz","durationSecs":180,"bpm":120,)"
                        R"("musicalKey":"8A","bitrateKbps":320})"));
  EXPECT_TRUE(fake.requests().empty()) << "nothing was left without a genre";
  EXPECT_TRUE(app.events.named("genre-lookup-progress").empty());
}

TEST(EnrichLocalGenres, OverStdioOnGeneratedFiles) {
  test::TempDir home, dir;
  auto& fx = test::AudioFixtures::shared();
  const fs::path root = dir / "Musique";
  // These files carry real tags, in the tag style of each format, with a title and an artist but
  // no genre, so the scan itself has to leave all three without one.
  fx.make_many({
      {root / "a.mp3", {test::FixtureFormat::mp3, test::TagStyle::id3v24, {.title = "Mon Titre", .artist = "Zorglub"}}},
      {root / "b.flac", {test::FixtureFormat::flac, test::TagStyle::native, {.title = "Solo", .artist = "Ghost"}}},
      {root / "c.ogg", {test::FixtureFormat::ogg, test::TagStyle::native, {.title = "Rien", .artist = "Nobody"}}},
  });
  test::FakeCatalogue fake(catalogue);
  auto env = fake.env();
  // Gives the process a data folder of its own, so it starts with no stored cache or profile and
  // leaves the user's data alone.
  env["XDG_DATA_HOME"] = home.path().string();
  test::StdioProcess process(env);

  const Json scan = process.request(1, "scan_local_library", {{"root", root.string()}});
  ASSERT_TRUE(scan.contains("ok")) << scan.dump();
  EXPECT_EQ(scan["ok"]["unknownCount"], 3);
  Json tracks = Json::array();
  // The scan's tracks go back unchanged as arguments, so the output of one command is tested as
  // the input of the next.
  for (const Json& group : scan["ok"]["groups"])
    for (const Json& t : group["tracks"]) tracks.push_back(t);
  // Events of the scan would shift the positions checked below.
  process.events.clear();

  const Json answer = process.request(2, "enrich_local_genres", {{"root", root.string()}, {"tracks", tracks}});
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  const Json& result = answer["ok"];
  EXPECT_EQ(result["root"], fs::canonical(root).string());
  EXPECT_EQ(result["fileCount"], 3);
  EXPECT_EQ(result["lookedUpCount"], 2);
  EXPECT_EQ(result["unknownCount"], 1);
  const auto placed = placements(result);
  EXPECT_EQ(placed.at("a.mp3"), placed_as("Hip-Hop/Rap"));
  EXPECT_EQ(placed.at("b.flac"), placed_as("Jazz"));
  EXPECT_EQ(placed.at("c.ogg"), "Sans genre|Sans genre");

  std::vector<std::string> events;
  for (const Json& e : process.events) events.push_back(e["event"].get<std::string>() + " " + e["payload"].dump());
  // One opening event, one for each of the 3 artists and the cache save make 5. No profile was
  // stored, and no knowledge event is expected. The assertion also guards the fixed indexes used
  // below.
  ASSERT_EQ(events.size(), 5u) << Json(events).dump();
  // The payload was parsed and is written out again, which sorts its keys; the in-process tests
  // see the raw text, with "done" first.
  EXPECT_EQ(events.front(), R"(genre-lookup-progress {"artist":"","done":0,"total":3})");
  EXPECT_EQ(events.back(), R"(db-changed {"action":"save","entity":"genre_cache","id":null})");
  std::set<std::string> finished;
  // Artists are looked up at the same time and may finish in any sequence, so their names are
  // compared as a set.
  for (std::size_t i = 1; i < 4; ++i) finished.insert(process.events[i]["payload"]["artist"].get<std::string>());
  EXPECT_EQ(finished, (std::set<std::string>{"Zorglub", "Ghost", "Nobody"}));
}

}  // namespace
}  // namespace tg
