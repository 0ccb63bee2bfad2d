// `organize_local_library` as the page calls it: the session checks first, the two folders,
// then one run over the tracks, checked on disk and in the answer.

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "accounts/session_gate.hpp"
#include "db/connection.hpp"
#include "local/organize.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

namespace fs = std::filesystem;

/// An MPEG audio frame header, then enough bytes to pass the size check; the name makes each
/// file's content its own.
std::string mp3_bytes(const std::string& name) { return std::string("\xFF\xFB\x90\x64", 4) + std::string(600, '\0') + name; }

/// A library to organise: `root` holds the scanned files, `outside` a folder beside it.
struct Library {
  test::TestApp app;
  // Must stay above the three paths: members are initialised in the order they are declared, and
  // the paths are built from it.
  test::TempDir dir;
  fs::path root = dir / "music";
  fs::path outside = dir / "elsewhere";
  // The constructor does not create this folder, so a test can tell whether the command did.
  fs::path destination = dir / "sorted";

  // Signing in takes two steps, a session row and an unlocked gate for the same user. With
  // `signed_in` false neither is done, and the test goes through the states itself.
  explicit Library(bool signed_in = true) {
    fs::create_directories(root);
    fs::create_directories(outside);
    if (signed_in) {
      sql("INSERT INTO session (id, user_id) VALUES (1, 'u_1')");
      EXPECT_TRUE(unlock_session_gate(*app.app, "u_1"));
    }
  }

  // Returns void because ASSERT_TRUE needs it. A failed assertion leaves this function only; the
  // caller goes on.
  void sql(const std::string& statement) {
    auto done = with_db(*app.app->state<DbState>(), [&](Connection& conn) { return conn.exec_batch(statement); });
    ASSERT_TRUE(done) << done.error();
  }

  /// Writes a source file: "tiny…" files are too small, others are real MPEG audio.
  fs::path add(const fs::path& folder, const std::string& relative) {
    // The relative path is also the tail of the content, so a test can work out with
    // `mp3_bytes(relative)` what a copy must hold. Real files are over 604 bytes and tiny ones 4.
    // The extension plays no part here: `notes.txt` gets audio bytes too.
    const fs::path file = folder / relative;
    test::write_file(file, relative.starts_with("tiny") ? std::string("tiny") : mp3_bytes(relative));
    return file;
  }

  // Makes one call with the library's own folders. `destination_text` replaces the destination
  // word for word, for texts that a path would not express the same way, such as an empty one or
  // one with a slash at the end.
  Reply organize(const Json& tracks, const char* mode = "copy", Json rename = nullptr,
                 std::optional<std::string> destination_text = std::nullopt) {
    Json args = {{"root", root.string()},
                 {"destination", destination_text.value_or(destination.string())},
                 {"mode", mode},
                 {"tracks", tracks}};
    // A null `rename` leaves the key out of the call instead of sending null.
    if (!rename.is_null()) args["renameMode"] = rename;
    return app.call("organize_local_library", args);
  }
};

// A title or artist that is not given is sent as a null key, not left out.
Json track(const fs::path& path, const char* folder, Json title = nullptr, Json artist = nullptr) {
  return {{"path", path.string()}, {"folder", folder}, {"title", title}, {"artist", artist}};
}

/// The files under `folder`, relative, in order.
std::vector<std::string> files_under(const fs::path& folder) {
  // Links to regular files are counted, since is_regular_file follows them, but linked folders are
  // not entered. The folder must exist, or the iterator throws.
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(folder).string());
  // Directory order is unspecified, so the list is sorted to be comparable.
  std::sort(files.begin(), files.end());
  return files;
}

// ---------------------------------------------------------------- one run, case by case

struct TrackRecipe {
  std::string source;  // under the root; "outside:x" beside it; "missing:x" and "gone-outside:x" never written
  // The genre label, cleaned before use. Both `/` and `\` split it into nested folders, so
  // `Jazz\Bebop` becomes `Jazz/Bebop`. Forbidden characters are dropped (`Rap: FR` gives `Rap
  // FR`), `aux` gets a leading underscore, and a label with nothing usable left, such as `<>`,
  // `..\..` or an empty one, becomes `Sans genre`.
  const char* folder;
  // Without a title, naming by title falls back on the cleaned source name: `02 - Song (Official
  // Video).mp3` becomes `Song.mp3`.
  Json title = nullptr;
  // A blank artist counts as none, so `artistTitle` then gives the title alone, without a dash.
  Json artist = nullptr;
};

// One run and everything it must leave behind. The counts, error lines and placed files describe
// the same tracks, so a new track in a row usually changes several of these fields.
struct RunCase {
  const char* why;
  const char* mode;
  // When it is not sent, files are named by artist and title: "Intro" by "  The   Band " in `01
  // intro.MP3` becomes `The Band - Intro.MP3`, with the spaces tidied and the extension's case
  // kept.
  Json rename;  // null: not sent
  std::vector<TrackRecipe> tracks;
  // These names count as taken. With `Pop/Song.mp3` here, two tracks titled "Song" become `Song
  // (2).mp3` and `Song (3).mp3`.
  std::vector<std::string> already_there;  // files in the destination before the run
  // In this table `skipped` counts gone sources whose file already stands at its planned name; a
  // refused track adds an error line and raises none of the three counts.
  int copied, moved, skipped;
  // In the order of the tracks, as the whole list is compared.
  std::vector<std::string> errors;
  std::vector<std::pair<std::string, std::string>> placed;  // destination file, source it holds
  // Has an effect only when `errors` is empty. In a row with errors, the sources that are checked
  // must still exist.
  bool sources_stay;
};

