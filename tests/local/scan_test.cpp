// The folder scan: the walk, its limits and its ceiling, the reading on several threads, the tag values and their fallbacks, the artist-folder
// propagation, the progress events, and the command's errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <utility>

#include "app/runtime.hpp"
#include "db/connection.hpp"
#include "db/knowledge_store.hpp"
#include "genre/knowledge.hpp"
#include "host/headless_shell.hpp"
#include "local/scan.hpp"
#include "support/audio_fixtures.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

namespace fs = std::filesystem;
using test::AudioFixtures;
using test::FixtureFormat;
using test::FixtureRecipe;
using test::TagStyle;

// ---------------------------------------------------------------- small helpers

TEST(ScanHelpers, TrimmedOrNoneAndTakeChars) {
  // Trimming covers Unicode spaces as well as ASCII ones: a text of a no-break space and a tab
  // comes back as no value at all, not as an empty string.
  EXPECT_EQ(trimmed_or_none(std::nullopt), std::nullopt);
  EXPECT_EQ(trimmed_or_none(std::string(" \u00A0\t")), std::nullopt);
  EXPECT_EQ(trimmed_or_none(std::string("\u3000 Titre \u2003")), "Titre");
  EXPECT_EQ(take_chars("2019-05-04", 4), "2019");
  // The count is in characters, not bytes: "été " is four characters but six bytes in UTF-8, so a
  // cut at four bytes would lose the final é and the space. A text shorter than the count is
  // returned whole.
  EXPECT_EQ(take_chars("été 1999", 4), "été ");
  EXPECT_EQ(take_chars("99", 4), "99");
  EXPECT_EQ(take_chars("", 4), "");
}

Track track_of(const char* artist, const char* genre, const char* folder) {
  Track t;
  t.path = t.fileName = "x.mp3";
  // A null artist leaves the field unset, which is a different input from an empty artist name.
  if (artist != nullptr) t.artist = artist;
  t.genre = genre;
  t.folder = folder;
  return t;
}

TEST(PropagateArtistFolders, GivesUnplacedTracksTheirArtistsUsualFolder) {
  // Nina has two votes for Rock\Indie, once case is folded in both artist and folder, against one
  // for Jazz. Her three unplaced tracks follow the majority, including the one credited to "Nina
  // feat. Guest", which counts as hers.
  std::vector<Track> tracks{
      track_of("Nina", "Sans genre", "Sans genre"),
      track_of("Nina", "Rock · Indie", "Rock\\Indie"),
      track_of("NINA", "Rock", "rock\\indie"),  // same artist and folder, other case
      track_of("Nina", "Jazz", "Jazz"),
      track_of("Nina feat. Guest", "Sans genre", "Sans genre"),
      track_of("nina", "Sans genre", "Sans genre"),
      track_of("Nina", "Illisible", "Illisible"),
      track_of("Other", "Sans genre", "Sans genre"),
      track_of(nullptr, "Sans genre", "Sans genre"),
  };
  // The return value is the number of tracks moved: those at 0, 4 and 5. The unreadable track
  // keeps its label although its artist has a usual folder, and the tracks of an unplaced artist
  // or of none stay where they are.
  EXPECT_EQ(propagate_artist_folders(tracks), 3u);
  // The folder text is the last one seen for the pair; the genre the first one seen for the folder.
  for (std::size_t i : {0u, 4u, 5u}) {
    EXPECT_EQ(tracks[i].folder, "rock\\indie") << i;
    EXPECT_EQ(tracks[i].genre, "Rock · Indie") << i;
  }
  EXPECT_EQ(tracks[6].genre, "Illisible");
  EXPECT_EQ(tracks[7].genre, "Sans genre");
  EXPECT_EQ(tracks[8].genre, "Sans genre");

  // With no classified track by the artist there is no folder to hand on, so nothing changes.
  std::vector<Track> none_classified{track_of("A", "Sans genre", "Sans genre")};
  EXPECT_EQ(propagate_artist_folders(none_classified), 0u);
}

// ---------------------------------------------------------------- the command and its events

struct Event {
  std::string phase;
  std::uint64_t done, total;
  std::string label;
  // Kept as JSON so that a null file name can be told from a string.
  Json file_name;
};

std::vector<Event> progress_events(const test::TestApp& t) {
  std::vector<Event> out;
  // The events pile up in the app for as long as it lives, so a test that scans twice with one app
  // would read both runs here.
  for (const auto& e : t.events.named("local-scan-progress")) {
    const Json p = Json::parse(e.payload);
    out.push_back({p["phase"], p["done"], p["total"], p["label"], p["fileName"]});
  }
  return out;
}

Json scan(test::TestApp& t, const fs::path& root) {
  // Goes through the command by name, so the checks on the root and the JSON conversion are
  // exercised as well as the scan itself.
  return test::ok_value(t.call("scan_local_library", {{"root", root.string()}}));
}

