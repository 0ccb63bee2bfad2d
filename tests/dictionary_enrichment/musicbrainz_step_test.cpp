// The MusicBrainz step's rules without the network: which candidate of an answer gives the genre
// (names without a name never do), the names asked and their order, and the search address; and
// against a fake service on 127.0.0.1, its budget of requests without an answer.

#include <gtest/gtest.h>

#include <atomic>

#include "db/knowledge_store.hpp"
#include "dictionary/active_knowledge.hpp"
#include "dictionary_enrichment/musicbrainz_step.hpp"
#include "spotify_profiles/active_profile.hpp"
#include "support/collections_fixtures.hpp"
#include "support/fake_catalogue.hpp"
#include "support/fake_musicbrainz.hpp"

namespace tg {
namespace {

// Checks the parts of the MusicBrainz step one by one, then the step as a whole. Plain values go
// through the choice of a genre, the list of names to ask and the search address. SilenceFixture
// then stores seven pending artists, loads them as the active dictionary and lets a script decide
// how the fake answers each request in turn. The step is called directly, so the dictionary must
// be loaded and the time limit set before it runs. Results are read from three places: the
// returned outcome, the stored rows and the progress events.
MbArtist candidate(std::optional<std::string> name, std::optional<int> score,
                   std::vector<std::pair<std::optional<std::string>, std::optional<int>>> tags) {
  MbArtist artist{score, std::move(name), std::vector<MbTag>{}};
  // MbTag takes the count first, the reverse of the pairs written in the cases.
  for (auto& [tag, count] : tags) artist.tags->push_back({count, std::move(tag)});
  return artist;
}

struct PickCase {
  const char* why;
  std::vector<MbArtist> artists;
  // Empty when no candidate has both a fitting name and a usable tag.
  std::optional<std::string> genre;
};

TEST(MusicBrainzPick, BestFittingCandidateGivesItsMostUsedUsableTag) {
  // An equal name is worth 100 and a containing or contained one 60, plus half the score in whole
  // numbers. Thus Daft Punk Live gets 60 + 50 = 110 and beats an equal name with score 0. Halving
  // rounds towards zero: -3 gives -1 and -1 gives 0, so b wins with 100 against 99. Scores 99 and
  // 98 both give 49, and the earlier candidate is kept.
  const std::vector<PickCase> cases{
      {"equal name 100+50 beats containing 60+45 and contained 60+50",
       {candidate("Daft Punk Tribute", 90, {{"tribute", 1}}), candidate("Daft", 100, {{"disco", 1}}),
        candidate("DAFT PUNK", 100, {{"house", 1}})},
       "house"},
      {"a containing name can win on score", {candidate("Daft Punk Live", 100, {{"live", 1}}), candidate("daft punk", 0, {{"house", 1}})},
       "live"},
      {"a negative score of -3 takes 1 off", {candidate("daft punk", -3, {{"a", 1}}), candidate("daft punk", -1, {{"b", 1}})},
       "b"},
      {"equal totals keep the earlier", {candidate("daft punk", 99, {{"first", 1}}), candidate("daft punk", 98, {{"second", 1}})},
       "first"},
      {"the unusable tag is passed, an absent count comes last",
       {candidate("daft punk", 100, {{"other", 5}, {"techno", std::nullopt}, {" house ", 3}})}, "house"},
      {"an equal name without usable tag gives nothing; the containing one wins",
       {candidate("daft punk", 100, {{"unknown", 9}, {std::nullopt, 3}}), candidate("daft punk band", 0, {{"electro", 1}})},
       "electro"},
      {"a candidate without a name matches nothing", {candidate(std::nullopt, 100, {{"polka", 9}})}, std::nullopt},
      {"nor does an empty name", {candidate("", 100, {{"polka", 9}}), candidate("punk", 0, {{"punk", 1}})}, "punk"},
      {"an unrelated name is no candidate", {candidate("Justice", 100, {{"electro", 9}})}, std::nullopt},
  };
  for (const PickCase& c : cases) EXPECT_EQ(pick_musicbrainz_genre("daft punk", MbSearch{c.artists}), c.genre) << c.why;
  // An answer without artists gives no genre rather than an error.
  EXPECT_EQ(pick_musicbrainz_genre("daft punk", MbSearch{}), std::nullopt);
}

TEST(MusicBrainzNames, MostLikedFirstOnePerLowerCasedNameAtMost280) {
  Knowledge k;
  for (int i = 0; i < 300; ++i)
    k.artists["n" + std::to_string(i)] = {"Name " + std::to_string(1000 + i), "", static_cast<std::uint32_t>(i), {}, "", ""};
  k.artists["case"] = {"NAME 1299", "", 299, {}, "", ""};  // the same name in other letter case, as liked
  // With 5000 and 6000 likes, this entry and the next would head the list if blank names and
  // artists already placed were not left out.
  k.artists["blank"] = {"   ", "", 5000, {}, "", ""};
  k.artists["placed"] = {"Placed", "", 6000, {}, "Rock", "Rock"};
  const std::vector<std::string> names = musicbrainz_query_names(k);
  ASSERT_EQ(names.size(), 280u);
  EXPECT_EQ(names[0], "NAME 1299");  // equal likes: byte order, upper case first
  // Name 1299 has gone, because it is the same name as NAME 1299 once lowered.
  EXPECT_EQ(names[1], "Name 1298");
  // 300 distinct names remain, and the cap keeps the 280 most liked, from 1299 down to 1020.
  EXPECT_EQ(names.back(), "Name 1020");
}

TEST(MusicBrainzUrl, QuotesDroppedAndEveryOtherByteEncoded) {
  // The name's own quotes would end the quoted search early, so they are dropped, while the outer
  // pair is sent as %22. The slash becomes %2F, and é, two bytes in UTF-8, becomes %C3%A9.
  EXPECT_EQ(musicbrainz_search_url("http://127.0.0.1:9", "AC/DC \"Live\" é"),
            "http://127.0.0.1:9/ws/2/artist/?query=artist%3A%22AC%2FDC%20Live%20%C3%A9%22&fmt=json&limit=5");
}

using namespace std::chrono_literals;

/// How long the step waits for an answer here; a hanging fake holds its answer twice as long.
constexpr auto answer_limit = 1200ms;

/// The fake's answer to the `index`-th request (from 0), asking for `name`.
using MbScript = std::function<test::MusicBrainzReply(std::size_t index, const std::string& name)>;

test::MusicBrainzReply house_for(const std::string& name, std::chrono::milliseconds delay = 0ms) {
  return {200, test::musicbrainz_body({{name, 100, {{"house", 5}}}}), delay};
}
// The body would be a valid answer, but it comes after 2400 ms, twice the limit, so it must count
// as none.
test::MusicBrainzReply hangs() { return {200, R"({"artists":[]})", 2 * answer_limit}; }
// Status 200 alone does not make an answer: this reply has to count as a miss just as the hanging
// one does.
test::MusicBrainzReply drips() { return {200, "", 0ms, true}; }

/// Seven pending artists, "Name A" most liked to "Name G", for the active profile; the step runs
/// against a fake that follows `script`.
struct SilenceFixture {
  // The script gets the bare name. The text before it is 8 characters long and one quote follows,
  // so a query of 15 characters for Name A leaves 15 - 9 = 6. A query shorter than 8 characters
  // would make substr throw.
  explicit SilenceFixture(MbScript script)
      : musicbrainz([this, script = std::move(script)](const test::MusicBrainzRequest& r) {
          // The query is artist:"NAME".
          return script(asked++, r.query.substr(8, r.query.size() - 9));
        }) {
    app.app->states.get_or_create<MusicBrainzPace>() = {0ms, answer_limit};
    set_active_spotify_profile_id(*app.app, "p1");
    Knowledge k;
    // Gives the keys name a to name g with likes from 100 down to 94, so the artists are asked in
    // the order of the alphabet.
    for (char c = 'A'; c <= 'G'; ++c)
      k.artists[std::string("name ") + static_cast<char>(c - 'A' + 'a')] = {
          std::string("Name ") + c, "", static_cast<std::uint32_t>(100 - (c - 'A')), {}, "", ""};
    EXPECT_TRUE(write_profile_knowledge(test::db_of(app), "p1", k));
    // The step works on the active dictionary in memory, and no command loads it here, so it is
    // loaded by hand.
    EXPECT_TRUE(load_active_knowledge_checked(*app.app));
    app.events.clear();
  }
  /// The names whose artist has a genre in the stored dictionary.
  std::vector<std::string> placed() {
    std::vector<std::string> names;
    const Knowledge stored = read_profile_knowledge(test::db_of(app), "p1").value();
    for (const auto& [key, artist] : stored.artists)
      if (!artist.parent.empty()) names.push_back(artist.name);
    return names;
  }
  std::string last_progress_label() {
    const auto events = app.events.named("spotify-sync-progress");
    // Without any event the label is empty, which makes a comparison fail cleanly where back() on
    // an empty list would be undefined.
    return events.empty() ? "" : Json::parse(events.back().payload)["label"].get<std::string>();
  }