class OrganizeRun : public ::testing::TestWithParam<RunCase> {};

// Prepares the sources and the earlier files, makes one call, then checks the answer, the whole
// content of the destination and what became of the sources.
TEST_P(OrganizeRun, PlacesTheFilesAndAnswersTheOutcome) {
  const RunCase& c = GetParam();
  Library lib;
  Json tracks = Json::array();
  std::vector<fs::path> sources;
  for (const auto& t : c.tracks) {
    fs::path path;
    // The number given to substr is the length of the prefix: "outside:far.mp3" writes `far.mp3`
    // in the outside folder. The two "gone" kinds only build a path, so the command is given a
    // file that does not exist.
    if (t.source.starts_with("outside:")) path = lib.add(lib.outside, t.source.substr(8));
    else if (t.source.starts_with("missing:")) path = lib.root / t.source.substr(8);
    else if (t.source.starts_with("gone-outside:")) path = lib.outside / t.source.substr(13);
    else path = lib.add(lib.root, t.source);
    // Kept in step with `c.tracks`, because the last loop uses one index for both.
    sources.push_back(path);
    tracks.push_back(track(path, t.folder, t.title, t.artist));
  }
  for (const auto& file : c.already_there) test::write_file(lib.destination / file, "earlier");

  // The call as a whole succeeds even when tracks are refused; the refusals are found in `errors`.
  const Json outcome = test::ok_value(lib.organize(tracks, c.mode, c.rename));
  EXPECT_EQ(outcome["copied"], c.copied);
  EXPECT_EQ(outcome["moved"], c.moved);
  EXPECT_EQ(outcome["skipped"], c.skipped);
  EXPECT_EQ(outcome["errors"], Json(c.errors));
  // The answer holds the resolved path, which can differ from the one sent if the temporary folder
  // is reached through a link.
  EXPECT_EQ(outcome["destination"], fs::canonical(lib.destination).string());

  // Starts from the earlier files, so the comparison below covers the complete listing: an extra
  // copy or a leftover would fail it as well as a missing file.
  std::vector<std::string> expected_files = c.already_there;
  for (const auto& [target, source] : c.placed) {
    expected_files.push_back(target);
    // The bytes tell which source landed here, so two tracks that swapped their numbered names
    // would be caught.
    EXPECT_EQ(test::read_file(lib.destination / target), mp3_bytes(source)) << target;
  }
  std::sort(expected_files.begin(), expected_files.end());
  EXPECT_EQ(files_under(lib.destination), expected_files);
  // A name that was taken must keep its content: a run numbers the newcomer and does not
  // overwrite.
  for (const auto& file : c.already_there) EXPECT_EQ(test::read_file(lib.destination / file), "earlier");
  for (std::size_t i = 0; i < sources.size(); ++i) {
    // Leaves out the sources that were never written, and the tiny ones.
    if (c.tracks[i].source.starts_with("missing:") || c.tracks[i].source.starts_with("gone-outside:") ||
        c.tracks[i].source.starts_with("tiny"))
      continue;
    // A copy keeps its source and a completed move removes it.
    EXPECT_EQ(fs::exists(sources[i]), c.sources_stay || !c.errors.empty()) << sources[i];
  }
}

// Four-byte characters make the cut visible: a limit applied to bytes alone could split one and
// leave invalid UTF-8.
const std::string long_title = [] {
  std::string t;
  for (int i = 0; i < 70; ++i) t += "\U0001F3B5";  // 280 bytes
  return t;
}();
// 61 characters take 244 bytes; with ".mp3" the name has 248, and with " (2)" as well 252. One
// more character would make the numbered name 256. The unnumbered name is cut at the same place,
// though 62 characters would still fit there. Must stay below `long_title`, as variables at this
// level are initialised from top to bottom.
const std::string long_name = long_title.substr(0, 244);  // 61 whole characters: the name stays within 255 bytes