/// Tracks of a result keyed by file name.
std::map<std::string, Json> tracks_by_name(const Json& result) {
  // Two files with the same name in different folders would collapse into one entry, so the trees
  // scanned through this helper need distinct names. Checking the file count beside it catches a
  // duplicate.
  std::map<std::string, Json> out;
  for (const auto& group : result["groups"])
    for (const auto& track : group["tracks"]) out[track["fileName"]] = track;
  return out;
}

TEST(ScanCommand, AnEmptyFolderSendsTheFourPhases) {
  test::TestApp t;
  test::TempDir dir;
  // The folder does hold a file, but not an audio one: it must leave the counts at zero and the
  // groups empty.
  test::write_file(dir / "notes.txt", std::string(400, 'n'));
  const Json result = scan(t, dir.path());
  // The answer gives the root in canonical form, so the expected path has to be resolved too, in
  // case the temporary folder is reached through a link.
  EXPECT_EQ(result["root"], fs::canonical(dir.path()).string());
  EXPECT_EQ(result["fileCount"], 0);
  EXPECT_EQ(result["sortedPercent"], 0);
  EXPECT_EQ(result["groups"], Json::array());
  const auto events = progress_events(t);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].label, "Parcours du dossier — on repère les titres audio…");
  EXPECT_EQ(events[1].label, "Aucun titre audio valide trouvé (extensions + contenu vérifiés)…");
  EXPECT_EQ(events[2].phase, "classify");
  EXPECT_EQ(events[2].label, "Classement local des genres (mots-clés + Spotify)…");
  EXPECT_EQ(events[3].phase, "group");
  EXPECT_EQ(events[3].label, "Construction du plan par dossiers / genres…");
  // With no track found, the four events carry zero for both counters and no file name.
  for (const auto& e : events) {
    EXPECT_EQ(e.done, 0u);
    EXPECT_EQ(e.total, 0u);
    EXPECT_TRUE(e.file_name.is_null());
  }
}

TEST(ScanCommand, TagEventsGoOutForTheFirstEveryFourthAndTheLast) {
  auto& fx = AudioFixtures::shared();
  // With one file the first step is also the last and must be sent once, not twice. With ten files
  // the steps are 1, then 4 and 8 as multiples of four, then 10 as the last.
  for (std::size_t n : {1u, 10u}) {
    SCOPED_TRACE(n);
    test::TestApp t;
    test::TempDir dir;
    for (std::size_t i = 0; i < n; ++i) test::copy_fixture(fx.base(FixtureFormat::mp3), dir / ("t" + std::to_string(i) + ".mp3"));
    EXPECT_EQ(scan(t, dir.path())["fileCount"], n);
    std::vector<std::uint64_t> tag_steps;
    for (const auto& e : progress_events(t)) {
      if (e.phase != "tags") continue;
      tag_steps.push_back(e.done);
      EXPECT_EQ(e.label, "Lecture des tags — " + std::to_string(e.done) + " / " + std::to_string(n));
      EXPECT_TRUE(e.file_name.is_string());
    }
    const auto events = progress_events(t);
    // Asserted before the second event is read by index below, since a shorter list would make
    // that access invalid.
    ASSERT_GE(events.size(), 2u);
    if (n == 1) {
      EXPECT_EQ(events[1].label, "1 titre valide — lecture des tags…");
      EXPECT_EQ(tag_steps, std::vector<std::uint64_t>{1});
    } else {
      EXPECT_EQ(events[1].label, "10 titres valides — lecture des tags…");
      EXPECT_EQ(tag_steps, (std::vector<std::uint64_t>{1, 4, 8, 10}));
    }
    EXPECT_EQ(events.back().phase, "group");
    EXPECT_EQ(events.back().done, n);
  }
}

TEST(ScanCommand, RefusalsAreTheGuardsTextsWithoutEvents) {
  // A file given as the root and a path that does not exist get the same text. The system folder
  // is refused with its own text, and a missing argument is reported before any folder is looked
  // at.
  test::TestApp t;
  test::TempDir dir;
  test::write_file(dir / "file.mp3", std::string(300, 'a'));
  EXPECT_EQ(test::err_text(t.call("scan_local_library", {{"root", (dir / "file.mp3").string()}})),
            "Ce chemin n'est pas un dossier.");
  EXPECT_EQ(test::err_text(t.call("scan_local_library", {{"root", (dir / "missing").string()}})),
            "Ce chemin n'est pas un dossier.");
  EXPECT_EQ(test::err_text(t.call("scan_local_library", {{"root", "/etc"}})),
            "Ce dossier système ou sensible ne peut pas être importé.");
  EXPECT_EQ(test::err_text(t.call("scan_local_library", Json::object())),
            "invalid args `root` for command `scan_local_library`: command scan_local_library missing required key root");
  // Checked after all four refusals: none of them may have announced a scan.
  EXPECT_TRUE(t.events.named("local-scan-progress").empty());
}

