// The floors of src/: an include never runs upward. Every folder of src/ has its floor here, from
// the ground; a file may include its own folder and any folder below it, never one above. A new
// folder fails the test until it is given a floor.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace tg {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 20> floors{
    "core",                   // the toolkit: results, text, JSON, the record mechanism
    "app",                    // the application handle, the runtime, identity and data folder
    "genre",                  // the genre model, the classifiers and the in-memory dictionary they read
    "security",               // secret box, credential store, path guard, audio signatures
    "db",                     // the store: connection, schema, meta, one file per table
    "net",                    // the libcurl client layer and the loopback listener
    "accounts",               // users, session, preferences, local auth, the session gate, favourites, presets
    "spotify_profiles",       // stored Spotify profiles, the active profile slot, import snapshots
    "spotify_api",            // the Spotify Web API client: tokens, sign-in, request rule, records, bulk reads
    "dictionary",             // the active artist dictionary, its files, summaries and commands
    "cloud",                  // the cloud link and the dictionary's sync with the cloud service
    "spotify_account",        // the linked account: status, connect, resume, disconnect, reading its likes
    "local",                  // the local library: scan, scan history, covers, organisation
    "genre_lookup",           // the online genre lookup and its command for the local tracks
    "dictionary_enrichment",  // the dictionary's enrichment from the music services
    "likes_sync",             // the likes import command: read the likes, enrich, sync with the cloud
    "startup",                // setup and the start-up steps
    "host",                   // the process's host: entry, dispatch, the command table, the transports
    "shell",                  // the WebKitGTK window
    "",                       // the process entry (src/main.cpp)
};

std::size_t floor_of(std::string_view folder) {
  return static_cast<std::size_t>(std::find(floors.begin(), floors.end(), folder) - floors.begin());
}

struct Upward {
  std::string file;
  int line = 0;
  std::string include;
};

// The first folder of a path under src/ ("" for a file at its root).
std::string top_folder(const fs::path& relative) {
  auto it = relative.begin();
  return std::next(it) == relative.end() ? std::string() : it->string();
}

TEST(Layering, EveryFolderOfSrcHasAFloor) {
  const fs::path src = fs::path(TUNEGROVE_SOURCE_DIR) / "src";
  for (const auto& entry : fs::directory_iterator(src)) {
    if (!entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    EXPECT_LT(floor_of(name), floors.size()) << "src/" << name << "/ has no floor in tests/layering_test.cpp";
  }
}

TEST(Layering, NoIncludeRunsUpward) {
  const fs::path src = fs::path(TUNEGROVE_SOURCE_DIR) / "src";
  std::vector<Upward> upward;
  std::size_t includes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), src);
    const std::size_t own = floor_of(top_folder(relative));
    std::ifstream in(entry.path());
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
      ++number;
      std::string_view line = text;
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
      if (!line.starts_with("#include \"")) continue;
      line.remove_prefix(10);
      const std::string target(line.substr(0, line.find('"')));
      ++includes;
      // A name without a folder is a file beside the includer (an .inc table, a generated header).
      if (target.find('/') == std::string::npos) continue;
      const std::size_t floor = floor_of(target.substr(0, target.find('/')));
      if (floor > own) upward.push_back({relative.string(), number, target});
    }
  }
  EXPECT_GT(includes, 100u) << "the scan read no includes: is TUNEGROVE_SOURCE_DIR right?";
  for (const Upward& u : upward)
    ADD_FAILURE() << "src/" << u.file << ":" << u.line << " includes \"" << u.include
                  << "\", a floor above its own (see the floors in tests/layering_test.cpp)";
}

}  // namespace
}  // namespace tg
