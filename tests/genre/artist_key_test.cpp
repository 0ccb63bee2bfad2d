// Artist keys, credit splitting, the primary artist and the ambiguous short names.

#include <gtest/gtest.h>

#include <map>

#include "core/unicode.hpp"
#include "genre/artist_key.hpp"

namespace tg {
namespace {

using Names = std::vector<std::string>;

// Checks the text functions that artist matching rests on, from case and white space up to keys,
// credits and ambiguous names. Most tests walk a table of inputs and exact results, so a changed
// rule shows up as the row that no longer fits. Case mapping is not letter by letter: a capital
// sigma at the end of a word becomes ς, and ß becomes the two letters SS.
TEST(UnicodeText, CaseMappingAndWhiteSpace) {
  EXPECT_EQ(unicode_lower("ÉCOLE ΟΔΟΣ"), "école οδος");
  EXPECT_EQ(unicode_upper("straße é"), "STRASSE É");
  EXPECT_TRUE(is_lowercase(U'é'));
  EXPECT_FALSE(is_lowercase(U'É'));
  EXPECT_FALSE(is_lowercase(U'1'));
  EXPECT_EQ(split_white_space("\u00A0a\u3000 b\t"), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_EQ(collapse_white_space("  a \u2003 b  "), "a b");
}

TEST(ArtistKey, Normalises) {
  // Separators become spaces, runs of them shrink to one, and & becomes "and": "  Les Étoiles &
  // Co. " ends as "les etoiles and co". Not every mark is folded: ñ, î and ø lose theirs, but å
  // and ß stay, and a curly apostrophe is kept where a straight one becomes a space.
  struct Case { std::string in, out; } cases[] = {
      {"  Les Étoiles & Co. ", "les etoiles and co"},
      {"Hip-Hop/Rap", "hip hop rap"},
      {"R&B", "r and b"},
      {"Rock'n'Roll", "rock n roll"},
      {"Électronique", "electronique"},
      {"Ça va", "ca va"},
      {"", ""},
      {"   ", ""},
      {"&", "and"},
      {"ÉTÉ", "ete"},
      {"Ångström", "ångstrom"},
      {"L\u2019Été", "l\u2019ete"},
      {"L'Été", "l ete"},
      {"a\u00A0b", "a b"},
      {"ÑÎØ", "nio"},
      {"Straße", "straße"},
      {"ΟΔΟΣ", "οδος"},
      {"a,;/|+-_.'b", "a b"},
      {"(A)!?$ 1", "(a)!?$ 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_artist_key(c.in), c.out) << c.in;
}

TEST(ArtistKey, SplitsCredits) {
  // The expected names run from longest to shortest, with equal lengths in credit order, and only
  // neighbouring repeats are dropped. In "Kappa / Omega / Kappa" all parts have five letters, so
  // Omega stands between the two Kappas and both stay; Zeta is shorter, so there the Kappas meet
  // and one goes.
  struct Case { std::string credit; Names names; } cases[] = {
      {"Kappa with Omega feat. Zeta",
       {"Kappa with Omega feat. Zeta", "Kappa with Omega", "Omega feat. Zeta", "Kappa", "Zeta"}},
      {"", {""}},
      {"Kappa - Topic", {"Kappa"}},
      {"Kappa VEVO - Topic", {"Kappa"}},
      {"Kappa - Topic Official", {"Kappa - Topic"}},
      {"Kappa, Omega & Zeta", {"Kappa, Omega & Zeta", "Omega & Zeta", "Kappa"}},
      {"Kappa (feat. Omega)", {"Kappa (feat. Omega)"}},
      {"Kappa FT Omega", {"Kappa FT Omega", "Kappa", "Omega"}},
      {"Kappa / Omega / Kappa", {"Kappa / Omega / Kappa", "Kappa", "Omega", "Kappa"}},
      {"Kappa / Zeta / Kappa", {"Kappa / Zeta / Kappa", "Kappa", "Zeta"}},
      {"Kappa feat Omega", {"Kappa feat Omega", "Kappa", "Omega"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_artist_credit(c.credit), c.names) << c.credit;
}

TEST(ArtistKey, CleansToThePrimaryArtist) {
  // Cuts less than the split above: "with" and "feat" without its dot leave the credit whole, and
  // & keeps both names.
  struct Case { std::string credit, name; } cases[] = {
      {"", ""},
      {"  Kappa  ", "Kappa"},
      {"Kappa x Omega", "Kappa"},
      {"Kappa with Omega", "Kappa with Omega"},
      {"Kappa feat Omega", "Kappa feat Omega"},
      {"Kappa & Omega feat. Zeta", "Kappa & Omega"},
      {"Kappa FEAT. Omega", "Kappa"},
      {"Kappa Vevo", "Kappa"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_artist_name(c.credit), c.name) << c.credit;
}

TEST(ArtistKey, AmbiguousShortNames) {
  // Counts names by length in bytes; the expected counts add up to 36, the size of the list.
  std::map<std::size_t, int> by_length;
  for (std::string_view name : ambiguous_artist_names()) {
    ++by_length[name.size()];
    EXPECT_TRUE(is_ambiguous_artist_name(name)) << name;
    // The names are stored as finished keys, so a normalised name can be looked up directly.
    EXPECT_EQ(normalize_artist_key(name), name) << name;
  }
  EXPECT_EQ(ambiguous_artist_names().size(), 36u);
  EXPECT_EQ(by_length, (std::map<std::size_t, int>{{2, 1}, {3, 8}, {4, 6}, {5, 6}, {6, 11}, {7, 3}, {9, 1}}));
  // The lookup is exact, with no trimming or lowering of its own, so callers must normalise first.
  EXPECT_FALSE(is_ambiguous_artist_name("drake "));
  EXPECT_FALSE(is_ambiguous_artist_name("DRAKE"));
  EXPECT_FALSE(is_ambiguous_artist_name(""));
}

}  // namespace
}  // namespace tg