TEST(ScanCommand, TheScannedFolderIsGrantedForCovers) {
  test::TestApp t;
  test::TempDir dir;
  auto& fx = AudioFixtures::shared();
  const auto song = fx.make(dir / "Music" / "a.mp3", {FixtureFormat::mp3, TagStyle::id3v24, {}, {fx.jpeg_picture()}});
  // Before the scan the cover request succeeds but answers null, although the file does hold a
  // picture. The same request after the scan returns a string, so it is the scan that opens the
  // folder to cover reading.
  EXPECT_TRUE(test::ok_value(t.call("load_track_cover", {{"path", song.string()}})).is_null());
  scan(t, dir / "Music");
  EXPECT_TRUE(test::ok_value(t.call("load_track_cover", {{"path", song.string()}})).is_string());
}

TEST(ScanCommand, ClassifiesWithTheActiveProfilesDictionaryAsStoredNow) {
  test::TestApp t;
  // A profile and its dictionary stored after start-up: the scan must read them, not the
  // dictionary that setup loaded; the pending artist is classified and the dictionary saved.
  DbState& db = *t.app->state<DbState>();
  auto ran = with_db(db, [](Connection& conn) {
    return conn.exec_batch(
        "INSERT INTO spotify_profiles (id, user_id, name, client_id, created_at, last_used_at, liked_count) "
        "VALUES ('p_9', '', 'Moi', 'cid', 1, 1, 3)");
  });
  ASSERT_TRUE(ran) << ran.error();
  // The file made below has an artist but no genre tag, so Jazz can come only from this stored
  // entry, whose style is "bebop". The key is the lower-case name, while the entry and the tag are
  // written with capitals.
  Knowledge stored;
  stored.artists.emplace("zorglub quartet", KnowledgeArtist{"Zorglub Quartet", "", 2, {"bebop"}, "", ""});
  ASSERT_TRUE(write_profile_knowledge(db, "p_9", stored));

  test::TempDir dir;
  auto& fx = AudioFixtures::shared();
  fx.make(dir / "Music" / "a.mp3", {FixtureFormat::mp3, TagStyle::id3v24, {.title = "Blue", .artist = "Zorglub Quartet"}});
  const Json result = scan(t, dir / "Music");
  ASSERT_EQ(result["groups"].size(), 1u);
  EXPECT_EQ(result["groups"][0]["genre"], "Jazz");
  std::vector<std::string> changes;
  for (const auto& e : t.events.named("db-changed")) changes.push_back(e.payload);
  // Comparing the whole list also checks that the save is announced once, and for the profile that
  // was stored after start-up.
  EXPECT_EQ(changes, std::vector<std::string>{R"({"entity":"knowledge","action":"save","id":"p_9"})"});
}

// ---------------------------------------------------------------- what the walk accepts

TEST(ScanWalk, SkipsJunkRefusedFilesAndLinks) {
  test::TestApp t;
  test::TempDir dir;
  auto& fx = AudioFixtures::shared();
  const fs::path root = dir / "Music";
  test::copy_fixture(fx.base(FixtureFormat::mp3), root / "kept.mp3");
  test::copy_fixture(fx.base(FixtureFormat::opus), root / "deep" / "er" / "kept.opus");
  test::copy_fixture(fx.base(FixtureFormat::ogg), root / "vorbis in ogg.ogg");
  // Valid MP3 bytes, so it is the name that gets this file skipped and not its content; the same
  // bytes are accepted above as kept.mp3.
  test::copy_fixture(fx.base(FixtureFormat::mp3), root / "._kept.mp3");
  test::copy_fixture(fx.base(FixtureFormat::mp3), root / "desktop.ini");
  test::copy_fixture(fx.base(FixtureFormat::flac), root / "flac named.mp3");  // signature disagrees
  test::copy_fixture(fx.base(FixtureFormat::mp3), root / "song.wma");
  // At 104 bytes in all, this file is left out in spite of its .mp3 name.
  test::write_file(root / "tiny.mp3", "\xFF\xFB\x90\x64" + std::string(100, '\0'));
  test::write_file(root / "notes.txt", std::string(400, 'x'));
  // Following this link would list kept.mp3 a second time, under another name, and raise the file
  // count above three.
  fs::create_symlink(root / "kept.mp3", root / "link.mp3");
  fs::create_directories(dir / "Elsewhere");
  test::copy_fixture(fx.base(FixtureFormat::mp3), dir / "Elsewhere" / "outside.mp3");
  // The linked folder leads outside the root to a valid MP3, which the walk would pick up if it
  // followed directory links.
  fs::create_directory_symlink(dir / "Elsewhere", root / "linked folder");

  const Json result = scan(t, root);
  EXPECT_EQ(result["fileCount"], 3);
  const auto tracks = tracks_by_name(result);
  EXPECT_TRUE(tracks.contains("kept.mp3"));
  EXPECT_TRUE(tracks.contains("kept.opus"));
  EXPECT_TRUE(tracks.contains("vorbis in ogg.ogg"));
  // Paths in the answer start from the canonical root, with the subfolders below it kept as they
  // are.
  EXPECT_EQ(tracks.at("kept.opus")["path"], (fs::canonical(root) / "deep" / "er" / "kept.opus").string());
}

