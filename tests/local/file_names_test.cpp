// File-name and tag-text rules: junk, track numbers, video markers, tempo, artist and title.

#include <gtest/gtest.h>

#include "local/file_names.hpp"

namespace tg {
namespace {

// `in` is the raw text and `out` the exact result; a rule that does not apply must give back `in`
// unchanged.
struct TextCase {
  std::string in, out;
};

// Only the start is cleaned: "- Song -" keeps its tail. Dashes, dots, slashes, underscores, spaces
// and no-break spaces go in any mix, a colon stays, and text that is nothing but junk ("__--") is
// returned whole rather than emptied.
TEST(FileNames, StripLeadingJunk) {
  const TextCase cases[] = {
      {"._Song", "Song"},   {"./Song", "Song"},     {" -- Song", "Song"},      {"__--", "__--"},
      {"- Song -", "Song -"}, {"", ""},             {"._./Song", "Song"},      {"./._Song", "Song"},
      {"\u2014\u00A0Song", "Song"}, {"Song", "Song"}, {":Song", ":Song"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_leading_junk(c.in), c.out) << c.in;
}

// A number goes only when a separator or closing bracket and some text follow: "123", "07 -" and
// "2nd Song" stay. Four digits are too many, an unclosed "(12" is kept, yet mismatched brackets as
// in "{12)" pass. A plain space separates, a no-break space does not. The rule cannot tell a real
// title, so "99 Luftballons" loses its number.
TEST(FileNames, StripTrackNumber) {
  const TextCase cases[] = {
      {"01 - Intro", "Intro"},  {"1. Song", "Song"},     {"07: Song", "Song"},       {"(01) Song", "Song"},
      {"[7]Song", "Song"},      {"{12)- Song", "Song"},  {"2nd Song", "2nd Song"},   {"1234 Song", "1234 Song"},
      {"123", "123"},           {"07 -", "07 -"},        {"(12 Song", "(12 Song"},   {"99 Luftballons", "Luftballons"},
      {"(", "("},               {"  ", ""},              {"03\u2013Song", "Song"},   {"05\u00A0Song", "05\u00A0Song"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_track_number(c.in), c.out) << c.in;
}

// Square brackets work for "Official Video" but not for "HD". Removing a marker also closes the
// gap, so "Song   (Official Audio)   Remix" keeps a single space.
TEST(FileNames, StripTitleMarkers) {
  const TextCase cases[] = {
      {"Song (Official Video)", "Song"},
      {"Song (LYRICS) (HQ)", "Song"},
      {"Song [HD]", "Song [HD]"},
      {"Song   (Official Audio)   Remix", "Song Remix"},
      {"Song (hd)(hd)x", "Song x"},
      {"Song [Official Video]", "Song"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_title_markers(c.in), c.out) << c.in;
}

TEST(FileNames, FindBpmInText) {
  // The number may stand on either side of "bpm". In "50 bpm 120" the 50 is out of range, so the
  // 120 after it is taken; 60 is accepted and 221 is not. The eleven-digit number exceeds 32 bits
  // and must give nothing rather than wrap into range.
  struct Case { std::string text; std::optional<std::uint32_t> bpm; } cases[] = {
      {"Track 128bpm.mp3", 128u}, {"BPM: 140", 140u}, {"bpm=95", 95u},       {"tempo 300 bpm", std::nullopt},
      {"50 bpm 120", 120u},       {"128-bpm", std::nullopt}, {"bpm", std::nullopt},
      {"99999999999 bpm", std::nullopt}, {"60 bpm", 60u}, {"221 bpm", std::nullopt},
      {"x bpm y bpm 174", 174u},  {"128\u00A0BPM", 128u}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_bpm_in_text(c.text), c.bpm) << c.text;
}

TEST(FileNames, ParseTrackFileName) {
  using Text = std::optional<std::string>;
  // Title comes before artist here, the reverse of the usual "Artist - Title" name. A missing part
  // is null, not an empty string. Video markers stay in the title, a leading dot does not start an
  // extension (".mp3" gives "mp3"), and "by" splits even a real title such as "Stand by Me".
  struct Case { std::string name; Text title, artist; } cases[] = {
      {"01 - Artist - Title.mp3", "Title", "Artist"},
      {"Artist \u2013 Title (Official Video).flac", "Title (Official Video)", "Artist"},
      {"Title feat. Guest.mp3", "Title", "Guest"},
      {"Stand by Me.mp3", "Stand", "Me"},
      {"1999 - Title.mp3", "1999 - Title", std::nullopt},
      {"[2020] - Title.mp3", "[2020] - Title", std::nullopt},
      {"Title....mp3", "Title", std::nullopt},
      {"---.mp3", "---", std::nullopt},
      {".mp3", "mp3", std::nullopt},
      {"._.mp3", std::nullopt, std::nullopt},
      {"Song", "Song", std::nullopt},
      {"A -- B.ogg", "B", "A"},
      {"Chanson PAR Auteur.mp3", "Chanson", "Auteur"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_track_file_name(c.name), (ParsedFileName{c.title, c.artist})) << c.name;
}

}  // namespace
}  // namespace tg