// In `refusals_become_lines` four tracks are refused for four different reasons and the fifth is
// still copied, so a refusal does not end the run. The `gone_source` rows fix when a missing file
// counts as moved earlier: its path must lie under the root, and the file must stand at exactly
// the planned name. `Pop/gone (2).mp3` or the same name under `Jazz` does not count, and the track
// gets an error line instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrganizeRun,
    ::testing::Values(
        RunCase{"copy_artist_title_default", "copy", nullptr,
                {{"01 intro.MP3", "Rock/Hard rock", "Intro", "  The   Band "}}, {}, 1, 0, 0, {},
                {{"Rock/Hard rock/The Band - Intro.MP3", "01 intro.MP3"}}, true},
        RunCase{"move_by_title", "move", "title", {{"a/01 intro.MP3", "Jazz", "Intro", "Band"}}, {}, 0, 1, 0, {},
                {{"Jazz/Intro.MP3", "a/01 intro.MP3"}}, false},
        RunCase{"keep_name", "copy", "keep", {{"01 intro.MP3", "Jazz\\Bebop", "Intro", "Band"}}, {}, 1, 0, 0, {},
                {{"Jazz/Bebop/01 intro.MP3", "01 intro.MP3"}}, true},
        RunCase{"blank_artist_gives_title", "copy", "artistTitle", {{"x.mp3", "Pop", "Intro", "   "}}, {}, 1, 0, 0,
                {}, {{"Pop/Intro.mp3", "x.mp3"}}, true},
        RunCase{"no_title_cleans_the_stem", "copy", "title", {{"02 - Song (Official Video).mp3", "Pop"}}, {}, 1, 0,
                0, {}, {{"Pop/Song.mp3", "02 - Song (Official Video).mp3"}}, true},
        RunCase{"forbidden_chars_in_title", "copy", "title", {{"x.mp3", "Pop", "What? Now: yes", nullptr}}, {}, 1,
                0, 0, {}, {{"Pop/What Now yes.mp3", "x.mp3"}}, true},
        RunCase{"taken_names_numbered", "copy", "title",
                {{"a.mp3", "Pop", "Song"}, {"b.mp3", "Pop", "Song"}}, {"Pop/Song.mp3"}, 2, 0, 0, {},
                {{"Pop/Song (2).mp3", "a.mp3"}, {"Pop/Song (3).mp3", "b.mp3"}}, true},
        RunCase{"folder_labels_cleaned", "copy", "keep",
                {{"a.mp3", "Rap: FR"}, {"b.mp3", "<>"}, {"c.mp3", "aux"}, {"d.mp3", "..\\.."}, {"e.mp3", ""}}, {},
                5, 0, 0, {},
                {{"Rap FR/a.mp3", "a.mp3"}, {"Sans genre/b.mp3", "b.mp3"}, {"_aux/c.mp3", "c.mp3"},
                 {"Sans genre/d.mp3", "d.mp3"}, {"Sans genre/e.mp3", "e.mp3"}},
                true},
        RunCase{"name_over_255_bytes", "copy", "title",
                {{"a.mp3", "Pop", long_title}, {"b.mp3", "Pop", long_title}}, {}, 2, 0, 0, {},
                {{"Pop/" + long_name + ".mp3", "a.mp3"}, {"Pop/" + long_name + " (2).mp3", "b.mp3"}}, true},
        RunCase{"refusals_become_lines", "copy", "keep",
                {{"outside:far.mp3", "Pop"},
                 {"missing:gone.mp3", "Pop"},
                 {"tiny.mp3", "Pop"},
                 {"notes.txt", "Pop"},
                 {"ok.mp3", "Pop"}},
                {}, 1, 0, 0,
                {"Fichier hors dossier source : far.mp3", "Fichier introuvable (déjà déplacé ?) : gone.mp3",
                 "tiny.mp3 : refusé (taille hors limites)", "notes.txt : refusé (extension non audio)"},
                {{"Pop/ok.mp3", "ok.mp3"}}, true},
        // A run again after a move was killed midway: what it moved is at its planned name.
        RunCase{"gone_source_at_its_planned_name_was_moved", "move", "keep",
                {{"missing:gone.mp3", "Pop"}, {"b.mp3", "Pop"}}, {"Pop/gone.mp3"}, 0, 1, 1, {},
                {{"Pop/b.mp3", "b.mp3"}}, false},
        RunCase{"gone_source_at_its_planned_title", "move", "artistTitle",
                {{"missing:01 x.mp3", "Rock/Hard rock", "Song", "Band"}}, {"Rock/Hard rock/Band - Song.mp3"}, 0, 0, 1,
                {}, {}, false},
        RunCase{"gone_source_from_outside_the_root", "move", "keep", {{"gone-outside:far.mp3", "Pop"}},
                {"Pop/far.mp3"}, 0, 0, 0, {"Fichier introuvable (déjà déplacé ?) : far.mp3"}, {}, false},
        RunCase{"gone_source_whose_planned_name_is_free", "move", "keep", {{"missing:gone.mp3", "Pop"}},
                {"Pop/gone (2).mp3", "Jazz/gone.mp3"}, 0, 0, 0, {"Fichier introuvable (déjà déplacé ?) : gone.mp3"}, {},
                false}),
    [](const auto& info) { return std::string(info.param.why); });

