// The built-in artist table, the credit and free-text lookups, and the dictionary lookups.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "genre/artist_key.hpp"
#include "genre/builtin_artists.hpp"
#include "genre/genre_tree.hpp"
#include "genre/knowledge.hpp"

namespace tg {
namespace {

using Path = std::vector<std::string>;

// A missing match becomes an empty path, so a test compares one plain value for both outcomes and
// a failure prints the path that came back. No match and a match with an empty path therefore look
// the same in these checks.
Path path_of(const std::optional<GenreMatch>& m) { return m ? m->path : Path{}; }

// Compares names byte for byte, accents and letter case included, and answers false for a parent
// that is not in the tree. A parent's own name counts only if it is listed among its sub-genres,
// so the caller handles parent-level rows itself.
bool is_sub_genre_of(std::string_view parent, std::string_view sub) {
  for (const auto& p : genre_parents())
    if (p.name == parent)
      for (auto s : p.sub_genres)
        if (s == sub) return true;
  return false;
}

// Guards the table as data: its size, the places it uses, and the rule that one normalized key
// leads to one row. Adding, moving or removing an artist means changing the numbers below in step.
TEST(BuiltinArtists, TableInvariants) {
  const auto rows = builtin_artist_genres();
  EXPECT_EQ(rows.size(), 302u);
  std::map<std::pair<std::string_view, std::string_view>, int> per_pair;
  // The keys are owned strings because each normalized key is a local of the inner loop and would
  // be gone by the next alias.
  std::map<std::string, std::size_t> row_of_key;
  std::set<std::string> ambiguous_in_table;
  std::size_t aliases = 0;
  for (std::size_t row = 0; row < rows.size(); ++row) {
    const auto& artist = rows[row];
    EXPECT_TRUE(is_parent_genre(artist.parent)) << artist.aliases[0];
    // Every place is in the tree, except the few sub-genres only artists use.
    if (artist.sub != artist.parent && !is_sub_genre_of(artist.parent, artist.sub))
      ADD_FAILURE() << artist.aliases[0] << ": " << artist.sub;
    ++per_pair[{artist.parent, artist.sub}];
    // The first slot has to be filled, as the failure messages here name an artist by it; the
    // later slots may be empty.
    EXPECT_FALSE(artist.aliases[0].empty());
    for (std::string_view alias : artist.aliases) {
      if (alias.empty()) continue;
      ++aliases;
      const std::string key = normalize_artist_key(alias);
      // This check is an ASSERT, so an alias that normalizes to nothing ends the test at once,
      // before the empty key can be entered in the map.
      ASSERT_FALSE(key.empty()) << alias;
      // try_emplace keeps the first row seen for a key. Two spellings in one row may share a key:
      // met in row 5 and again in row 5 it passes, met again in row 9 it fails.
      const auto [it, fresh] = row_of_key.try_emplace(key, row);
      EXPECT_TRUE(fresh || it->second == row) << "alias in two rows: " << alias;
      if (is_ambiguous_artist_name(key)) ambiguous_in_table.insert(key);
    }
  }
  EXPECT_EQ(aliases, 354u);
  // This counts distinct keys, while the alias total above counts spellings, so two spellings with
  // one key add two there and one here.
  EXPECT_EQ(ambiguous_in_table.size(), 34u);
  const std::map<std::pair<std::string_view, std::string_view>, int> expected = {
      {{"Électronique", "Drum and Bass"}, 22}, {{"Électronique", "Hardtek"}, 13}, {{"Électronique", "Dubstep"}, 12},
      {{"Électronique", "Hardcore"}, 8}, {{"Électronique", "House"}, 8}, {{"Électronique", "Electro"}, 7},
      {{"Électronique", "Hardstyle"}, 6}, {{"Électronique", "IDM"}, 6}, {{"Électronique", "Techno"}, 6},
      {{"Électronique", "Bass House"}, 5}, {{"Électronique", "Dance"}, 5}, {{"Électronique", "Hands Up"}, 5},
      {{"Électronique", "EDM"}, 4}, {{"Électronique", "UK Garage"}, 4}, {{"Électronique", "Hard Bass"}, 3},
      {{"Électronique", "Melodic Techno"}, 3}, {{"Électronique", "Slap House"}, 3},
      {{"Électronique", "Tech House"}, 3}, {{"Électronique", "Trance"}, 3},
      {{"Électronique", "Progressive House"}, 2}, {{"Électronique", "Synthwave"}, 2},
      {{"Électronique", "Breakbeat"}, 1}, {{"Électronique", "Frenchcore"}, 1}, {{"Électronique", "Hardtechno"}, 1},
      {{"Électronique", "Lofi"}, 1}, {{"Électronique", "Minimal"}, 1}, {{"Électronique", "Nu-Disco"}, 1},
      {{"Électronique", "Organic House"}, 1}, {{"Électronique", "Psytrance"}, 1}, {{"Électronique", "Rave"}, 1},
      {{"Hip-Hop", "Rap FR"}, 68}, {{"Hip-Hop", "Rap"}, 21}, {{"Hip-Hop", "Trap"}, 13}, {{"Hip-Hop", "Grime"}, 8},
      {{"Hip-Hop", "Drill"}, 6}, {{"Hip-Hop", "Phonk"}, 6}, {{"Hip-Hop", "Rage"}, 5}, {{"Hip-Hop", "Boom Bap"}, 2},
      {{"Pop", "Pop"}, 7}, {{"Pop", "Pop urbaine"}, 2},
      {{"Rock", "Rock"}, 3}, {{"Rock", "Indie"}, 2}, {{"Rock", "Metal"}, 2}, {{"Rock", "Nu Metal"}, 1},
      {{"Rock", "Punk"}, 1}, {{"Afro", "Afrobeats"}, 4}, {{"R&B", "R&B"}, 3}, {{"Latin", "Reggaeton"}, 2},
      {{"Latin", "Latin"}, 1}, {{"Reggae", "Reggae"}, 2}, {{"Jazz", "Jazz"}, 2}, {{"Soul", "Soul"}, 2},
  };
  // The expected counts add up to 302, the row total checked above. Moving an artist to another
  // place keeps that total but changes two entries here, which is what this comparison catches.
  EXPECT_EQ(per_pair, expected);
}

// A parent-level row, whose sub-genre repeats the parent, comes back as a one-step path: Rock
// under Rock gives just Rock. The cases also fix where a name may match: followed by other words
// it does, as the first part of a longer word it does not.
TEST(BuiltinArtists, CreditLookup) {
  struct Case { std::optional<std::string> credit; Path path; const char* why; } cases[] = {
      {std::nullopt, {}, "absent"},
      {"", {}, "empty"},
      {"   ", {}, "blank"},
      {"SKRILLEX", {"Électronique", "Dubstep"}, "letter case"},
      {"Amélie Lens", {"Électronique", "Techno"}, "accent as written"},
      {"AMELIE LENS", {"Électronique", "Techno"}, "accent folded"},
      {"Chase and Status", {"Électronique", "Drum and Bass"}, "'and' for '&'"},
      {"Above & Beyond", {"Électronique", "Trance"}, "'&' for 'and'"},
      {"Kavinsky feat. Daft Punk", {"Électronique", "Electro"}, "longer alias wins"},
      {"Skream feat. Zomboy", {"Électronique", "Dubstep"}, "equal lengths: first row"},
      {"Netsky (VIP Remix)", {"Électronique", "Drum and Bass"}, "alias then other words"},
      {"Netskyline", {}, "alias only the start of a word"},
      {"Drake", {"Hip-Hop", "Rap"}, "ambiguous name as the whole credit"},
      {"Eminem - Topic", {"Hip-Hop", "Rap"}, "channel suffix"},
      {"Queen", {"Rock"}, "parent-level row"},
  };
  for (const auto& c : cases) {
    // The view borrows the text held by the case, which lives as long as the array. The optional
    // is carried over so that an absent credit stays distinct from an empty one.
    const auto credit = c.credit ? std::optional<std::string_view>(*c.credit) : std::nullopt;
    EXPECT_EQ(path_of(lookup_credit_genre(credit)), c.path) << c.why;
  }
  // Equal lengths between two credited names: the first row of the table, whatever the credit order.
  EXPECT_EQ(path_of(lookup_credit_genre("Benga feat. Billx")), (Path{"Électronique", "Hardtek"}));
  // Both names have five letters, so length cannot decide. A rule based on position in the credit
  // would pass one of these two checks and fail the other.
  EXPECT_EQ(path_of(lookup_credit_genre("Billx feat. Benga")), (Path{"Électronique", "Hardtek"}));
}

TEST(BuiltinArtists, FreeTextLookupSkipsAmbiguousNames) {
  // With an empty dictionary the answers below can come only from the built-in table.
  const KnowledgeSlot empty;
  // The same name is accepted when it is the whole credit, but in running text it may be an
  // ordinary word, so it yields nothing.
  EXPECT_EQ(path_of(lookup_artist_genre(empty, "Drake - Hotline Bling")), Path{});
  EXPECT_EQ(path_of(lookup_artist_genre(empty, "Best of Kendrick Lamar live")), (Path{"Hip-Hop", "Rap"}));
  // The hyphen ends a word, so the first name still matches as a whole word. The extra parentheses
  // are needed because the macro would split its arguments at the comma inside the braces.
  EXPECT_EQ(path_of(lookup_artist_genre(empty, "Noisia-Diplodocus")), (Path{"Électronique", "Drum and Bass"}));
  EXPECT_EQ(path_of(lookup_artist_genre(empty, "")), Path{});
}

// Stores the keys exactly as given, so a test has to write them in normalized form: lower case,
// without the dot of "feat.".
Knowledge dictionary(std::initializer_list<std::pair<std::string, KnowledgeArtist>> artists) {
  Knowledge k;
  for (const auto& [key, artist] : artists) k.artists.emplace(key, artist);
  return k;
}

TEST(KnowledgeLookups, DictionaryAnswersFirst) {
  KnowledgeSlot slot;
  slot.replace(dictionary({
      {"kappa", {"Kappa", "", 3, {}, "Rock", ""}},
      {"kappa feat omega", {"Kappa feat. Omega", "", 1, {"french hip hop"}, "", ""}},
      {"drake", {"Drake", "", 1, {}, "Pop", "Pop"}},                 // ambiguous: never searched in text
      {"omega", {"Omega", "", 1, {}, "", ""}},                       // unclassified: skipped in text
      {"kendrick", {"Kendrick", "", 1, {}, "Jazz", "Bossa Nova"}},
      {"kendrick lamar live", {"x", "", 1, {}, "Soul", ""}},
  }));
  // Exact credit keys: a classified name scores 50 more than an unclassified one.
  EXPECT_EQ(path_of(classify_artist_from_knowledge(slot, "Kappa feat. Omega")), (Path{"Rock"}));
  // The key exists but holds no place, so finding it is not enough to give a match.
  EXPECT_EQ(path_of(classify_artist_from_knowledge(slot, "Omega")), Path{});
  // No key equals this whole credit, yet the classified name before "feat" still supplies the
  // genre.
  EXPECT_EQ(path_of(classify_artist_from_knowledge(slot, "Kappa feat Omega x")), (Path{"Rock"}));
  // Whole words in free text; the longest key wins, and beats a longer built-in alias.
  EXPECT_EQ(path_of(lookup_knowledge_genre(slot, "Best of Kendrick Lamar")), (Path{"Jazz", "Bossa Nova"}));
  // The built-in table knows the full name as Rap, as the free-text test shows, yet the shorter
  // dictionary key answers first.
  EXPECT_EQ(path_of(lookup_artist_genre(slot, "Best of Kendrick Lamar")), (Path{"Jazz", "Bossa Nova"}));
  // The closing mark keeps the 19-character key from matching, so the 8-letter key gives Jazz.
  // Without the mark, the next check reaches the longer key and gets Soul.
  EXPECT_EQ(path_of(lookup_knowledge_genre(slot, "kendrick lamar live!")), (Path{"Jazz", "Bossa Nova"}));
  EXPECT_EQ(path_of(lookup_knowledge_genre(slot, "KENDRICK LAMAR LIVE")), (Path{"Soul"}));
  EXPECT_EQ(path_of(lookup_knowledge_genre(slot, "kappa live")), (Path{"Rock"}));
  // This entry does hold a place, so the empty answer comes from the ambiguous name, unlike the
  // next one, which has no place to give.
  EXPECT_EQ(path_of(lookup_knowledge_genre(slot, "drake live")), Path{});
  EXPECT_EQ(path_of(lookup_knowledge_genre(slot, "omega live")), Path{});
}

// Free text ignores the four-letter key and accepts the five-letter one, while an exact credit
// finds the short key too. Once the lock is poisoned, both lookups answer with no match instead of
// failing.
TEST(KnowledgeLookups, ShortKeysAndPoisonedLock) {
  KnowledgeSlot slot;
  slot.replace(dictionary({{"abcd", {"Abcd", "", 1, {}, "Rock", ""}}, {"abcde", {"Abcde", "", 1, {}, "Jazz", ""}}}));
  EXPECT_EQ(path_of(lookup_knowledge_genre(slot, "abcd song")), Path{});
  EXPECT_EQ(path_of(lookup_knowledge_genre(slot, "abcde song")), (Path{"Jazz"}));
  EXPECT_EQ(path_of(classify_artist_from_knowledge(slot, "Abcd")), (Path{"Rock"}));
  slot.poison();
  EXPECT_EQ(path_of(lookup_knowledge_genre(slot, "abcde song")), Path{});
  EXPECT_EQ(path_of(classify_artist_from_knowledge(slot, "Abcd")), Path{});
  EXPECT_FALSE(slot.replace(Knowledge{}));
  // Two artists remain, so the refused replace did not swap in the empty dictionary.
  EXPECT_EQ(slot.snapshot().artists.size(), 2u);  // copies still work
}

// An exception leaving the reader reaches the caller and also marks the slot for good measure of
// later calls: the second reader would return 1, but the result is empty. The first lambda spells
// out int because a body that only throws would deduce void.
TEST(KnowledgeLookups, ReaderThatFailsPoisonsTheLock) {
  KnowledgeSlot slot;
  EXPECT_THROW(slot.read([](const Knowledge&) -> int { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_TRUE(slot.poisoned());
  EXPECT_FALSE(slot.read([](const Knowledge&) { return 1; }).has_value());
}

}  // namespace
}  // namespace tg
