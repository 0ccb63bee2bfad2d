// The dictionary as genre groups: the labels, the sort with "À classer" last, the 48-name cap,
// likes summed without wrapping, and the three dictionary commands through the dispatcher.

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "dictionary/active_knowledge.hpp"
#include "dictionary/summary.hpp"
#include "spotify_profiles/active_profile.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

// Builds small dictionaries in memory, or stores them under a profile, and checks how artists fall
// into genre groups. The two helpers feed the label and summary functions directly. For the
// command tests, store_dictionary makes the profile active before it saves, because the save names
// no profile; a command then goes through the dispatcher and its answer is compared as JSON. The
// active profile is state shared by these calls, so the order in which dictionaries are stored
// decides where a test starts.
KnowledgeArtist artist(std::string name, std::string parent, std::string sub = "", std::uint32_t likes = 0) {
  return {std::move(name), "", likes, {}, std::move(parent), std::move(sub)};
}

Knowledge dictionary_of(std::initializer_list<std::pair<std::string, KnowledgeArtist>> artists) {
  Knowledge knowledge;
  // emplace keeps the first entry when a key is listed twice, so a repeated key in a test would
  // silently lose its second artist.
  for (const auto& [key, a] : artists) knowledge.artists.emplace(key, a);
  return knowledge;
}

TEST(KnowledgeLabels, ParentSubAndUnclassified) {
  struct Case {
    const char* why;
    KnowledgeArtist artist;
    KnowledgeLabels labels;
  };
  // The expected pair is the label, then the folder; they differ in the separator alone. A sub is
  // dropped when it equals the parent apart from letter case, but Rockabilly, which merely starts
  // with Rock, is kept. Without a parent the sub is ignored, even when it is set.
  const Case cases[] = {
      {"no_parent", artist("a", "", "Punk"), {"À classer", "À classer"}},
      {"no_sub", artist("a", "Rock"), {"Rock", "Rock"}},
      {"sub_equal_but_case", artist("a", "Electro", "electro"), {"Electro", "Electro"}},
      {"sub_longer", artist("a", "Rock", "Rockabilly"), {"Rock · Rockabilly", "Rock\\Rockabilly"}},
      {"parent_and_sub", artist("a", "Rock", "Punk"), {"Rock · Punk", "Rock\\Punk"}},
      {"spaces_only_parent_is_set", artist("a", " "), {" ", " "}},
  };
  for (const auto& c : cases) EXPECT_EQ(knowledge_group_label(c.artist), c.labels) << c.why;
}

TEST(KnowledgeSummaryBuild, EmptyDictionaryHasNoGroups) {
  const KnowledgeSummary summary = summarize_knowledge(Knowledge{}, true);
  EXPECT_EQ(to_json_text(summary),
            R"({"syncedAt":null,"displayName":null,"likedCount":0,"artistCount":0,"classifiedArtists":0,"groups":[]})");
}

