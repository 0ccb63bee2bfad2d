// Tracks and genre groups: optional fields, number kinds, array lengths and nested lists.

#include <gtest/gtest.h>

#include <cmath>

#include "db/records/track.hpp"
#include "support/record_cases.hpp"

namespace tg {
namespace {

// Checks track and genre-group records from the sparsest valid input to the fullest. bare_track
// has just the four required keys, full_track fills all twelve fields, and both are reused for
// nesting inside groups. In between, tables of refusals fix which number kinds, array lengths and
// list values are turned away, and with which text. Reading and writing are not symmetrical:
// absent optionals are written as null, and whole numbers read into float fields are written with
// a decimal point.
constexpr const char* bare_track = R"({"path":"/m/a.mp3","fileName":"a.mp3","genre":"Rock","folder":"Rock\\Indie"})";

// Sets every optional, so a round trip loses nothing unnoticed. The accents and the backslash in
// the folder also take the text through UTF-8 and JSON escaping.
DbTrack full_track() {
  return DbTrack{"/m/b.flac", "b.flac", "Titre", "Artiste", "Album", "1999", "Électro", "Électro\\House",
                 215.5,       128.0,    "8A",    320};
}

TEST(DbTrackRead, BareTrackHasEveryOptionalAbsentAndWritesAllTwelveKeys) {
  const DbTrack track = test::read_ok<DbTrack>(bare_track);
  // The doubled backslash is one character in both notations, so the folder read is Rock\Indie,
  // and the writer doubles it again.
  EXPECT_EQ(track, (DbTrack{"/m/a.mp3", "a.mp3", {}, {}, {}, {}, "Rock", "Rock\\Indie", {}, {}, {}, {}}));
  EXPECT_EQ(to_json_text(track),
            R"({"path":"/m/a.mp3","fileName":"a.mp3","title":null,"artist":null,"album":null,"year":null,)"
            R"("genre":"Rock","folder":"Rock\\Indie","durationSecs":null,"bpm":null,"musicalKey":null,"bitrateKbps":null})");
  // An explicit null title gives the same record as no title at all.
  EXPECT_EQ(test::read_ok<DbTrack>(R"({"path":"/m/a.mp3","fileName":"a.mp3","title":null,"genre":"Rock","folder":"Rock\\Indie"})"),
            track);
}

TEST(DbTrackRead, NumberKinds) {
  // Splices the given members in after the four required ones; the text passed must not end with a
  // comma, since the brace follows directly.
  auto with = [](const char* extra) {
    return std::string(R"({"path":"p","fileName":"f","genre":"g","folder":"d",)") + extra + "}";
  };
  // An integer is accepted where a float is expected, so 215 reads as 215.0, and a negative
  // bitrate is not range-checked.
  const DbTrack whole = test::read_ok<DbTrack>(with(R"("durationSecs":215,"bitrateKbps":-1)"));
  EXPECT_EQ(whole.duration_secs, 215.0);
  EXPECT_EQ(whole.bitrate_kbps, -1);
  // The float field keeps its decimal point when written, so 215 goes in and 215.0 comes out.
  EXPECT_NE(to_json_text(whole).find(R"("durationSecs":215.0,)"), std::string::npos) << to_json_text(whole);
  EXPECT_EQ(test::read_ok<DbTrack>(with(R"("bitrateKbps":320)")).bitrate_kbps, 320);

  // The opposite direction is refused: a float never fits an integer field, even when it is whole.
  // The text quotes the parsed value, so 3.2e2 is reported as 320.0. The number
  // 9223372036854775808 is one above the largest i64; it is still an integer, hence "invalid
  // value" and not "invalid type". The snake_case key is skipped as unknown, which leaves fileName
  // missing.
  const test::Refusal refused[] = {
      {"bpm_as_text", R"({"path":"p","fileName":"f","genre":"g","folder":"d","bpm":"128"})",
       "invalid type: string \"128\", expected f64"},
      {"bitrate_whole_float", R"({"path":"p","fileName":"f","genre":"g","folder":"d","bitrateKbps":320.0})",
       "invalid type: floating point `320.0`, expected i64"},
      {"bitrate_fraction", R"({"path":"p","fileName":"f","genre":"g","folder":"d","bitrateKbps":320.5})",
       "invalid type: floating point `320.5`, expected i64"},
      {"bitrate_exponent", R"({"path":"p","fileName":"f","genre":"g","folder":"d","bitrateKbps":3.2e2})",
       "invalid type: floating point `320.0`, expected i64"},
      {"bitrate_above_i64", R"({"path":"p","fileName":"f","genre":"g","folder":"d","bitrateKbps":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"snake_case_key_is_not_the_field", R"({"path":"p","file_name":"f","genre":"g","folder":"d"})",
       "missing field `fileName`"},
      {"first_missing_in_field_order", R"({"fileName":"f","folder":"d"})", "missing field `path`"},
      {"year_as_number", R"({"path":"p","fileName":"f","genre":"g","folder":"d","year":1999})",
       "invalid type: integer `1999`, expected a string"},
      {"eleven_elements", R"(["p","f",null,null,null,null,"g","d",null,null,null])",
       "invalid length 11, expected struct DbTrack with 12 elements"},
      {"thirteen_elements", R"(["p","f",null,null,null,null,"g","d",null,null,null,null,null])",
       "invalid length 13, expected fewer elements in array"},
      {"string", R"("p")", "invalid type: string \"p\", expected struct DbTrack"},
  };
  test::expect_refusals<DbTrack>(refused);
}

// JSON has no notation for NaN or infinity. Both become null, so such a track would read back with
// these fields absent.
TEST(DbTrackWrite, NonFiniteFloatsAreNull) {
  DbTrack track = full_track();
  track.duration_secs = NAN;
  track.bpm = INFINITY;
  const std::string text = to_json_text(track);
  EXPECT_NE(text.find(R"("durationSecs":null,"bpm":null,"musicalKey":"8A","bitrateKbps":320})"), std::string::npos) << text;
}

TEST(DbGenreGroupRead, TracksListRules) {
  // A group without tracks is valid as long as the list itself is there.
  const DbGenreGroup empty = test::read_ok<DbGenreGroup>(R"({"genre":"Rock","folder":"Rock","tracks":[]})");
  EXPECT_TRUE(empty.tracks.empty());
  EXPECT_EQ(to_json_text(empty), R"({"genre":"Rock","folder":"Rock","tracks":[]})");
  // The list can be empty but not missing, null or an object. A faulty track inside it fails the
  // whole group with the track's own message, which does not say which track it was.
  const test::Refusal refused[] = {
      {"without_tracks", R"({"genre":"Rock","folder":"Rock"})", "missing field `tracks`"},
      {"tracks_as_object", R"({"genre":"Rock","folder":"Rock","tracks":{}})", "invalid type: map, expected a sequence"},
      {"tracks_null", R"({"genre":"Rock","folder":"Rock","tracks":null})", "invalid type: null, expected a sequence"},
      {"bad_track_inside", R"({"genre":"Rock","folder":"Rock","tracks":[{"path":"p","genre":"g","folder":"d"}]})",
       "missing field `fileName`"},
      {"two_elements", R"(["Rock","Rock"])", "invalid length 2, expected struct DbGenreGroup with 3 elements"},
      {"four_elements", R"(["Rock","Rock",[],1])", "invalid length 4, expected fewer elements in array"},
      {"number", "3", "invalid type: integer `3`, expected struct DbGenreGroup"},
  };
  test::expect_refusals<DbGenreGroup>(refused);
  // The first group is good and the second is the number 7, so one bad element is enough to fail
  // the list.
  EXPECT_EQ(read_json<std::vector<DbGenreGroup>>(Json::parse(R"([{"genre":"a","folder":"a","tracks":[]},7])")).error(),
            "invalid type: integer `7`, expected struct DbGenreGroup");
}

TEST(TrackRecords, RoundTripInBothForms) {
  test::expect_round_trip(full_track());
  test::expect_round_trip(test::read_ok<DbTrack>(bare_track));
  test::expect_round_trip(DbGenreGroup{"Électro", "Électro\\House", {full_track(), test::read_ok<DbTrack>(bare_track)}});
  // A group whose tracks are themselves in array form reads the same.
  const DbGenreGroup group{"g", "d", {full_track()}};
  Json nested = test::array_form(group);
  // Index 2 is the group's track list. Replacing its element puts the inner track in positional
  // form too, so the reader must accept arrays at both levels.
  nested[2][0] = test::array_form(full_track());
  EXPECT_EQ(*read_json<DbGenreGroup>(nested), group);
  std::string out;
  // Appending to an empty string must give the same text as the function that returns one.
  append_json(out, group);
  EXPECT_EQ(out, to_json_text(group));
}

}  // namespace
}  // namespace tg