TEST(ScanWalk, VisitsThirtyTwoLevelsAndNoMore) {
  test::TestApp t;
  test::TempDir dir;
  auto& fx = AudioFixtures::shared();
  fs::path level32 = dir / "Music";
  // The root itself is level 1, so 31 nested folders lead to level 32. The file there is still
  // found, and the one a single folder deeper is not.
  for (int i = 0; i < 31; ++i) level32 /= "d";
  test::copy_fixture(fx.base(FixtureFormat::mp3), level32 / "level 32.mp3");
  test::copy_fixture(fx.base(FixtureFormat::mp3), level32 / "d" / "level 33.mp3");
  const auto tracks = tracks_by_name(scan(t, dir / "Music"));
  EXPECT_TRUE(tracks.contains("level 32.mp3"));
  EXPECT_FALSE(tracks.contains("level 33.mp3"));
}

TEST(ScanWalk, StopsWhenTheLimitIsReached) {
  test::TempDir dir;
  auto& fx = AudioFixtures::shared();
  // Junk names and refused files do not count towards the limit.
  for (int i = 0; i < 6; ++i) {
    test::write_file(dir / "Music" / ("._" + std::to_string(i) + ".mp3"), std::string(300, 'a'));
    test::write_file(dir / "Music" / (std::to_string(i) + ".txt"), std::string(300, 'a'));
  }
  for (int i = 0; i < 6; ++i) test::copy_fixture(fx.base(FixtureFormat::mp3), dir / "Music" / (std::to_string(i) + ".mp3"));
  // Six files are accepted out of eighteen entries, so a limit of six returns them all. If the
  // twelve others counted, the walk would stop too early on most orders of the folder.
  const auto all = list_scan_files(dir / "Music", 6);
  EXPECT_EQ(all.size(), 6u);
  const auto first = list_scan_files(dir / "Music", 5);
  ASSERT_EQ(first.size(), 5u);
  // The order in which a folder lists its files is not assumed to be by name: the shorter list is
  // compared with the start of the longer one, which relies on both walks meeting the files in the
  // same order.
  EXPECT_TRUE(std::equal(first.begin(), first.end(), all.begin())) << "the first files met by the walk";
}

// Between the walk and the tag reading a file or a folder on its way is swapped for a link to
// one outside the root: the reading finds the file from the root and follows no link, so the
// track comes from its name, never from the tags of the file outside.
TEST(ScanWalk, AFileSwappedForALinkAfterTheWalkIsReadFromItsNameOnly) {
  // An event sink used as a hook: the "list" event with a total other than zero is sent once the
  // walk is done and before any tag is read, which is the moment to swap the files. The exchange
  // empties the function before running it, so the swap happens at most once.
  struct SwapOnTotal final : EventSink {
    std::function<void()> swap;
    void emit(std::string_view event, std::string payload) override {
      if (event == "local-scan-progress" && Json::parse(payload)["phase"] == "list" &&
          Json::parse(payload)["total"] != 0 && swap)
        std::exchange(swap, nullptr)();
    }
  };
  auto& fx = AudioFixtures::shared();
  // The two files differ in title and album, and neither title matches the file name. The title
  // found therefore tells which source was used: "Dedans" for the inner file, "Dehors" for the
  // outer one, "Titre" for the name.
  const FixtureRecipe inside{FixtureFormat::mp3, TagStyle::id3v24, {.title = "Dedans", .album = "Vrai"}};
  const FixtureRecipe outside{FixtureFormat::mp3, TagStyle::id3v24, {.title = "Dehors", .album = "Secret"}};
  struct Case {
    const char* why;
    const char* file;     // below the root
    const char* swapped;  // below the root, taken away and replaced by a link
  };
  for (const Case& c : {Case{"the file itself", "Album/Artiste - Titre.mp3", "Album/Artiste - Titre.mp3"},
                        Case{"a folder on its way", "Album/Artiste - Titre.mp3", "Album"}}) {
    test::TempDir temp;
    // Resolved first, so that the link made by the swap is the only one between this folder and
    // the file.
    const fs::path dir = fs::canonical(temp.path());
    const fs::path root = dir / "Music";
    fx.make(root / c.file, inside);
    fx.make(dir / "Elsewhere" / c.file, outside);
    SwapOnTotal sink;
    // The original is renamed out of the root to free its name for the link. The captures are
    // references, which holds because the swap runs during the scan below, within the same pass of
    // the loop.
    sink.swap = [&] {
      fs::rename(root / c.swapped, dir / "moved away");
      fs::create_symlink(dir / "Elsewhere" / c.swapped, root / c.swapped);
    };
    HeadlessShell shell;
    App app(sink, shell);
    const KnowledgeSlot knowledge;
    auto result = scan_music_folder(&app, knowledge, root.native());
    ASSERT_TRUE(result) << result.error();
    // The file was accepted by the walk, so it still counts as a track after the swap. Asserting
    // the count also protects the two indexed accesses that follow.
    ASSERT_EQ(result->fileCount, 1u) << c.why;
    const Track& track = result->groups.at(0).tracks.at(0);
    EXPECT_EQ(track.title, "Titre") << c.why;
    EXPECT_EQ(track.artist, "Artiste") << c.why;
    EXPECT_EQ(track.album, std::nullopt) << c.why;
  }
}