TEST(KnowledgeSummaryBuild, GroupsSortedUnclassifiedLastThenLikesThenGenreBytes) {
  // Likes are summed per group before sorting: Rock 3 + rock 4 = 7 puts that group first. Jazz,
  // Rap and Électro tie at 5 and fall back to byte order. The 900 likes without a parent would
  // lead if the unclassified group were sorted like the others.
  Knowledge knowledge = dictionary_of({
      {"a", artist("A", "", "", 900)},
      {"b", artist("B", "Rap", "", 5)},
      {"c", artist("C", "Jazz", "", 5)},
      {"d", artist("D", "Rock", "", 3)},
      {"e", artist("E", "rock", "", 4)},
      {"f", artist("F", "Électro", "", 5)},
      {"g", artist("G", "Rock", "Punk", 1)},
  });
  // The artists' likes add up to 923, so the 40 expected below shows that likedCount is carried
  // over from the dictionary and not summed.
  knowledge.likedCount = 40;
  knowledge.syncedAt = "1700000000";
  knowledge.displayName = "Ana";
  const KnowledgeSummary summary = summarize_knowledge(knowledge, true);
  EXPECT_EQ(summary.artistCount, 7u);
  EXPECT_EQ(summary.classifiedArtists, 6u);
  std::vector<std::string> order;
  for (const auto& group : summary.groups) order.push_back(group.genre + ":" + std::to_string(group.likes));
  // Rock and rock share one group named by the first met (key "d"); "É" sorts after ASCII.
  EXPECT_EQ(order, (std::vector<std::string>{"Rock:7", "Jazz:5", "Rap:5", "Électro:5", "Rock · Punk:1", "À classer:900"}));
  // E has more likes than D (4 against 3) yet comes second, so names inside a group are not
  // ordered by likes.
  EXPECT_EQ(summary.groups[0].artists, (std::vector<std::string>{"D", "E"}));
  EXPECT_EQ(summary.groups[0].artistCount, 2u);
  EXPECT_EQ(to_json_text(summary.groups[4]),
            R"({"genre":"Rock · Punk","folder":"Rock\\Punk","artistCount":1,"likes":1,"artists":["G"]})");
  EXPECT_TRUE(to_json_text(summary).starts_with(
      R"({"syncedAt":"1700000000","displayName":"Ana","likedCount":40,"artistCount":7,"classifiedArtists":6,"groups":[)"));
}

TEST(KnowledgeSummaryBuild, FortyEightNamesAtMostAndNoneWithoutNames) {
  Knowledge knowledge;
  // Sixty artists in one genre go past the cap. Starting the key numbers at 100 gives them equal
  // width, so key order follows i.
  for (int i = 0; i < 60; ++i) knowledge.artists.emplace("k" + std::to_string(100 + i), artist("N" + std::to_string(i), "Jazz"));
  const auto with_names = summarize_knowledge(knowledge, true);
  ASSERT_EQ(with_names.groups.size(), 1u);
  EXPECT_EQ(with_names.groups[0].artists.size(), 48u);
  EXPECT_EQ(with_names.groups[0].artistCount, 60u);
  // With false the names are left out, but artistCount must still count the whole group.
  const auto without = summarize_knowledge(knowledge, false);
  EXPECT_TRUE(without.groups[0].artists.empty());
  EXPECT_EQ(without.groups[0].artistCount, 60u);
}

TEST(KnowledgeSummaryBuild, GroupLikesStopAtTheLargestU32) {
  constexpr std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
  // In 32 bits, max - 1 + 5 would wrap round to 3. The sum has to stop at max, and stay there when
  // the third artist adds max again.
  const Knowledge knowledge = dictionary_of({
      {"a", artist("A", "Rock", "", max - 1)},
      {"b", artist("B", "Rock", "", 5)},
      {"c", artist("C", "Rock", "", max)},
  });
  EXPECT_EQ(summarize_knowledge(knowledge, false).groups[0].likes, max);
}

// ---------------------------------------------------------------- the commands

// Makes `profile` active and stores `knowledge` as its dictionary.
void store_dictionary(test::TestApp& app, const std::string& profile, const Knowledge& knowledge) {
  set_active_spotify_profile_id(*app.app, profile);
  // A failed ASSERT in a void helper leaves the helper alone; the calling test still runs on.
  ASSERT_TRUE(save_active_knowledge(*app.app, knowledge));
}

