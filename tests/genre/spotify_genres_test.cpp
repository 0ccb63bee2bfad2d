// The classifier of catalogue genre lists: the rule chain, the weights and the fallback.

#include <gtest/gtest.h>

#include "genre/spotify_genres.hpp"

namespace tg {
namespace {

using Path = std::vector<std::string>;
using Genres = std::vector<std::string>;

// Reduces the optional answer to a path, so a list that no rule or keyword places compares equal
// to an empty path.
Path classify(const Genres& genres) {
  const auto m = classify_spotify_genres(genres);
  return m ? m->path : Path{};
}

// Each list holds one genre, so weights play no part and the result shows which rule caught the
// text. The order of the rules matters: "french hip hop" becomes Rap FR, but "french drill" goes
// to Drill, and "rage rap" reaches Rage before the plain rap rule.
TEST(SpotifyGenres, RuleChain) {
  struct Case { std::string genre; Path path; } cases[] = {
      {"french hip hop", {"Hip-Hop", "Rap FR"}},
      {"french drill", {"Hip-Hop", "Drill"}},
      {"trap francais", {"Hip-Hop", "Trap"}},
      {"pop urbaine", {"Pop", "Pop urbaine"}},
      {"quebec indie", {"Hip-Hop", "Rap FR"}},
      {"Hip-Hop", {"Hip-Hop", "Rap"}},
      {"rap", {"Hip-Hop", "Rap"}},
      {"rage rap", {"Hip-Hop", "Rage"}},
      {"uk garage", {"Électronique", "UK Garage"}},
      {"uk drill", {"Hip-Hop", "Drill"}},
      {"R&B", {"R&B"}},
      {"k-pop", {"Pop", "K-Pop"}},
      {"lo-fi", {"Électronique", "Lofi"}},
      {"D&B", {"Électronique", "Drum and Bass"}},
      {"psytrance", {"Électronique", "Psytrance"}},
      {"uplifting trance", {"Électronique", "Trance"}},
      {"filter house", {"Électronique", "Electro"}},
      {"electronica", {"Électronique"}},
      {"dancehall", {"Reggae"}},
      {"tribe tekno", {"Électronique", "Hardtek"}},
      {"acid", {"Électronique", "Acid"}},
      {"minimal", {"Électronique", "Minimal"}},
      {"classical", {"Classique"}},
  };
  for (const auto& c : cases) EXPECT_EQ(classify({c.genre}), c.path) << c.genre;
}

TEST(SpotifyGenres, TextsNoRulePlaces) {
  // "chicago drill" and "bass trap" pass the chain unplaced, then the keyword classifier has them.
  EXPECT_EQ(classify({"chicago drill"}), (Path{"Hip-Hop", "Drill"}));
  // The place is a sub-genre of Électronique, not the Hip-Hop one that "trap francais" gets from
  // the rule chain.
  EXPECT_EQ(classify({"bass trap"}), (Path{"Électronique", "Trap Bass"}));
  EXPECT_EQ(classify({}), Path{});
  // Blank entries count as nothing, so this list ends like an empty one.
  EXPECT_EQ(classify({"", "  "}), Path{});
  EXPECT_EQ(classify({"singer-songwriter", "chanson"}), Path{});
  // An entry without a place does not stop the search: "chanson" gave nothing in the check above,
  // and here the list still yields Bossa Nova.
  EXPECT_EQ(classify({"chanson", "bossa nova", "samba"}), (Path{"Jazz", "Bossa Nova"}));
}

// Each genre gets a weight from the place it maps to, and the heaviest one wins. Pop weighs 13 and
// Rock 14, so Rock wins from second position; Pop and R&B both weigh 13, so the earlier entry
// stays.
TEST(SpotifyGenres, PreciseSubGenresWeighMore) {
  struct Case { Genres genres; Path path; } cases[] = {
      {{"pop", "rock"}, {"Rock"}},
      {{"pop", "r&b"}, {"Pop"}},
      {{"house", "deep house"}, {"Électronique", "Deep House"}},
      {{"melodic techno", "drum and bass"}, {"Électronique", "Drum and Bass"}},
      {{"chanson", "rap"}, {"Hip-Hop", "Rap"}},
  };
  for (const auto& c : cases) EXPECT_EQ(classify(c.genres), c.path) << c.genres[0];
  // These numbers decide between the entries of a list, so changing one can turn a result
  // elsewhere. A place with a precise sub-genre can outweigh its broad parent: Électronique alone
  // weighs 23, its Progressive House 27.
  struct Weight { GenreMatch match; int weight; } weights[] = {
      {single_genre_match("Pop"), 13},          {single_genre_match("R&B"), 13},
      {single_genre_match("Rock"), 14},         {single_genre_match("Reggae"), 16},
      {make_genre_match("Hip-Hop", "Cloud Rap"), 19}, {make_genre_match("Pop", "Pop urbaine"), 21},
      {single_genre_match("Électronique"), 23}, {make_genre_match("Électronique", "Melodic Techno"), 24},
      {make_genre_match("Électronique", "Progressive House"), 27}, {make_genre_match("Hip-Hop", "Drill"), 30},
      {make_genre_match("Hip-Hop", "Trap"), 15}, {GenreMatch{}, 10},
  };
  // The weights are asked for directly, without a list. The empty match shows the floor of 10,
  // below each real place listed here.
  for (const auto& w : weights) EXPECT_EQ(spotify_genre_weight(w.match), w.weight) << w.match.label;
}

}  // namespace
}  // namespace tg
