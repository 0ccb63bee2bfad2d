// Classifies 100,000 synthetic tracks (tags, titles, file names, credits, a dictionary of
// 5,000 artists) and prints the time per track.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "genre/knowledge.hpp"
#include "genre/track_classifier.hpp"

// Builds the dictionary, hands it to the slot and prepares the file names first, so that only the
// classify_track_genre calls and their inputs' selection are timed. Tags, titles and artists are
// cycled by index over lists of 10, 6 and 7, so their combination repeats every 210 tracks while
// the file name differs for each track. Counting the tracks that got a label uses every result and
// gives a figure to compare between runs.
int main() {
  using namespace tg;
  constexpr std::size_t track_count = 100'000;
  const std::vector<std::string> tags = {"Hip-Hop/Rap", "Électronique", "", "Rock", "R&B/Soul", "Songwriter",
                                         "Alternative Rock", "Drum & Bass", "Variété", "Dance"};
  const std::vector<std::string> titles = {"Freestyle (Drill)", "Anthem (Hardstyle Edit)", "Intro",
                                           "Nuit blanche", "Deep House Mix", "Lettre à ma mère (Official Video)"};
  const std::vector<std::string> artists = {"Skrillex feat. Benga", "Inconnu", "Booba", "", "Kappa x Omega",
                                            "Artiste 42 - Topic", "Chase & Status"};

  KnowledgeSlot slot;
  Knowledge dictionary;
  for (int i = 0; i < 5000; ++i) {
    // Multiples of 3 carry an empty string where the others carry "Hip-Hop": artist 3 has "",
    // artist 4 has "Hip-Hop".
    KnowledgeArtist artist{"Artiste " + std::to_string(i), "", 1, {"french hip hop"}, i % 3 ? "Hip-Hop" : "", "Rap FR"};
    dictionary.artists.emplace("artiste " + std::to_string(i), std::move(artist));
  }
  slot.replace(std::move(dictionary));

  std::vector<std::string> file_names;
  file_names.reserve(track_count);
  // Artist numbers reach 6999 but the dictionary stops at 4999, so lookups can also miss. Track
  // 7042 becomes "13 - Artiste 42 - Morceau 7042.mp3".
  for (std::size_t i = 0; i < track_count; ++i)
    file_names.push_back(std::to_string(i % 99) + " - Artiste " + std::to_string(i % 7000) + " - Morceau " +
                         std::to_string(i) + ".mp3");

  std::size_t placed = 0;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < track_count; ++i) {
    const std::string& tag = tags[i % tags.size()];
    const std::string& artist = artists[i % artists.size()];
    // An empty sample means an absent value and goes in as nullopt: track 2 has no tag, track 3 no
    // artist.
    const GenreMatch m = classify_track_genre(slot, tag.empty() ? std::nullopt : std::optional<std::string_view>(tag),
                                              titles[i % titles.size()], file_names[i],
                                              artist.empty() ? std::nullopt : std::optional<std::string_view>(artist));
    placed += m.label != sans_genre_label;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("classify_track_genre: %zu tracks in %.3f s, %.2f us per track (%zu placed)\n", track_count, seconds,
              seconds * 1e6 / static_cast<double>(track_count), placed);
  return 0;
}