TEST(KnowledgeCommands, GroupArtistsMatchesTheFolderTrimmedAndAsciiLowered) {
  test::TestApp app;
  store_dictionary(app, "p1",
                   dictionary_of({
                       {"x", artist("bravo", "Rock", "Punk", 2)},
                       {"y", artist("Zulu", "Rock", "Punk", 2)},
                       {"z", artist("Alpha", "Rock", "Punk", 9)},
                       {"w", artist("Other", "Rock")},
                       {"v", artist("Pending", "")},
                   }));
  // The C++ escape gives one backslash, so the folder asked is rock\punk once trimmed and lowered.
  // Alpha leads with 9 likes; Zulu and bravo tie at 2 and go by bytes, where upper case comes
  // first. Other sits in the parent folder Rock and is not listed.
  EXPECT_EQ(test::ok_value(app.call("knowledge_group_artists", {{"folder", "  rock\\PUNK \n"}})),
            Json::parse(R"(["Alpha","Zulu","bravo"])"));
  EXPECT_EQ(test::ok_value(app.call("knowledge_group_artists", {{"folder", "À classer"}})), Json::parse(R"(["Pending"])"));
  // Lowering touches ASCII letters alone, so à and À stay different and no folder matches. The
  // answer is an empty list, not an error.
  EXPECT_EQ(test::ok_value(app.call("knowledge_group_artists", {{"folder", "à classer"}})), Json::array());
  // A blank folder must not be taken for the blank parent of Pending.
  EXPECT_EQ(test::ok_value(app.call("knowledge_group_artists", {{"folder", "   "}})), Json::array());
}

TEST(KnowledgeCommands, DumpAnswersTheStoredDictionaryInItsJsonForm) {
  test::TestApp app;
  Knowledge knowledge = dictionary_of({{"alpha", {"Alpha", "sp1", 3, {"indie rock"}, "Rock", "Indé"}}});
  knowledge.likedCount = 3;
  knowledge.syncedAt = "1700000000";
  store_dictionary(app, "p1", knowledge);
  shared_knowledge(*app.app).replace(Knowledge{});  // the dump reloads from storage
  EXPECT_EQ(app.call("knowledge_dump").json,
            R"({"version":1,"syncedAt":"1700000000","displayName":null,"likedCount":3,"artists":{"alpha":)"
            R"({"name":"Alpha","spotifyId":"sp1","likes":3,"rawGenres":["indie rock"],"parent":"Rock","sub":"Indé"}}})");
}

TEST(KnowledgeCommands, ActivateLoadsTheProfileAndABlankIdChangesNothing) {
  test::TestApp app;
  store_dictionary(app, "p2", dictionary_of({{"b", artist("B", "Jazz", "", 4)}}));
  // Storing p1 last leaves it active, so the call below really has to switch to p2.
  store_dictionary(app, "p1", dictionary_of({{"a", artist("A", "Rock", "", 1)}, {"c", artist("C", "")}}));

  const Reply activated = app.call("activate_spotify_profile", {{"profileId", " p2 "}});
  EXPECT_EQ(activated.json,
            R"({"syncedAt":null,"displayName":null,"likedCount":0,"artistCount":1,"classifiedArtists":1,)"
            R"("groups":[{"genre":"Jazz","folder":"Jazz","artistCount":1,"likes":4,"artists":[]}]})");
  EXPECT_EQ(get_active_spotify_profile_id(*app.app), "p2");

  // The single-profile era's files take the activated profile's names (when it has none yet).
  const std::filesystem::path data = app.app->data_dir;
  // p2 is already active at this point, so activating the same profile again must also move these
  // files.
  test::write_file(data / "knowledge.json", "{}");
  test::write_file(data / "spotify-auth.json", "{}");
  test::ok_value(app.call("activate_spotify_profile", {{"profileId", "p2"}}));
  EXPECT_TRUE(std::filesystem::exists(data / "knowledge" / "p2.json"));
  EXPECT_TRUE(std::filesystem::exists(data / "spotify-auth" / "p2.json"));
  EXPECT_FALSE(std::filesystem::exists(data / "knowledge.json"));

  const Reply blank = app.call("activate_spotify_profile", {{"profileId", " \t"}});
  // The blank id still answers with the counts of p2, but its groups stay empty, unlike the Jazz
  // group in the first activation.
  EXPECT_EQ(blank.json,
            R"({"syncedAt":null,"displayName":null,"likedCount":0,"artistCount":1,"classifiedArtists":1,"groups":[]})");
  EXPECT_EQ(get_active_spotify_profile_id(*app.app), "p2");
}

}  // namespace
}  // namespace tg