// Only a regular file found at the planned name without following a link counts as moved there.
TEST(OrganizeCommand, AGoneSourceIsInPlaceOnlyAsARegularFile) {
  // Each function puts something other than a plain file in the way of `Pop/gone.mp3`, the name
  // planned for a source that is never written.
  const std::pair<const char*, std::function<void(Library&)>> cases[] = {
      {"link_at_the_name",
       [](Library& l) {
         // The link leads to a real regular file, so a check that followed links would wrongly
         // take the track as moved.
         test::write_file(l.outside / "gone.mp3", "elsewhere");
         fs::create_directories(l.destination / "Pop");
         fs::create_symlink(l.outside / "gone.mp3", l.destination / "Pop" / "gone.mp3");
       }},
      {"folder_at_the_name", [](Library& l) { fs::create_directories(l.destination / "Pop" / "gone.mp3"); }},
      {"genre_folder_is_a_link",
       [](Library& l) {
         // Here the last part of the path is a regular file and its parent is the link. Looking at
         // the file name alone would not notice it; the folders on the way have to be examined
         // too.
         test::write_file(l.outside / "gone.mp3", "elsewhere");
         fs::create_directories(l.destination);
         fs::create_symlink(l.outside, l.destination / "Pop");
       }},
  };
  for (const auto& [why, put] : cases) {
    SCOPED_TRACE(why);
    // A new library for each case, so that one obstacle does not remain for the next.
    Library lib;
    put(lib);
    const Json outcome = test::ok_value(lib.organize(Json::array({track(lib.root / "gone.mp3", "Pop")}), "move", "keep"));
    EXPECT_EQ(outcome["skipped"], 0);
    EXPECT_EQ(outcome["errors"], Json({"Fichier introuvable (déjà déplacé ?) : gone.mp3"}));
  }
}

// ---------------------------------------------------------------- the command's own refusals

TEST(OrganizeCommand, ChecksTheSessionBeforeAnyFolder) {
  // Starts with neither a session row nor an unlocked gate. The same arguments are then sent four
  // times while the session state advances, and each answer shows which check speaks first.
  Library lib(false);
  const fs::path song = lib.add(lib.root, "a.mp3");
  // Even a root that the guard would refuse answers the session text first.
  Json args = {{"root", "/etc"}, {"destination", lib.destination.string()}, {"mode", "copy"},
               {"tracks", Json::array({track(song, "Pop")})}};
  EXPECT_EQ(test::err_text(lib.app.call("organize_local_library", args)), "Aucune session active.");

  // The row alone is not enough: the gate is still locked, so the answer moves on to the request
  // for the PIN or password.
  lib.sql("INSERT INTO session (id, user_id) VALUES (1, 'u_1')");
  EXPECT_EQ(test::err_text(lib.app.call("organize_local_library", args)),
            "Profil verrouillé — saisis le PIN / mot de passe.");
  // The gate is now open, but for an account other than the session's, which has its own text.
  ASSERT_TRUE(unlock_session_gate(*lib.app.app, "u_2"));
  EXPECT_EQ(test::err_text(lib.app.call("organize_local_library", args)),
            "Profil verrouillé — déverrouille d’abord ce compte.");
  // None of the three refused calls may have created the destination.
  EXPECT_FALSE(fs::exists(lib.destination));

  // With the session's own account unlocked, the folder check is reached at last and refuses
  // `/etc`.
  ASSERT_TRUE(unlock_session_gate(*lib.app.app, "u_1"));
  EXPECT_EQ(test::err_text(lib.app.call("organize_local_library", args)),
            "Ce dossier système ou sensible ne peut pas être importé.");
}

TEST(OrganizeCommand, RefusesBadArgumentsBeforeRunning) {
  Library lib;
  auto answer = [&](Json args) { return test::err_text(lib.app.call("organize_local_library", args)); };
  // Acceptable apart from the one key each copy changes, so the error can only come from that key.
  const Json base = {{"root", lib.root.string()}, {"destination", lib.destination.string()}, {"mode", "copy"},
                     {"tracks", Json::array()}};
  Json bad_rename = base;
  bad_rename["renameMode"] = "Keep";
  EXPECT_EQ(answer(bad_rename), "invalid args `renameMode` for command `organize_local_library`: unknown variant "
                                "`Keep`, expected one of `keep`, `title`, `artistTitle`");
  Json bad_mode = base;
  bad_mode["mode"] = "link";
  EXPECT_EQ(answer(bad_mode),
            "invalid args `mode` for command `organize_local_library`: unknown variant `link`, expected `copy` or `move`");
  Json bad_tracks = base;
  bad_tracks["tracks"] = "all";
  EXPECT_EQ(answer(bad_tracks), "invalid args `tracks` for command `organize_local_library`: invalid type: string "
                                "\"all\", expected a sequence");
  // Decoding has to be finished before the destination is created; otherwise a mistyped argument
  // would leave an empty folder behind.
  EXPECT_FALSE(fs::exists(lib.destination));
}

struct DestinationCase {
  const char* why;
  std::string destination;  // "@" stands for the test's folder
  const char* error;
};

class OrganizeDestination : public ::testing::TestWithParam<DestinationCase> {};