// ---------------------------------------------------------------- the ceiling

/// The progress events of a scan as sent, each as its JSON text.
struct RecordedProgress final : EventSink {
  // Kept as raw text rather than parsed, so comparing two runs also compares key order and
  // formatting.
  std::vector<std::string> payloads;
  void emit(std::string_view event, std::string payload) override {
    if (event == "local-scan-progress") payloads.push_back(std::move(payload));
  }
};

TEST(ScanWalk, AFolderPastTheCeilingSaysSoInTheAnswerAndTheLabels) {
  auto& fx = AudioFixtures::shared();
  struct Case {
    const char* why;
    std::size_t files;
    bool reached;
  };
  // Exactly five files with a limit of five is not a cut: the flag must be set only when something
  // was left out, so the scan has to notice a sixth file without adding it. The count is five in
  // both cases.
  for (const Case& c : {Case{"as many files as the ceiling", 5, false}, Case{"one file more", 6, true}}) {
    SCOPED_TRACE(c.why);
    test::TempDir dir;
    for (std::size_t i = 0; i < c.files; ++i)
      test::copy_fixture(fx.base(FixtureFormat::mp3), dir / ("t" + std::to_string(i) + ".mp3"));
    RecordedProgress sink;
    HeadlessShell shell;
    App app(sink, shell);
    const KnowledgeSlot knowledge;
    auto result = scan_music_folder(&app, knowledge, dir.path().native(), {.file_limit = 5});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->fileCount, 5u);
    EXPECT_EQ(result->ceilingReached, c.reached);
    // The flag is the last key of the answer, after the groups, and it is written when false too.
    EXPECT_TRUE(to_json_text(*result).ends_with(c.reached ? R"(,"ceilingReached":true})" : R"(,"ceilingReached":false})"));

    ASSERT_GE(sink.payloads.size(), 3u);
    // The first event opens the walk, the second announces the total and the third is the first
    // tag step. Both of the later labels have to mention the cut, not just the announcement.
    const Json found = Json::parse(sink.payloads[1]);
    const Json first_tags = Json::parse(sink.payloads[2]);
    EXPECT_EQ(found["total"], 5);
    if (c.reached) {
      EXPECT_EQ(found["label"], "5 titres valides — le plafond est atteint, le reste du dossier n’est pas analysé");
      EXPECT_EQ(first_tags["label"], "Lecture des tags — 1 / 5 (plafond atteint, le reste du dossier n’est pas analysé)");
    } else {
      EXPECT_EQ(found["label"], "5 titres valides — lecture des tags…");
      EXPECT_EQ(first_tags["label"], "Lecture des tags — 1 / 5");
    }
  }
}

// ---------------------------------------------------------------- reading on several threads

