// The arguments of `organize_local_library` as the page sends them, and its answer's JSON form.

#include <gtest/gtest.h>

#include "local/organize_records.hpp"

namespace tg {
namespace {

// Turns a decode into one string so that a table row can compare a success and a failure in the
// same way. A success becomes an array holding one four-value array per track, in list order; a
// failure becomes "error: " followed by the decoder's own text.
std::string tracks_answer(const char* args) {
  auto decoded = decode_organize_tracks_arg(Json::parse(args));
  if (!decoded) return "error: " + decoded.error();
  JsonWriter w;
  w.begin_array();
  for (const auto& t : *decoded) {
    w.begin_array();
    // The four values are written by position, without keys, and an absent title or artist is
    // written as null. So `["/a","F"]` comes back as `["/a","F",null,null]`.
    write_json(w, t.path);
    write_json(w, t.folder);
    write_json(w, t.title);
    write_json(w, t.artist);
    w.end_array();
  }
  w.end_array();
  return w.take();
}

// `why` becomes the end of the test's name, so it must be unique in the table and made of letters,
// digits and underscores.
struct ArgCase {
  const char* why;
  const char* args;
  const char* answer;  // the decoded value, or "error: " and the text
};

class OrganizeTracksArg : public ::testing::TestWithParam<ArgCase> {};

TEST_P(OrganizeTracksArg, ReadsAsThePageSendsIt) { EXPECT_EQ(tracks_answer(GetParam().args), GetParam().answer); }



// A track may come as an object or as an array in field order. Path and folder are required, while
// title and artist may be null or left out. Arrays of two and four values are accepted, one and
// five are refused. One bad element fails the whole list: `[["/a","F"],"x"]` gives the error for
// "x" and nothing of the first track.
INSTANTIATE_TEST_SUITE_P(
    Cases, OrganizeTracksArg,
    ::testing::Values(
        ArgCase{"object_full", R"({"tracks":[{"path":"/a.mp3","folder":"Rock","title":"T","artist":"A"}]})",
                R"([["/a.mp3","Rock","T","A"]])"},
        ArgCase{"optional_missing_or_null", R"({"tracks":[{"path":"/a.mp3","folder":"Rock","title":null}]})",
                R"([["/a.mp3","Rock",null,null]])"},
        ArgCase{"other_keys_ignored", R"({"tracks":[{"path":"/a","folder":"F","genre":5,"Title":"x"}]})",
                R"([["/a","F",null,null]])"},
        ArgCase{"array_of_two", R"({"tracks":[["/a","F"]]})", R"([["/a","F",null,null]])"},
        ArgCase{"array_of_four", R"({"tracks":[["/a","F",null,"A"]]})", R"([["/a","F",null,"A"]])"},
        ArgCase{"empty_list", R"({"tracks":[]})", "[]"},
        ArgCase{"missing_key", R"({})",
                "error: invalid args `tracks` for command `organize_local_library`: command organize_local_library "
                "missing required key tracks"},
        ArgCase{"not_a_list", R"({"tracks":{}})",
                "error: invalid args `tracks` for command `organize_local_library`: invalid type: map, expected a "
                "sequence"},
        ArgCase{"path_missing", R"({"tracks":[{"folder":"F"}]})",
                "error: invalid args `tracks` for command `organize_local_library`: missing field `path`"},
        ArgCase{"folder_null", R"({"tracks":[{"path":"/a","folder":null}]})",
                "error: invalid args `tracks` for command `organize_local_library`: invalid type: null, expected a "
                "string"},
        ArgCase{"title_number", R"({"tracks":[{"path":"/a","folder":"F","title":3}]})",
                "error: invalid args `tracks` for command `organize_local_library`: invalid type: integer `3`, "
                "expected a string"},
        ArgCase{"first_bad_element_fails_all", R"({"tracks":[["/a","F"],"x"]})",
                "error: invalid args `tracks` for command `organize_local_library`: invalid type: string \"x\", "
                "expected struct OrganizeTrack"},
        ArgCase{"array_of_one", R"({"tracks":[["/a"]]})",
                "error: invalid args `tracks` for command `organize_local_library`: invalid length 1, expected "
                "struct OrganizeTrack with 4 elements"},
        ArgCase{"array_of_five", R"({"tracks":[["/a","F",null,null,"x"]]})",
                "error: invalid args `tracks` for command `organize_local_library`: invalid length 5, expected "
                "fewer elements in array"}),
    [](const auto& info) { return std::string(info.param.why); });

// A template because the two decoders hold different types. The value is written back as JSON
// text, so a mode appears with its quotes and an absent rename mode as a bare null.
template <class T>
std::string mode_answer(Result<T> decoded) {
  if (!decoded) return "error: " + decoded.error();
  return to_json_text(*decoded);
}

// Variant names are compared with their case. The two keys differ when nothing is sent: `mode` is
// required, `renameMode` is optional.
TEST(OrganizeModeArgs, MatchExactly) {
  auto mode = [](const char* args) { return mode_answer(decode_organize_mode_arg(Json::parse(args))); };
  auto rename = [](const char* args) { return mode_answer(decode_rename_mode_arg(Json::parse(args))); };
  const std::string mode_error = "error: invalid args `mode` for command `organize_local_library`: ";
  const std::string rename_error = "error: invalid args `renameMode` for command `organize_local_library`: ";

  EXPECT_EQ(mode(R"({"mode":"copy"})"), R"("copy")");
  EXPECT_EQ(mode(R"({"mode":"move"})"), R"("move")");
  EXPECT_EQ(mode(R"({"mode":"Copy"})"), mode_error + "unknown variant `Copy`, expected `copy` or `move`");
  // A null `mode` is a type error, whereas a missing key has its own text, so the decoder has to
  // tell the two apart.
  EXPECT_EQ(mode(R"({"mode":null})"), mode_error + "invalid type: null, expected a string");
  EXPECT_EQ(mode(R"({})"), mode_error + "command organize_local_library missing required key mode");

  // Here a missing key and an explicit null both decode to no rename mode.
  EXPECT_EQ(rename(R"({})"), "null");
  EXPECT_EQ(rename(R"({"renameMode":null})"), "null");
  EXPECT_EQ(rename(R"({"renameMode":"keep"})"), R"("keep")");
  EXPECT_EQ(rename(R"({"renameMode":"title"})"), R"("title")");
  EXPECT_EQ(rename(R"({"renameMode":"artistTitle"})"), R"("artistTitle")");
  EXPECT_EQ(rename(R"({"renameMode":"Keep"})"),
            rename_error + "unknown variant `Keep`, expected one of `keep`, `title`, `artistTitle`");
  // An object is refused for its type, even though its key is a valid variant name.
  EXPECT_EQ(rename(R"({"renameMode":{"title":null}})"), rename_error + "invalid type: map, expected a string");
}

// Compares the text rather than parsed JSON, because the order of the keys is part of what is
// checked. It also fixes that "é" is written as itself and not as an escape.
TEST(OrganizeOutcomeJson, KeepsItsKeyOrder) {
  // The three counts differ, so two counters written under each other's key would show.
  const OrganizeOutcome outcome{2, 1, 3, {"a : refusé (taille hors limites)"}, "/music/out"};
  EXPECT_EQ(to_json_text(outcome),
            R"j({"copied":2,"moved":1,"skipped":3,"errors":["a : refusé (taille hors limites)"],"destination":"/music/out"})j");
}

}  // namespace
}  // namespace tg