// Each text is sent with a track that could be copied, so the refusal is due to the destination
// and not to an empty run.
TEST_P(OrganizeDestination, IsRefusedBeforeAnythingIsCreated) {
  Library lib;
  std::string destination = GetParam().destination;
  // The test's folder is known only at run time, so the table marks it. "@/no/such/sorted" becomes
  // that folder followed by "/no/such/sorted".
  if (destination.starts_with("@")) destination = lib.dir.path().string() + destination.substr(1);
  const Reply reply = lib.organize(Json::array({track(lib.add(lib.root, "a.mp3"), "Pop")}), "copy", nullptr, destination);
  EXPECT_EQ(test::err_text(reply), GetParam().error);
  // Lists the test's whole folder, not just the destination, so a file written anywhere in it
  // would show.
  EXPECT_EQ(files_under(lib.dir.path()), std::vector<std::string>{"music/a.mp3"});
}

// One missing folder may be created, but its parent must exist, hence the refusal of
// `@/no/such/sorted`. A bare `sorted` names no parent at all. The `.ssh` row also fixes an order:
// that folder does not exist here, yet the text is the one for sensitive folders, so the name is
// judged before the parent is looked for.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrganizeDestination,
    ::testing::Values(DestinationCase{"sensitive", "/etc/tunegrove-sorted",
                                      "Ce dossier système ou sensible ne peut pas être utilisé."},
                      DestinationCase{"key_folder", "@/.ssh/sorted",
                                      "Ce dossier système ou sensible ne peut pas être utilisé."},
                      DestinationCase{"empty", "", "Chemin de destination invalide."},
                      DestinationCase{"no_parent", "sorted", "Chemin de destination invalide."},
                      DestinationCase{"parent_missing", "@/no/such/sorted", "Ce chemin n'est pas un dossier."},
                      DestinationCase{"a_file", "@/music/a.mp3", "Ce chemin n'est pas un dossier."}),
    [](const auto& info) { return std::string(info.param.why); });

// With no tracks the folder is still made and the answer still carries all five keys.
TEST(OrganizeCommand, CreatesAMissingDestinationEvenForNoTracks) {
  Library lib;
  // The slash at the end is accepted, and the answer gives the folder without it.
  const Json outcome = test::ok_value(lib.organize(Json::array(), "move", nullptr, lib.destination.string() + "/"));
  EXPECT_EQ(outcome.dump(), Json({{"copied", 0}, {"moved", 0}, {"skipped", 0}, {"errors", Json::array()},
                                  {"destination", fs::canonical(lib.destination).string()}})
                                .dump());
  EXPECT_TRUE(fs::is_directory(lib.destination));
  // The answer keeps its keys in the declared order.
  const Reply reply = lib.organize(Json::array());
  // Reads the raw reply, since a parsed object need not keep the order of its keys. This second
  // call also shows that an existing destination is accepted.
  EXPECT_TRUE(reply.json.starts_with(R"({"copied":0,"moved":0,"skipped":0,"errors":[],"destination":)")) << reply.json;
}

TEST(OrganizeCommand, AFileAlreadyInPlaceIsSkippedNotNumbered) {
  Library lib;
  // The destination lies inside the root, so a scanned file can already be where the run would put
  // it.
  lib.destination = lib.root / "sorted";
  const fs::path song = lib.add(lib.root, "sorted/Pop/Song.mp3");
  // Both modes use the same library, because neither run should change anything. Treating the file
  // as a taken name would leave a `Song (2).mp3`.
  for (const char* mode : {"copy", "move"}) {
    const Json outcome = test::ok_value(lib.organize(Json::array({track(song, "Pop", "Song")}), mode, "title"));
    EXPECT_EQ(outcome["skipped"], 1) << mode;
    EXPECT_EQ(outcome["copied"], 0);
    EXPECT_EQ(outcome["moved"], 0);
    EXPECT_EQ(files_under(lib.destination), std::vector<std::string>{"Pop/Song.mp3"});
  }
}

// The same file under another name: the source reached through a link to the root, the target
// its canonical name.
TEST(OrganizeCommand, AFileAlreadyInPlaceUnderAnotherNameIsSkipped) {
  Library lib;
  lib.destination = lib.root / "sorted";
  lib.add(lib.root, "sorted/Pop/Song.mp3");
  // The source path goes through `music-alias` and the target through `music`. As texts they
  // differ, so the command has to recognise the file itself; comparing paths would make it number
  // a second copy.
  const fs::path alias = lib.dir / "music-alias";
  fs::create_directory_symlink(lib.root, alias);
  for (const char* mode : {"copy", "move"}) {
    const Json outcome =
        test::ok_value(lib.organize(Json::array({track(alias / "sorted/Pop/Song.mp3", "Pop", "Song")}), mode, "title"));
    EXPECT_EQ(outcome["skipped"], 1) << mode;
    EXPECT_EQ(outcome["errors"], Json::array()) << mode;
    EXPECT_EQ(files_under(lib.destination), std::vector<std::string>{"Pop/Song.mp3"});
  }
}