// Tags read on helper threads change nothing a person or the page can see: the answer (tracks in
// walk order, groups, propagation) and every event, in order, are those of a one-thread scan;
// a pool whose threads are all taken leaves the scan to its own thread, without waiting.
TEST(ScanThreads, AnyNumberOfReadersGivesTheOneThreadAnswerAndEvents) {
  auto& fx = AudioFixtures::shared();
  test::TempDir temp;
  const fs::path root = fs::canonical(temp.path()) / "Music";
  std::vector<std::pair<fs::path, FixtureRecipe>> made;
  const char* genres[] = {"Rock", "Jazz", "House", nullptr};
  const FixtureFormat formats[] = {FixtureFormat::mp3, FixtureFormat::flac, FixtureFormat::ogg, FixtureFormat::m4a};
  const char* extensions[] = {".mp3", ".flac", ".ogg", ".m4a"};
  // Genres repeat every four files and artists every three, so files 3 and 7 have no genre while
  // their artists have others: Artiste 0 is on a Rock and a House file, Artiste 1 on a Jazz and a
  // Rock one. The propagation thus has equal votes to settle, and its outcome must not depend on
  // which thread finished first.
  for (int i = 0; i < 8; ++i) {
    std::optional<std::string> genre;
    if (genres[i % 4] != nullptr) genre = genres[i % 4];
    made.push_back({temp / "made" / ("m" + std::to_string(i) + extensions[i % 4]),
                    {formats[i % 4], TagStyle::native,
                     {.title = "Titre " + std::to_string(i), .artist = "Artiste " + std::to_string(i % 3), .genre = genre}}});
  }
  fx.make_many(made);
  // Enough files for every helper to take some, in folders of their own, unreadable ones among them.
  for (int copy = 0; copy < 10; ++copy) {
    // Eight fixtures copied ten times give 80 readable files, and the ten unreadable ones bring
    // the total to the 90 checked below. The number in each name, copy * 10 + i, is unique because
    // i stays below 8.
    for (std::size_t i = 0; i < made.size(); ++i)
      test::copy_fixture(made[i].first, root / ("Dossier " + std::to_string(copy % 3)) /
                                            ("Artiste - Piste " + std::to_string(copy * 10 + i) + made[i].first.extension().string()));
    test::write_file(root / ("Illisible " + std::to_string(copy) + " - Nom 128bpm.mp3"), std::string(3000, 'z'));
  }
  // Refused files among them, enough for the walk's checks to span several batches.
  for (int i = 0; i < 600; ++i) test::write_file(root / "Notes" / ("note " + std::to_string(i) + ".txt"), "x");

  // What a caller can observe of one scan: the answer as text, and its progress events in the
  // order sent.
  struct Run {
    std::string answer;
    std::vector<std::string> events;
  };
  const KnowledgeSlot knowledge;
  // Every run gets its own app and sink, so no event or state carries over; the folder and the
  // knowledge slot are shared, which leaves the options as the one difference between runs.
  auto scan_with = [&](ScanOptions options) {
    RecordedProgress sink;
    HeadlessShell shell;
    App app(sink, shell);
    auto result = scan_music_folder(&app, knowledge, root.native(), options);
    EXPECT_TRUE(result) << result.error();
    return Run{result ? to_json_text(*result) : std::string(), std::move(sink.payloads)};
  };
  // The default options give the reference run. Its file count is asserted first, as two equally
  // wrong answers would otherwise pass the comparisons.
  const Run alone = scan_with({});
  ASSERT_NE(alone.answer.find(R"("fileCount":90)"), std::string::npos) << alone.answer.substr(0, 200);
  // The ceiling met part-way through a batch of checks.
  const Run cut = scan_with({.file_limit = 50});
  ASSERT_NE(cut.answer.find(R"("fileCount":50)"), std::string::npos) << cut.answer.substr(0, 200);

  BlockingPool pool(8);
  for (std::size_t threads : {2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    const Run run = scan_with({.pool = &pool, .threads = threads});
    EXPECT_EQ(run.answer, alone.answer);
    EXPECT_EQ(run.events, alone.events);
    // With a ceiling, threads may check files beyond the fiftieth before the limit is noticed; the
    // files kept must still be the same fifty as in the one-thread run.
    const Run run_cut = scan_with({.pool = &pool, .threads = threads, .file_limit = 50});
    EXPECT_EQ(run_cut.answer, cut.answer);
    EXPECT_EQ(run_cut.events, cut.events);
  }

  SCOPED_TRACE("every thread of the pool taken");
  BlockingPool busy(2);
  std::promise<void> release;
  // A shared future lets both blocking tasks wait for the same release, each holding its own copy.
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 2; ++i) busy.run([released] { released.wait(); });
  // Both threads of the pool are blocked until the release on the next line, so the scan has to
  // complete on the calling thread. If it waited for a helper, the test would hang here instead of
  // failing.
  const Run crowded = scan_with({.pool = &busy, .threads = 8});
  release.set_value();
  EXPECT_EQ(crowded.answer, alone.answer);
  EXPECT_EQ(crowded.events, alone.events);
}

// ---------------------------------------------------------------- the values of a track

