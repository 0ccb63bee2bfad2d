// Scan results: counts, grouping by folder, ranking, and the JSON forms.

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "app/runtime.hpp"
#include "local/scan_result.hpp"
#include "local/scan_workers.hpp"

namespace tg {
namespace {

Track track(std::string genre, std::string folder, std::string file = "a.mp3") {
  Track t;
  // The path is built before the name is moved into fileName; in the other order it could end up
  // without the name.
  t.path = "/m/" + file;
  t.fileName = std::move(file);
  t.genre = std::move(genre);
  t.folder = std::move(folder);
  return t;
}

// Writes each group as folder and track count, such as "Rock:2", so one comparison checks the
// order, the folder text and the size together.
std::vector<std::string> folders_of(const LocalScanResult& r) {
  std::vector<std::string> out;
  for (const auto& g : r.groups) out.push_back(g.folder + ":" + std::to_string(g.tracks.size()));
  return out;
}

TEST(ScanResult, EmptyListEchoesRootAndCount) {
  const auto r = build_scan_result("/music", {}, 7);
  EXPECT_EQ(r.root, "/music");
  // The looked-up count is passed in by the caller and echoed, even with no track to count.
  EXPECT_EQ(r.lookedUpCount, 7u);
  EXPECT_EQ(r.fileCount, 0u);
  EXPECT_EQ(r.sortedPercent, 0u);
  EXPECT_TRUE(r.groups.empty());
}

TEST(ScanResult, CountsAndSortedPercent) {
  // The percentage is the share of tracks that are neither unread nor unknown, rounded down: one
  // unknown among three leaves 2 of 3, so 66. The last row shows that the two labels are matched
  // exactly, since a lower-case "sans genre" and an "illisible " with a trailing space count as
  // sorted, giving 100.
  struct Case { std::vector<std::string> genres; std::uint64_t unread, unknown; std::uint32_t percent; } cases[] = {
      {{"Rock", "Jazz", "Sans genre"}, 0, 1, 66},
      {{"Sans genre", "Illisible"}, 1, 1, 0},
      {{"Illisible", "Illisible", "Rock"}, 2, 0, 33},
      {{"sans genre", "illisible "}, 0, 0, 100},
  };
  for (const auto& c : cases) {
    std::vector<Track> tracks;
    for (const auto& g : c.genres) tracks.push_back(track(g, g));
    const auto r = build_scan_result("/m", tracks, 0);
    EXPECT_EQ(r.fileCount, c.genres.size());
    EXPECT_EQ(r.unreadCount, c.unread);
    EXPECT_EQ(r.unknownCount, c.unknown);
    EXPECT_EQ(r.sortedPercent, c.percent);
  }
}

TEST(ScanResult, GroupsFoldAsciiCaseAndKeepTheFirstTrackTexts) {
  // Grouping goes by folder, not by genre: "rock!" differs from "Rock" as a genre, yet its folder
  // "rock" folds to the same key. The joining track then takes over the genre and folder texts of
  // the first one, while its file name is kept.
  const auto r = build_scan_result("/m", {track("Rock", "Rock", "1.mp3"), track("rock!", "rock", "2.mp3"),
                                          track("Électro", "Électro"), track("électro", "électro")}, 0);
  ASSERT_EQ(r.groups.size(), 3u);
  EXPECT_EQ(r.groups[0].folder, "Rock");
  EXPECT_EQ(r.groups[0].genre, "Rock");
  ASSERT_EQ(r.groups[0].tracks.size(), 2u);
  EXPECT_EQ(r.groups[0].tracks[1].fileName, "2.mp3");
  EXPECT_EQ(r.groups[0].tracks[1].genre, "Rock");
  EXPECT_EQ(r.groups[0].tracks[1].folder, "Rock");
  // Accented capitals are not folded: two groups, by genre in byte order.
  EXPECT_EQ(folders_of(r), (std::vector<std::string>{"Rock:2", "Électro:1", "électro:1"}));
}

TEST(ScanResult, RanksByCountThenGenreThenKey) {
  // Zouk leads with six tracks although it was added last, and Jazz precedes Rap because the tie
  // at five goes to the genre. The two "Same" groups tie on count and genre as well, so folder a
  // comes before b, and "Samey" follows them.
  std::vector<Track> tracks;
  for (int i = 0; i < 5; ++i) tracks.push_back(track("Rap", "Rap"));
  for (int i = 0; i < 5; ++i) tracks.push_back(track("Jazz", "Jazz"));
  for (int i = 0; i < 6; ++i) tracks.push_back(track("Zouk", "Zouk"));
  tracks.push_back(track("Same", "b"));
  tracks.push_back(track("Same", "a"));
  tracks.push_back(track("Samey", "c"));
  const auto r = build_scan_result("/m", tracks, 0);
  EXPECT_EQ(folders_of(r), (std::vector<std::string>{"Zouk:6", "Jazz:5", "Rap:5", "a:1", "b:1", "c:1"}));
}

TEST(ScanResult, JsonKeepsEveryKeyInOrder) {
  // Title, album, year, BPM and key stay unset here: they must appear as null in the text rather
  // than be dropped from it.
  Track t = track("Rock", "Rock");
  t.artist = "Kappa";
  t.durationSecs = 215;
  t.bitrateKbps = 320;
  EXPECT_EQ(to_json_text(t),
            R"({"path":"/m/a.mp3","fileName":"a.mp3","title":null,"artist":"Kappa","album":null,"year":null,)"
            R"("genre":"Rock","folder":"Rock","durationSecs":215,"bpm":null,"musicalKey":null,"bitrateKbps":320})");
  // The root holds a single backslash, which the JSON text below shows doubled by escaping.
  const auto r = build_scan_result("C:\\m", {t}, 1);
  const std::string text = to_json_text(r);
  EXPECT_TRUE(text.starts_with(R"({"root":"C:\\m","fileCount":1,"unreadCount":0,"unknownCount":0,)"
                                R"("lookedUpCount":1,"sortedPercent":100,"groups":[{"genre":"Rock","folder":"Rock","tracks":[{)"))
      << text;
  LocalScanProgress p{"tags", 3, 10, "Lecture des tags", std::nullopt};
  EXPECT_EQ(to_json_text(p), R"({"phase":"tags","done":3,"total":10,"label":"Lecture des tags","fileName":null})");
}

// The answer written a piece at a time on several threads is the one-thread text byte for byte:
// groups larger than a piece, empty results, and texts holding control characters (the pieces are
// put in place at marks that only an unescaped control character could imitate).
TEST(ScanResult, JsonWrittenOnThreadsIsTheOneThreadText) {
  std::vector<Track> many;
  // Of the 700 tracks, 234 are Jazz (the multiples of three from 0 to 699) and 466 are Rock, so
  // both groups are long enough to be cut into pieces. The titles mix a control character, quotes,
  // an accent and a newline, so that escaping is exercised inside the pieces.
  for (int i = 0; i < 700; ++i) {
    Track t = track(i % 3 == 0 ? "Jazz" : "Rock", i % 3 == 0 ? "Jazz" : "Rock", "t" + std::to_string(i) + ".mp3");
    t.title = "Titre\x01 " + std::to_string(i) + " \"é\"\n";
    // One track in seven has a BPM and the others write null. The first one has BPM 0, which is a
    // present value.
    if (i % 7 == 0) t.bpm = static_cast<std::uint32_t>(i);
    many.push_back(std::move(t));
  }
  many.push_back(track("Sans\x01genre", "Sans\x01genre"));
  struct Case { const char* name; LocalScanResult result; } cases[] = {
      {"empty", build_scan_result("/m\x01", {}, 0)},
      {"one track", build_scan_result("/m", {track("Rock", "Rock")}, 1)},
      {"groups of several pieces", build_scan_result("/m", many, 0)},
  };
  // Set by hand on the finished result, so the comparison also covers a ceiling flag that is true.
  cases[2].result.ceilingReached = true;
  BlockingPool pool(4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string alone = to_json_text(c.result);
    // One thread goes through the piecewise writer too, so a difference in the cutting shows up
    // apart from one in the threading.
    for (std::size_t threads : {1u, 4u}) EXPECT_EQ(scan_result_json(c.result, {&pool, threads}), alone);
  }
}

TEST(TrackReader, ReadsObjectsAndTwelveValueArrays) {
  // The base object holds just the four required keys. The two helpers below work on a copy, so no
  // row affects another.
  const Json base = {{"path", "/m/a.mp3"}, {"fileName", "a.mp3"}, {"genre", "Rock"}, {"folder", "Rock"}};
  auto with = [&](const char* key, Json value) {
    Json j = base;
    j[key] = std::move(value);
    return j;
  };
  auto without = [&](const char* key) {
    Json j = base;
    j.erase(key);
    return j;
  };
  // An empty error means the read must succeed. BPM has to be an integer in the range of u32:
  // 4294967295 passes, 4294967296 is too large, and 120.0 is refused as a floating point number
  // even though it has no fraction.
  struct Case { Json in; std::string error; const char* why; } cases[] = {
      {base, "", "required keys only"},
      {with("bpm", nullptr), "", "null BPM"},
      {with("rating", 5), "", "unknown key ignored"},
      {with("bpm", 4294967295u), "", "largest BPM"},
      {without("genre"), "missing field `genre`", "missing genre"},
      {with("genre", nullptr), "invalid type: null, expected a string", "null genre"},
      {with("bpm", 120.0), "invalid type: floating point `120.0`, expected u32", "fraction"},
      {with("bpm", -1), "invalid value: integer `-1`, expected u32", "negative"},
      {with("bpm", 4294967296u), "invalid value: integer `4294967296`, expected u32", "too large"},
      {with("title", 5), "invalid type: integer `5`, expected a string", "title of another type"},
      {Json::array({"/m/a.mp3", "a.mp3", nullptr, "K", nullptr, nullptr, "Rock", "Rock", 1, 2, nullptr, 3}), "",
       "array form"},
      {Json::array({"/m/a.mp3", "a.mp3"}), "invalid length 2, expected struct Track with 12 elements", "short array"},
      {"x", R"(invalid type: string "x", expected struct Track)", "string"},
  };
  for (const auto& c : cases) {
    const auto track = read_json<Track>(c.in);
    EXPECT_EQ(track ? "" : track.error(), c.error) << c.why;
  }
  const auto read = read_json<Track>(with("bpm", 128));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->bpm, 128u);
  EXPECT_EQ(read->title, std::nullopt);
  // Index 10 is the array row, counted from zero, so a row inserted above it would shift the
  // index. In that form the position gives the field: "K" in fourth place is the artist and the
  // final 3 the bit rate.
  const auto array = read_json<Track>(cases[10].in);
  ASSERT_TRUE(array);
  EXPECT_EQ(array->artist, "K");
  EXPECT_EQ(array->bitrateKbps, 3u);
  // The first element is valid; the second, without its path, is enough to make the whole list
  // fail.
  EXPECT_FALSE(read_json<std::vector<Track>>(Json::array({base, without("path")})));
}

}  // namespace
}  // namespace tg