// A link is judged by where it leads: out of the root it is refused, inside the root its target
// is what gets copied.
TEST(OrganizeCommand, LinksInTheRootAreJudgedByTheirTargets) {
  Library lib;
  lib.add(lib.root, "real.mp3");
  lib.add(lib.outside, "far.mp3");
  // This folder is outside the root and a key folder at once, so the answer shows which of the two
  // reasons is given.
  test::write_file(lib.dir / "home" / ".gnupg" / "hidden.mp3", mp3_bytes("hidden.mp3"));
  fs::create_symlink(lib.root / "real.mp3", lib.root / "alias.mp3");
  fs::create_symlink(lib.outside / "far.mp3", lib.root / "out.mp3");
  fs::create_directory_symlink(lib.dir / "home" / ".gnupg", lib.root / "keys");
  fs::create_directory_symlink(lib.outside, lib.root / "elsewhere");
  // A key folder inside the root itself is refused by name and by where a link to it leads.
  test::write_file(lib.root / "private" / ".ssh" / "key.mp3", mp3_bytes("key.mp3"));
  // The link's own path looks harmless; the track can be refused only by resolving it.
  fs::create_symlink(lib.root / "private" / ".ssh" / "key.mp3", lib.root / "innocent.mp3");

  // The error lines below follow this order, with the first track the only one accepted.
  const Json tracks = Json::array({track(lib.root / "alias.mp3", "Pop"), track(lib.root / "out.mp3", "Pop"),
                                   track(lib.root / "keys" / "hidden.mp3", "Pop"),
                                   track(lib.root / "elsewhere" / "far.mp3", "Pop"),
                                   track(lib.root / "innocent.mp3", "Pop"),
                                   track(lib.root / "private" / ".ssh" / "key.mp3", "Pop")});
  const Json outcome = test::ok_value(lib.organize(tracks, "copy", "keep"));
  EXPECT_EQ(outcome["copied"], 1);
  // Each line names the path that was sent, not the link's target: `innocent.mp3`, not `key.mp3`.
  // For `hidden.mp3` the reason is that it lies outside the root, so that check comes before the
  // one for sensitive folders.
  EXPECT_EQ(outcome["errors"], Json({"Fichier hors dossier source : out.mp3", "Fichier hors dossier source : hidden.mp3",
                                     "Fichier hors dossier source : far.mp3", "innocent.mp3 : refusé (chemin sensible)",
                                     "key.mp3 : refusé (chemin sensible)"}));
  // The copy takes the link's name and the target's bytes, and is a regular copy of `real.mp3`.
  EXPECT_EQ(files_under(lib.destination), std::vector<std::string>{"Pop/alias.mp3"});
  EXPECT_EQ(test::read_file(lib.destination / "Pop" / "alias.mp3"), mp3_bytes("real.mp3"));
}

// ---------------------------------------------------------------- links on the target's way

/// The regular files (links not followed) under `folder` that hold `bytes`, relative to `base`.
std::vector<std::string> files_holding(const fs::path& base, const fs::path& folder, const std::string& bytes) {
  // Searches by content, so the song is found under whatever name it landed. The symlink test is
  // needed because is_regular_file follows links, and a link to the song would otherwise count as
  // another copy.
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && !entry.is_symlink() && test::read_file(entry.path()) == bytes)
      found.push_back(entry.path().lexically_relative(base).string());
  std::sort(found.begin(), found.end());
  return found;
}

struct LinkCase {
  const char* why;
  const char* folder;                  // the track's genre folder label
  // Runs after the source and the destination exist, and may create the link's target too.
  std::function<void(Library&)> link;  // puts a link on the way to the target
  std::vector<std::string> errors;
  // Empty when the track must be refused.
  std::optional<std::string> placed;   // where the song lands under the destination
};

class OrganizeThroughLink : public ::testing::TestWithParam<LinkCase> {};

TEST_P(OrganizeThroughLink, WritesNothingWhereTheLinkLeads) {
  const LinkCase& c = GetParam();
  // A move uses up its source, so each mode gets its own library.
  for (const char* mode : {"copy", "move"}) {
    Library lib;
    const fs::path song = lib.add(lib.root, "a.mp3");
    fs::create_directories(lib.destination);
    c.link(lib);
    // Lists folders as well as files, so even an empty genre folder made behind a link is noticed.
    // It covers the two places that links in the table lead to and that must stay unchanged: the
    // outside folder and the program's data.
    auto entries_outside = [&] {
      std::vector<std::string> names;
      for (const fs::path& folder : {lib.outside, lib.app.app->data_dir})
        for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(entry.path().string());
      std::sort(names.begin(), names.end());
      return names;
    };
    // Taken after the link is set up, because that step may itself write a file such as
    // `victim.mp3` outside.
    const std::vector<std::string> before = entries_outside();
    const Json outcome = test::ok_value(lib.organize(Json::array({track(song, c.folder)}), mode, "keep"));
    EXPECT_EQ(entries_outside(), before) << mode << ": something was made where a link leads";
    EXPECT_EQ(outcome["errors"], Json(c.errors)) << mode;
    const bool moving = std::string(mode) == "move";
    EXPECT_EQ(outcome[moving ? "moved" : "copied"], c.placed ? 1 : 0) << mode;

    std::vector<std::string> expected;
    // The source remains after a copy and after a refusal. A move that succeeds leaves the song in
    // one place, the destination.
    if (!moving || !c.placed) expected.push_back("music/a.mp3");
    if (c.placed) expected.push_back("sorted/" + *c.placed);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_holding(lib.dir.path(), lib.dir.path(), mp3_bytes("a.mp3")), expected) << mode;
    // The earlier comparison looks at names, so it would miss the song written over an existing
    // file. This one looks at contents.
    EXPECT_EQ(files_holding(lib.app.app->data_dir, lib.app.app->data_dir, mp3_bytes("a.mp3")),
              std::vector<std::string>{})
        << mode;
  }
}