TEST(ScanTrackValues, FromTagsNamesAndProperties) {
  test::TestApp t;
  test::TempDir dir;
  auto& fx = AudioFixtures::shared();
  const fs::path root = dir / "Music";
  // Each file puts one or two rules to the test, so most give a title and little else. Where a
  // file name contains a tempo, that tempo is what the scan can fall back on.
  fx.make_many({
      {root / "full.flac",
       {FixtureFormat::flac, TagStyle::native,
        {.title = "  Titre  ", .artist = "Artiste", .album = " Album ", .date = "2019-05-04", .genre = "Jazz",
         .bpm = "+124 extra", .key = " Am ", .raw = {{"YEAR", "1987"}}}}},
      {root / "tbpm only.mp3", {FixtureFormat::mp3, TagStyle::id3v24, {.title = "Chanson", .bpm = "128"}}},
      {root / "Song 128bpm.mp3", {FixtureFormat::mp3, TagStyle::id3v24, {.bpm = "128"}}},
      {root / "zero.ogg", {FixtureFormat::ogg, TagStyle::native, {.title = "Zéro", .bpm = "0"}}},
      {root / "fraction 140bpm.ogg", {FixtureFormat::ogg, TagStyle::native, {.title = "Frac", .bpm = "120.5"}}},
      {root / "year only.ogg", {FixtureFormat::ogg, TagStyle::native, {.title = "Y", .raw = {{"YEAR", "1987-01"}}}}},
      {root / "Nom Fichier - Titre Fichier.ogg",
       {FixtureFormat::ogg, TagStyle::native, {.artist = " ", .album_artist = "Album Artist"}}},
      {root / "album artist.m4a", {FixtureFormat::m4a, TagStyle::native, {.title = "AA", .album_artist = "Groupe"}}},
      {root / "rock pop.mp3", {FixtureFormat::mp3, TagStyle::id3v24, {.title = "Un", .genre = "Rock/Pop; Indie"}}},
      {root / "slash jazz.mp3", {FixtureFormat::mp3, TagStyle::id3v24, {.title = "Deux", .genre = " / Jazz"}}},
      {root / "films.mp3", {FixtureFormat::mp3, TagStyle::id3v24, {.title = "Trois", .genre = "Films/Games"}}},
      {root / "songwriter.mp3", {FixtureFormat::mp3, TagStyle::id3v24, {.title = "Quatre", .genre = "Singer/Songwriter"}}},
  });
  test::write_file(root / "short.wav", test::pcm_wav_bytes(900));
  test::write_file(root / "Artiste Nom - Titre Nom 132bpm.mp3", std::string(3000, 'z'));  // unreadable

  const auto tracks = tracks_by_name(scan(t, root));
  // Twelve tagged fixtures, the short WAV and the unreadable file.
  ASSERT_EQ(tracks.size(), 14u);

  const Json& full = tracks.at("full.flac");
  EXPECT_EQ(full["title"], "Titre");
  EXPECT_EQ(full["artist"], "Artiste");
  EXPECT_EQ(full["album"], " Album ");  // as stored
  EXPECT_EQ(full["year"], "2019");      // the date wins over the year item
  // The number is read from the start of "+124 extra": the sign is accepted and the text after the
  // digits is ignored.
  EXPECT_EQ(full["bpm"], 124);
  EXPECT_EQ(full["musicalKey"], "Am");
  EXPECT_EQ(full["genre"], "Jazz");
  EXPECT_EQ(full["folder"], "Jazz");
  EXPECT_EQ(full["durationSecs"], 1);
  EXPECT_TRUE(full["bitrateKbps"].is_number_unsigned());

  // A BPM tag of 128 in this MP3 is not reported. The next file has the same tag, and its 128
  // comes from "128bpm" in the file name.
  EXPECT_TRUE(tracks.at("tbpm only.mp3")["bpm"].is_null());
  EXPECT_EQ(tracks.at("Song 128bpm.mp3")["bpm"], 128);
  EXPECT_EQ(tracks.at("Song 128bpm.mp3")["title"], "Song 128bpm");  // from the name
  // Zero is kept as a value and not treated as missing. A fractional tag is not rounded: "120.5"
  // is passed over and the 140 in the file name is used.
  EXPECT_EQ(tracks.at("zero.ogg")["bpm"], 0);
  EXPECT_EQ(tracks.at("fraction 140bpm.ogg")["bpm"], 140);
  // The date is missing here, so the year item is used, cut to its first four characters:
  // "1987-01" becomes "1987".
  EXPECT_EQ(tracks.at("year only.ogg")["year"], "1987");
  EXPECT_TRUE(tracks.at("zero.ogg")["year"].is_null());

  const Json& blank_artist = tracks.at("Nom Fichier - Titre Fichier.ogg");
  // A blank artist sends the scan to the file name, not to the album artist, although one is set.
  // The album artist serves when the artist is absent altogether, as in the M4A file below.
  EXPECT_EQ(blank_artist["artist"], "Nom Fichier");
  EXPECT_EQ(blank_artist["title"], "Titre Fichier");
  EXPECT_EQ(tracks.at("album artist.m4a")["artist"], "Groupe");

  // The first usable part of the tag decides: Rock out of "Rock/Pop; Indie", and Jazz out of " /
  // Jazz", whose first part is blank. The two labels after these contain a slash as well, but
  // their result is neither of their parts.
  EXPECT_EQ(tracks.at("rock pop.mp3")["genre"], "Rock");
  EXPECT_EQ(tracks.at("slash jazz.mp3")["genre"], "Jazz");
  EXPECT_EQ(tracks.at("films.mp3")["genre"], "Bandes originales");
  EXPECT_EQ(tracks.at("songwriter.mp3")["genre"], "Folk");

  // A duration that cannot be given in whole seconds is null, where full.flac above reports 1.
  EXPECT_TRUE(tracks.at("short.wav")["durationSecs"].is_null());

  const Json& unreadable = tracks.at("Artiste Nom - Titre Nom 132bpm.mp3");
  EXPECT_EQ(unreadable["artist"], "Artiste Nom");
  // The name is split at " - " into artist and title. The tempo is read from the name but not
  // removed from it, so "132bpm" appears in the title as well as in the BPM field.
  EXPECT_EQ(unreadable["title"], "Titre Nom 132bpm");
  EXPECT_EQ(unreadable["bpm"], 132);
  for (const char* key : {"album", "year", "musicalKey", "durationSecs", "bitrateKbps"})
    EXPECT_TRUE(unreadable[key].is_null()) << key;
  // Failing to read the tags does not by itself make a track "Illisible" when its name still gives
  // an artist and a title.
  EXPECT_NE(unreadable["genre"], "Illisible");
}

// Files that TagLib alone reads short: empty ID3v2 frames before the texts, empty Vorbis fields,
// a variable bit rate without a Xing header, streams behind a leading ID3v2 tag.
struct ReadBackCase {
  const char* name;  // as test::short_read_files names it
  // An unset text expects null and an empty one expects an empty string: a field that is present
  // but empty must not be reported as missing.
  std::optional<std::string> title, artist, album, year;
  unsigned duration;
  // Both ends are included. The wide ranges mainly rule out zero, while a constant rate of 128 has
  // to be met exactly.
  std::pair<unsigned, unsigned> bitrate;  // accepted range
};