  // Declared before the fake, whose route counts with it, so it is ready before the first request
  // and outlives the last.
  std::atomic<std::size_t> asked{0};
  test::FakeMusicBrainz musicbrainz;
  test::ScopedEnv musicbrainz_env{musicbrainz.env()};
  test::TestApp app;
};

TEST(MusicBrainzSilence, ThreeRequestsInARowWithoutAnAnswerEndTheStepWithWhatItFound) {
  const std::string stopped_at_5_of_7 =
      "MusicBrainz ne répond plus : étape arrêtée à 5/7 après 3 requêtes sans réponse, les genres déjà trouvés "
      "sont gardés.";
  struct Case {
    const char* why;
    MbScript script;
    std::size_t asked;
    std::vector<std::string> placed;
    bool stopped;
  };
  // Two answers and three misses make 5 requests, so F and G are never asked. With an answer at
  // indexes 0, 3 and 6, the misses come in pairs and the count starts again, so all 7 are asked.
  // Answers after 150 ms are well within the limit, and a 503 counts as an answer even though it
  // places nobody.
  const std::vector<Case> cases{
      {"hangs after two answers",
       [](std::size_t i, const std::string& name) { return i < 2 ? house_for(name) : hangs(); }, 5,
       {"Name A", "Name B"}, true},
      {"drips after two answers",
       [](std::size_t i, const std::string& name) { return i < 2 ? house_for(name) : drips(); }, 5,
       {"Name A", "Name B"}, true},
      {"never more than two misses in a row",
       [](std::size_t i, const std::string& name) { return i % 3 == 0 ? house_for(name) : hangs(); }, 7,
       {"Name A", "Name D", "Name G"}, false},
      {"slow answers all come", [](std::size_t, const std::string& name) { return house_for(name, 150ms); }, 7,
       {"Name A", "Name B", "Name C", "Name D", "Name E", "Name F", "Name G"}, false},
      {"refusals are answers", [](std::size_t, const std::string&) { return test::MusicBrainzReply{503, ""}; }, 7, {},
       false},
  };
  for (const Case& c : cases) {
    // A new fixture per case starts the request index at 0 with seven unplaced artists.
    SilenceFixture f(c.script);
    auto outcome = run_musicbrainz_step(*f.app.app);
    ASSERT_TRUE(outcome) << c.why << ": " << outcome.error();
    EXPECT_EQ(outcome->asked, c.asked) << c.why;
    // The fake's own count must agree with the outcome, which would show up a request sent twice
    // for one name.
    EXPECT_EQ(f.musicbrainz.requests().size(), c.asked) << c.why;
    EXPECT_EQ(f.placed(), c.placed) << c.why;
    EXPECT_EQ(outcome->classified, c.placed.size()) << c.why;
    if (c.stopped) {
      EXPECT_EQ(outcome->stopped, stopped_at_5_of_7) << c.why;
      // Said last, after the line of the artists placed.
      EXPECT_EQ(f.last_progress_label(), stopped_at_5_of_7) << c.why;
    } else {
      EXPECT_EQ(outcome->stopped, std::nullopt) << c.why;
    }
  }
}

}  // namespace
}  // namespace tg
