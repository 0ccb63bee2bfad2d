// The genre tree, GenreMatch and the keyword classifier of free genre text.

#include <gtest/gtest.h>

#include <set>

#include "core/json.hpp"
#include "genre/genre_tree.hpp"
#include "genre/keywords.hpp"

namespace tg {
namespace {

using Path = std::vector<std::string>;

// Each test file has its own helper of this name; the unnamed namespace keeps them from clashing
// at link time. No match becomes an empty path, which the cases write as a bare pair of braces.
Path path_of(const std::optional<GenreMatch>& m) { return m ? m->path : Path{}; }

TEST(GenreTree, NineteenParentsAndSubGenresUnderOneParentOnly) {
  EXPECT_EQ(genre_parents().size(), 19u);
  // The set lives outside the loop over parents, so a sub-genre repeated under a second parent
  // fails the insert just as one repeated under the same parent does.
  std::set<std::string_view> subs;
  for (const auto& parent : genre_parents())
    for (auto sub : parent.sub_genres) EXPECT_TRUE(subs.insert(sub).second) << sub;
  EXPECT_TRUE(is_parent_genre("Électronique"));
  // Parent names are matched exactly, so the lower-case accented form is refused.
  EXPECT_FALSE(is_parent_genre("électronique"));
  // This is the path the track classifier gives when nothing is known, and it is not a node of the
  // tree.
  EXPECT_FALSE(is_parent_genre("Sans genre"));
}

// A sub-genre equal to its parent collapses into one step: "r&b" under "R&B" leaves one. É and é
// lie outside ASCII, so that pair counts as different and keeps two steps.
TEST(GenreTree, MakeGenreMatchFoldsOnlyAsciiCase) {
  struct Case { std::string parent, sub, label; Path path; } cases[] = {
      {"R&B", "r&b", "R&B", {"R&B"}},
      {"Pop", "K-Pop", "Pop · K-Pop", {"Pop", "K-Pop"}},
      {"Électronique", "électronique", "Électronique · électronique", {"Électronique", "électronique"}},
  };
  for (const auto& c : cases) {
    const GenreMatch m = make_genre_match(c.parent, c.sub);
    EXPECT_EQ(m.label, c.label);
    EXPECT_EQ(m.path, c.path);
  }
  // The folder joins the steps with a backslash, the Windows separator, whereas the label uses a
  // middle dot.
  EXPECT_EQ(genre_folder(make_genre_match("Électronique", "Techno")), "Électronique\\Techno");
  EXPECT_EQ(genre_folder(single_genre_match("Rock")), "Rock");
  EXPECT_EQ(to_json_text(make_genre_match("Pop", "K-Pop")), R"({"label":"Pop · K-Pop","path":["Pop","K-Pop"]})");
}

// The two totals catch different losses: a dropped row changes both, while a keyword lost inside a
// row changes only the second.
TEST(GenreKeywords, TableHoldsEveryRowAndKeyword) {
  std::size_t keywords = 0;
  for (const auto& row : genre_keyword_table()) {
    keywords += row.keywords.size();
    EXPECT_TRUE(is_parent_genre(row.parent)) << row.parent;
  }
  EXPECT_EQ(genre_keyword_table().size(), 128u);
  EXPECT_EQ(keywords, 184u);
}

// Hyphens and underscores turn into spaces, and letters become lower case. Spaces are neither
// trimmed nor merged, and slashes and dots stay, which is why "Techno/House" and a doubled space
// defeat the matching below. The accent of É goes but that of ï stays, so "raï" and "rai" reach
// the matcher as different texts.
TEST(GenreKeywords, NormalisesForKeywordMatching) {
  struct Case { std::string in, out; } cases[] = {
      {"Électro-House_Mix", "electro house mix"},
      {"Raï", "raï"},
      {"a\u2013b", "a\u2013b"},  // an en dash is no space
      {"  Rap  /  Pop.", "  rap  /  pop."},
      {"ΟΔΟΣ", "οδος"},  // final sigma
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_genre_text(c.in), c.out) << c.in;
}

// Table order decides, not word order or length: "Techno House" gives Techno because that row
// comes before House. A new row placed too early can therefore take over texts that a later row
// used to answer.
TEST(GenreKeywords, FirstMatchingRowWinsOnWholeWords) {
  struct Case { std::string text; Path path; } cases[] = {
      {"Acid Jazz", {"Électronique", "Acid"}},
      {"Deep House", {"Électronique", "Deep House"}},
      {"Latin Pop", {"Latin", "Latin"}},
      {"Techno House", {"Électronique", "Techno"}},
      {"Rap Français", {"Hip-Hop", "Rap FR"}},
      {"Opéra", {"Classique", "Classique"}},
      {"drum & bass", {"Électronique", "Drum and Bass"}},
      {"Raï", {"Maghreb", "Raï"}},
      {"rai", {"Maghreb", "Raï"}},
      {"Hip-Hop", {"Hip-Hop", "Hip-Hop"}},
      {"R&B", {"R&B", "R&B"}},
      {"psychedelic  trance", {"Électronique", "Trance"}},  // two spaces break the phrase
      {"Popcorn", {}},
      {"Metalhead", {}},
      {"Techno/House", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(path_of(match_genre_keywords(c.text)), c.path) << c.text;
  // The keyword rows keep a repeated name as two steps, unlike make_genre_match, which would fold
  // this pair into one.
  EXPECT_EQ(match_genre_keywords("Hip Hop")->label, "Hip-Hop · Hip-Hop");
}

// Inside round brackets, square ones are plain text. A nested opening bracket of the same kind is
// kept but its closing one is dropped, so "b (c) d" reads as "b (c d". Blank and unclosed segments
// vanish, while the spaces around a real word stay.
TEST(GenreKeywords, BracketSegments) {
  using Segments = std::vector<std::string>;
  struct Case { std::string text; Segments segments; } cases[] = {
      {"Song (Techno Mix) [Live]", {"Techno Mix", "Live"}},
      {"a (b (c) d)", {"b (c d"}},
      {"(a [b] c)", {"a [b] c"}},
      {"x ( ) y", {}},
      {"x (unclosed", {}},
      {"x ] y", {}},
      {"( House )", {" House "}},
  };
  for (const auto& c : cases) EXPECT_EQ(bracket_segments(c.text), c.segments) << c.text;
}

// The first case would give Techno if read as a whole, since that row precedes House. Brackets
// without a genre word, such as "Official Video", fall back to the whole text.
TEST(GenreKeywords, BracketedHintOutranksTheWholeText) {
  struct Case { std::string text; Path path; } cases[] = {
      {"Techno Party (House Edit)", {"Électronique", "House"}},
      {"Deep Night (Hardstyle Edit)", {"Électronique", "Hardstyle"}},
      {"Trap Queen (Official Video)", {"Hip-Hop", "Trap"}},
      {"Nothing here (at all)", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(path_of(classify_genre_text(c.text)), c.path) << c.text;
}

}  // namespace
}  // namespace tg
