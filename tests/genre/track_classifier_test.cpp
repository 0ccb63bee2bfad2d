// The track classifier: tag tables, name and artist evidence and their combination.

#include <gtest/gtest.h>

#include "genre/knowledge.hpp"
#include "genre/track_classifier.hpp"

namespace tg {
namespace {

using Path = std::vector<std::string>;
using Text = std::optional<std::string>;

// The view borrows from the optional it is given, so that text has to outlive the call using the
// result. Absent stays absent instead of turning into an empty text.
std::optional<std::string_view> view(const Text& t) { return t ? std::optional<std::string_view>(*t) : std::nullopt; }

// The optional fields let a case leave evidence out, which differs from giving blank text. The
// file name is a plain string because each case supplies one.
struct Evidence {
  Text tag, title;
  std::string file_name;
  Text artist;
};

// A dictionary that knows one French rapper, so that tests can give an artist match.
const KnowledgeSlot& rap_fr_dictionary() {
  // The slot is static so that the returned reference stays valid and all tests share one
  // dictionary. It is filled once, on the first call; the lambda can use it without a capture for
  // the same reason.
  static KnowledgeSlot slot;
  static const bool filled = [] {
    Knowledge k;
    k.artists.emplace("kappa", KnowledgeArtist{"Kappa", "", 1, {}, "Hip-Hop", "Rap FR"});
    k.artists.emplace("omega soul", KnowledgeArtist{"Omega Soul", "", 1, {}, "R&B", ""});
    k.artists.emplace("zeta gospel", KnowledgeArtist{"Zeta Gospel", "", 1, {}, "Soul", "Gospel"});
    return slot.replace(std::move(k));
  }();
  // This runs on each call, not just the first, so a failed fill shows up in each test that
  // depends on the dictionary.
  EXPECT_TRUE(filled);
  return slot;
}

// Looks the artist up afresh on each call, with nothing kept between tracks. The run test further
// down uses it as the reference answer.
Path classify(const Evidence& e) {
  return classify_track_genre(rap_fr_dictionary(), view(e.tag), view(e.title), e.file_name, view(e.artist)).path;
}

// The file name "x.mp3" holds no genre word and no artist is given, so the path comes from the tag
// alone.
TEST(TrackClassifier, TagAlone) {
  struct Case { std::string tag; Path path; } cases[] = {
      {"Hip-Hop/Rap", {"Hip-Hop", "Rap"}},   {"Hip Hop", {"Hip-Hop", "Rap"}},
      {"R&B/Soul", {"R&B"}},                 {"R&B", {"R&B"}},
      {"RnB", {"R&B"}},                      {"French Pop", {"Pop", "Variété FR"}},
      {"Variété", {"Pop", "Variété FR"}},    {"Variety", {"Pop", "Variété FR"}},
      {"Soul & Funk", {"Soul"}},             {"Films/Games", {"Bandes originales"}},
      {"musique de film", {"Bandes originales"}}, {"Kids", {"Autres"}},
      {"Children's Music", {"Autres"}},      {"Synth-pop", {"Pop"}},
      {"Alternative Rock", {"Rock", "Indie"}}, {"Afrobeat", {"Afro", "Afrobeats"}},
      {"Dancehall", {"Reggae"}},             {"Électronique", {"Électronique"}},
      {"rock", {"Rock"}},                    {"Rock & Roll", {"Rock", "Rock"}},
      {"  techno ", {"Électronique", "Techno"}}, {"Variété FR", {"Pop", "Variété FR"}},
  };
  for (const auto& c : cases) EXPECT_EQ(classify({c.tag, {}, "x.mp3", {}}), c.path) << c.tag;
  // A tag that names no known genre gives the fallback path rather than an empty one, and a tag of
  // blanks or signs does the same.
  for (std::string tag : {"Songwriter", "?!", "   ", ""})
    EXPECT_EQ(classify({tag, {}, "x.mp3", {}}), Path{"Sans genre"}) << tag;
  EXPECT_EQ(classify_tag_genre("ßpecial"), std::nullopt);  // capitalised "SSpecial" is still unknown
}

// The tag is the starting point, and other evidence refines it within one family or replaces it
// across families. Soul and R&B form a family of their own: a Soul tag with an R&B artist keeps
// Soul as the parent and takes R&B as the sub-genre. Without a tag, a plain "Drill" in the name
// gives way to the artist's Rap FR, but in brackets it stays.
TEST(TrackClassifier, CombinesTagNameAndArtist) {
  struct Case { Evidence e; Path path; const char* why; } cases[] = {
      {{"Techno", "Anthem (Hardstyle Edit)", "a.mp3", {}}, {"Électronique", "Hardstyle"}, "one family: name refines"},
      {{"Rock", "Deep House Mix", "a.mp3", {}}, {"Électronique", "Deep House"}, "no family: name replaces"},
      {{"Pop", "Latin Pop", "a.mp3", {}}, {"Latin", "Latin"}, "no family"},
      {{"Soul", {}, "a.mp3", "Omega Soul"}, {"Soul", "R&B"}, "R&B family with the artist"},
      {{"Funk", {}, "a.mp3", "Zeta Gospel"}, {"Funk", "Gospel"}, "R&B family: funk and soul"},
      {{{}, "Freestyle (Drill)", "a.mp3", "Kappa"}, {"Hip-Hop", "Drill"}, "bracketed name word stays"},
      {{{}, "Drill freestyle", "a.mp3", "Kappa"}, {"Hip-Hop", "Rap FR"}, "plain name word dropped"},
      {{{}, "Hardstyle anthem", "a.mp3", "Kappa"}, {"Électronique", "Hardstyle"}, "strong sub-genre stays"},
      {{{}, {}, "Deep House Mix.mp3", {}}, {"Électronique", "Deep House"}, "file name alone"},
      {{{}, {}, "Untitled.mp3", {}}, {"Sans genre"}, "nothing"},
      {{{}, {}, "x.flac.mp3", "Skrillex"}, {"Électronique", "Dubstep"}, "built-in credit"},
      {{{}, {}, "Skrillex - Bangarang.mp3", {}}, {"Électronique", "Dubstep"}, "artist named in the file name"},
      {{{}, {}, "Bangarang.mp3", "  "}, {"Sans genre"}, "blank credit"},
      {{{}, {}, "Song.MP3", {}}, {"Sans genre"}, "upper-case suffix stays in the name text"},
      {{"Hip-Hop", {}, "a.mp3", "Kappa"}, {"Hip-Hop", "Rap FR"}, "tag refined by the artist"},
      {{"Jazz", {}, "a.mp3", "Kappa"}, {"Hip-Hop", "Rap FR"}, "artist of another family replaces"},
  };
  for (const auto& c : cases) EXPECT_EQ(classify(c.e), c.path) << c.why;
  // The stem loses every known suffix, as often as it repeats: "house.mp3.mp3" names House.
  EXPECT_EQ(classify({{}, {}, "deep house.mp3.mp3", {}}), (Path{"Électronique", "Deep House"}));
  // The upper-case suffix is not removed, and a dot does not separate words, so "house.MP3" is one
  // word and House is not found.
  EXPECT_EQ(classify({{}, {}, "house.MP3", {}}), Path{"Sans genre"});
}

TEST(TrackClassifier, ArtistLookupsKeptForARunAnswerAsFreshOnes) {
  // One artist text over tracks whose names say different things: what is kept per artist must
  // never stand in for what the name says.
  const Evidence tracks[] = {
      {{}, {}, "Skrillex - Bangarang.mp3", "Unknown Band"},
      {{}, {}, "Untitled.mp3", "Unknown Band"},
      {{}, {}, "Deep House Mix.mp3", "Unknown Band"},
      {{}, "Drill freestyle", "a.mp3", "Kappa"},
      {{}, {}, "b.mp3", "Kappa"},
      {"Jazz", {}, "c.mp3", "Kappa"},
      {{}, {}, "x.mp3", "Skrillex"},
      {{}, {}, "Skrillex - y.mp3", "  "},
      {{}, {}, "Untitled.mp3", "  "},
      {{}, {}, "z.mp3", "The Skrillex Tribute"},
      {{}, {}, "Untitled.mp3", {}},
  };
  // Declared outside both loops so that lookups for one artist text are reused by later tracks.
  // The same text returns with names that give three different answers, which would expose a kept
  // result that had mixed in the name.
  ArtistEvidence kept;
  for (int round = 0; round < 2; ++round) {  // the second round answers from what the first kept
    for (const Evidence& e : tracks) {
      // The evidence is gathered without the tag, which enters in the next step. Title, file name
      // and artist are passed together, but the kept part may depend on the artist text alone.
      const TrackEvidence evidence =
          track_evidence(rap_fr_dictionary(), view(e.title), e.file_name, view(e.artist), &kept);
      // The reference is a fresh classification of the same track, so the test asks for equal
      // answers in both rounds and does not fix the paths themselves.
      EXPECT_EQ(classify_track_genre(evidence, view(e.tag)).path, classify(e))
          << e.file_name << " / " << e.artist.value_or("(none)") << ", round " << round;
    }
  }
}

// The second match is the newer evidence. Under the same parent it adds or changes the sub-genre,
// so Rap becomes Rap FR; under another parent it replaces the tag outright, so Rock gives way to
// Pop. Two equal one-step matches leave the path as it was.
TEST(TrackClassifier, RefineGenreMatch) {
  struct Case { GenreMatch tag, other; Path path; } cases[] = {
      {single_genre_match("Électronique"), make_genre_match("Électronique", "Techno"), {"Électronique", "Techno"}},
      {make_genre_match("Hip-Hop", "Rap"), make_genre_match("Hip-Hop", "Rap FR"), {"Hip-Hop", "Rap FR"}},
      {single_genre_match("Rock"), single_genre_match("Pop"), {"Pop"}},
      {single_genre_match("Pop"), make_genre_match("Pop", "K-Pop"), {"Pop", "K-Pop"}},
      {single_genre_match("Bandes originales"), single_genre_match("Bandes originales"), {"Bandes originales"}},
  };
  for (const auto& c : cases) EXPECT_EQ(refine_genre_match(c.tag, c.other).path, c.path) << c.tag.label;
}

}  // namespace
}  // namespace tg