/// A link at `at` (under the destination) to `to`.
std::function<void(Library&)> link_to(std::string at, std::function<fs::path(Library&)> to) {
  // Captures copies, because the function runs long after `link_to` has returned. `to` is called
  // only then, since the library it needs does not exist while the table is built.
  return [at, to](Library& lib) {
    // The folders above the link must exist first. The target need not, which is how the dangling
    // rows are made.
    fs::create_directories((lib.destination / at).parent_path());
    fs::create_symlink(to(lib), lib.destination / at);
  };
}

// Two rules meet here. A link among the folders refuses the track, wherever it leads, even to
// another folder of the destination. A link at the file name merely counts as a taken name: the
// song goes to `Pop/a (2).mp3` and what the link leads to is left alone. That holds for a dangling
// link and for one that leads back to the source.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrganizeThroughLink,
    ::testing::Values(
        LinkCase{"genre_folder_to_a_folder_outside", "Rock", link_to("Rock", [](Library& l) { return l.outside; }),
                 {"Destination sensible refusée : Rock"}, std::nullopt},
        LinkCase{"below_a_genre_folder_that_is_a_link", "Rock/Deep",
                 link_to("Rock", [](Library& l) { return l.outside; }), {"Destination sensible refusée : Rock/Deep"},
                 std::nullopt},
        LinkCase{"sub_genre_folder_to_a_folder_outside", "Rock/Hard rock",
                 link_to("Rock/Hard rock", [](Library& l) { return l.outside; }),
                 {"Destination sensible refusée : Rock/Hard rock"}, std::nullopt},
        LinkCase{"genre_folder_to_a_key_folder", "Rock",
                 link_to("Rock",
                         [](Library& l) {
                           // The folder must exist, so that the refusal does not come from a
                           // dangling link.
                           fs::create_directories(l.dir / "home" / ".ssh");
                           return l.dir / "home" / ".ssh";
                         }),
                 {"Destination sensible refusée : Rock"}, std::nullopt},
        LinkCase{"genre_folder_to_the_programs_data", "Rock",
                 link_to("Rock", [](Library& l) { return l.app.app->data_dir; }),
                 {"Destination sensible refusée : Rock"}, std::nullopt},
        LinkCase{"genre_folder_to_a_folder_of_the_destination", "Rock",
                 link_to("Rock",
                         [](Library& l) {
                           // The target is inside the destination, yet the track is refused like
                           // the others.
                           fs::create_directories(l.destination / "Old rock");
                           return l.destination / "Old rock";
                         }),
                 {"Destination sensible refusée : Rock"}, std::nullopt},
        LinkCase{"dangling_genre_folder", "Rock", link_to("Rock", [](Library& l) { return l.dir / "nowhere"; }),
                 {"Destination sensible refusée : Rock"}, std::nullopt},
        LinkCase{"file_name_to_a_file_outside", "Pop",
                 link_to("Pop/a.mp3",
                         [](Library& l) {
                           // Gives the link a real file behind it; writing through the link would
                           // replace this content.
                           test::write_file(l.outside / "victim.mp3", "untouched");
                           return l.outside / "victim.mp3";
                         }),
                 {}, "Pop/a (2).mp3"},
        LinkCase{"file_name_dangling", "Pop", link_to("Pop/a.mp3", [](Library& l) { return l.outside / "new.mp3"; }),
                 {}, "Pop/a (2).mp3"},
        LinkCase{"file_name_to_the_source_is_not_the_file", "Pop",
                 link_to("Pop/a.mp3", [](Library& l) { return l.root / "a.mp3"; }), {}, "Pop/a (2).mp3"}),
    [](const auto& info) { return std::string(info.param.why); });

// The destination itself may be given through a link: it is the folder the person chose, judged
// by where it leads, as the guard judges every folder it is given.
TEST(OrganizeThroughLink, ADestinationGivenThroughALinkIsTheFolderItLeadsTo) {
  Library lib;
  const fs::path song = lib.add(lib.root, "a.mp3");
  fs::create_directories(lib.outside / "sorted");
  // Here the link is the destination itself, not something below it, and the run is accepted.
  fs::create_directory_symlink(lib.outside / "sorted", lib.destination);
  const Json outcome = test::ok_value(lib.organize(Json::array({track(song, "Pop")}), "copy", "keep"));
  EXPECT_EQ(outcome["errors"], Json::array());
  // The answer names the folder the link leads to, not the link.
  EXPECT_EQ(outcome["destination"], fs::canonical(lib.outside / "sorted").string());
  EXPECT_EQ(test::read_file(lib.outside / "sorted" / "Pop" / "a.mp3"), mp3_bytes("a.mp3"));
}