const std::nullopt_t none = std::nullopt;

const ReadBackCase read_back_cases[] = {
    {"empty frame v23.mp3", "Titre", "Artiste", "Album", "2004", 1, {120, 140}},
    {"empty frames v24.mp3", "Titre", "Artiste", "Album", "2004", 1, {120, 140}},
    // An empty artist is present: the name gives the artist, never the album artist.
    {"Nom Fichier - Titre Fichier.flac", "Titre", "Nom Fichier", "", "", 1, {1, 2000}},
    {"Nom Fichier - Titre Fichier.ogg", "Titre", "Nom Fichier", "", "", 1, {1, 500}},
    {"Nom Fichier - Titre Fichier.opus", "Titre", "Nom Fichier", "", "", 1, {1, 500}},
    // About 79 kb/s over six seconds; the first frame alone says 224 kb/s.
    {"variable bare.mp3", "variable bare", none, none, none, 6, {72, 86}},
    {"variable with header.mp3", "variable with header", none, none, none, 6, {72, 86}},
    {"constant bare.mp3", "constant bare", none, none, none, 6, {128, 128}},
    {"id3 first.flac", "Titre FLAC", "Artiste FLAC", none, none, 1, {1, 2000}},
    {"id3 first.aac", "Titre ID3", "Artiste ID3", none, none, 1, {1, 500}},
    {"id3 first.ape", "Titre APE", "Artiste APE", none, none, 1, {1, 2000}},
    {"id3 first.mpc", "Titre MPC", "Artiste MPC", none, none, 1, {1, 1000}},
};

// Keeps the two kinds of nothing apart: no value becomes null, an empty text stays "".
Json json_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

TEST(ScanTrackValues, ReadsWhatTagLibAloneReadsShort) {
  test::TestApp t;
  test::TempDir dir;
  const fs::path root = dir / "Music";
  // The helper is given the folder above the scanned root, so anything it leaves there stays out
  // of the scan.
  for (const auto& [name, bytes] : test::short_read_files(AudioFixtures::shared(), dir.path()))
    test::write_file(root / name, bytes);

  const auto tracks = tracks_by_name(scan(t, root));
  for (const auto& c : read_back_cases) {
    SCOPED_TRACE(c.name);
    // Stops at the missing file, as the lookup on the next line would throw for an unknown name.
    ASSERT_TRUE(tracks.contains(c.name)) << "the guard refused the file";
    const Json& track = tracks.at(c.name);
    EXPECT_EQ(track["title"], json_or_null(c.title));
    EXPECT_EQ(track["artist"], json_or_null(c.artist));
    EXPECT_EQ(track["album"], json_or_null(c.album));
    EXPECT_EQ(track["year"], json_or_null(c.year));
    EXPECT_EQ(track["durationSecs"], c.duration);
    // Has to be an assertion, because converting a null to a number below would throw.
    ASSERT_TRUE(track["bitrateKbps"].is_number_unsigned());
    EXPECT_GE(track["bitrateKbps"].get<unsigned>(), c.bitrate.first);
    EXPECT_LE(track["bitrateKbps"].get<unsigned>(), c.bitrate.second);
  }
}

TEST(ScanTrackValues, UnplacedTracksFollowTheirArtistAndGroupsAreCounted) {
  test::TestApp t;
  test::TempDir dir;
  auto& fx = AudioFixtures::shared();
  const fs::path root = dir / "Music";
  std::vector<std::pair<fs::path, FixtureRecipe>> files;
  // The name serves as both file name and title. Names such as "u1" hold no hint of a genre, and
  // the shared artist is the one link between the tracks.
  auto add = [&](const std::string& name, std::optional<std::string> genre) {
    files.push_back({root / (name + ".mp3"),
                     {FixtureFormat::mp3, TagStyle::id3v24, {.title = name, .artist = "Zorglub Quartet", .genre = genre}}});
  };
  add("r1", "Rock");
  add("r2", "Rock");
  add("j1", "Jazz");
  add("u1", std::nullopt);
  add("u2", std::nullopt);
  add("u3", std::nullopt);
  fx.make_many(files);
  // Rock leads Jazz by two tracks to one for this artist, so the three tracks without a genre join
  // Rock and make it five.
  const Json result = scan(t, root);
  EXPECT_EQ(result["fileCount"], 6);
  // The counts are taken after the propagation: before it, three tracks of six would be unknown
  // and the percentage would be 50.
  EXPECT_EQ(result["unknownCount"], 0);
  EXPECT_EQ(result["sortedPercent"], 100);
  ASSERT_EQ(result["groups"].size(), 2u);
  EXPECT_EQ(result["groups"][0]["genre"], "Rock");
  EXPECT_EQ(result["groups"][0]["tracks"].size(), 5u);
  EXPECT_EQ(result["groups"][1]["genre"], "Jazz");
}

}  // namespace
}  // namespace tg