// ---------------------------------------------------------------- a full disk

/// A small tmpfs mounted over `at` while it lives; nothing when this process may not mount.
class SmallDisk {
 public:
  // The mount point must exist before the mount. Without the needed privilege the mount fails and
  // `mounted_` stays false, leaving an ordinary folder.
  SmallDisk(const fs::path& at, const char* options) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
  }
  // MNT_DETACH takes the mount out of the tree at once, even if something in it is still open.
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  // A copy would unmount the same place a second time.
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

struct FullDiskCase {
  const char* why;
  const char* options;  // of the destination's tmpfs
  // The destination is a separate file system, so a move cannot be a plain rename: the bytes have
  // to be copied before the source is removed.
  const char* mode;
  std::vector<std::string> errors;
  std::vector<std::string> placed;  // under "Pop"
};

class OrganizeOnAFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(OrganizeOnAFullDisk, SaysTheDiskIsFull) {
  const FullDiskCase& c = GetParam();
  Library lib;
  // Declared after `lib`, so it is unmounted first, while the library's folders still exist.
  const SmallDisk disk(lib.destination, c.options);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (mounting needs CAP_SYS_ADMIN)";
  Json tracks = Json::array();
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
    // 400 KiB each: two fit on the 1 MiB disk, not the third.
    test::write_file(lib.root / name, std::string("\xFF\xFB\x90\x64", 4) + std::string(400 * 1024, '\0') + name);
    tracks.push_back(track(lib.root / name, "Pop"));
  }
  const Json outcome = test::ok_value(lib.organize(tracks, c.mode, "keep"));
  EXPECT_EQ(outcome["errors"], Json(c.errors));
  EXPECT_EQ(outcome[std::string(c.mode) == "move" ? "moved" : "copied"], c.placed.size());
  // When the genre folder could not be made there is nothing to list, and the iterator would throw
  // on the missing folder.
  if (!c.placed.empty()) {
    EXPECT_EQ(files_under(lib.destination / "Pop"), c.placed) << "a partial copy was left";
  }
  // A move may remove its source only once the copy is complete.
  EXPECT_TRUE(fs::exists(lib.root / "c.mp3")) << "the file that did not fit must stay at its source";
}

// The French sentence is followed by the system's own text for ENOSPC.
const std::string disk_full = "le disque de destination est plein (No space left on device)";

// With `nr_inodes=1` the root of the tmpfs uses the single inode, so creating `Pop` fails although
// space is free. The run goes on to the next track after each failure, hence three identical
// lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrganizeOnAFullDisk,
    ::testing::Values(
        FullDiskCase{"copy_that_does_not_fit", "size=1m", "copy", {"c.mp3 : " + disk_full}, {"a.mp3", "b.mp3"}},
        FullDiskCase{"move_that_does_not_fit", "size=1m", "move", {"c.mp3 : " + disk_full}, {"a.mp3", "b.mp3"}},
        FullDiskCase{"folder_that_cannot_be_made", "size=1m,nr_inodes=1", "copy",
                     {"Impossible de créer « Pop » : " + disk_full, "Impossible de créer « Pop » : " + disk_full,
                      "Impossible de créer « Pop » : " + disk_full},
                     {}}),
    [](const auto& info) { return std::string(info.param.why); });

TEST(OrganizeCommand, StopsAfterEightyProblemLines) {
  Library lib;
  // Eighty problems reach the limit exactly, a hundred go past it. Both end with the same 81
  // lines, because one more track follows in either case.
  for (int count : {80, 100}) {
    Json tracks = Json::array();
    for (int i = 0; i < count; ++i) tracks.push_back(track(lib.outside / ("gone" + std::to_string(i) + ".mp3"), "Pop"));
    // A track that would succeed, placed after the limit to show that the run has really stopped.
    tracks.push_back(track(lib.add(lib.root, "last.mp3"), "Pop"));
    const Json outcome = test::ok_value(lib.organize(tracks, "copy", "keep"));
    const auto& errors = outcome["errors"];
    // An ASSERT, since the lines below read entries 79 and 80.
    ASSERT_EQ(errors.size(), 81u) << count;
    // Counting starts at 0, so `gone79.mp3` is the eightieth problem.
    EXPECT_EQ(errors[79], "Fichier introuvable (déjà déplacé ?) : gone79.mp3");
    EXPECT_EQ(errors[80], "Trop d'erreurs, organisation interrompue.");
    EXPECT_EQ(outcome["copied"], 0) << "the tracks after the limit are left alone";
  }
  // Exactly eighty problems and nothing after them: no closing line.
  Json tracks = Json::array();
  for (int i = 0; i < 80; ++i) tracks.push_back(track(lib.outside / ("gone" + std::to_string(i) + ".mp3"), "Pop"));
  // The closing line is added when a track remains after the eightieth problem, not when that
  // problem is recorded.
  EXPECT_EQ(test::ok_value(lib.organize(tracks))["errors"].size(), 80u);
}

}  // namespace
}  // namespace tg
