// Reclassification of a scanned track: what is left alone, what the current genre feeds back,
// and what a new genre replaces.

#include "local/reclassify.hpp"

#include <gtest/gtest.h>

#include "genre/knowledge.hpp"

namespace tg {
namespace {

using Text = std::optional<std::string>;

// The returned view borrows the characters held by the optional, so the argument has to outlive
// the call that uses it. An absent text stays absent, while a blank one is passed on as a present
// value.
std::optional<std::string_view> view(const Text& t) { return t ? std::optional<std::string_view>(*t) : std::nullopt; }

// Path, file name and BPM are the same for every row, which lets the loop below check that
// reclassifying carries path and BPM through.
Track track(std::string genre, std::string folder, Text title = {}, Text artist = {}) {
  Track t;
  t.path = "/m/x.mp3";
  t.fileName = "x.mp3";
  t.title = std::move(title);
  t.artist = std::move(artist);
  t.genre = std::move(genre);
  t.folder = std::move(folder);
  t.bpm = 120;
  return t;
}

TEST(Reclassify, Table) {
  const KnowledgeSlot empty;
  struct Case { Track in; Text new_genre; std::string genre, folder; const char* why; } cases[] = {
      {track("Illisible", "Illisible"), "Techno", "Illisible", "Illisible", "unreadable stays"},
      {track("Rock", "Rock"), "Songwriter", "Rock", "Rock", "never replaced by Sans genre"},
      {track("Sans genre", "Sans genre"), {}, "Sans genre", "Sans genre", "no evidence"},
      {track("Sans genre", "Sans genre"), "Hip-Hop/Rap", "Hip-Hop · Rap", "Hip-Hop\\Rap", "new genre"},
      {track("Électronique · Techno", "Électronique\\Techno"), {}, "Électronique", "Électronique",
       "two-level label fed back as its parent"},
      {track("Rock", "Rock", "Anthem (Hardstyle)"), "   ", "Électronique · Hardstyle", "Électronique\\Hardstyle",
       "blank new genre: current genre is the tag"},
      {track(" · Techno", "x"), {}, " · Techno", "x", "blank parent: no tag, and Sans genre replaces nothing"},
  };
  for (const auto& c : cases) {
    // In the blank row the genre given is three spaces: the current genre Rock then stands in as
    // the tag, and the title "Anthem (Hardstyle)" still moves the track to Électronique ·
    // Hardstyle.
    const Track out = reclassify_track(empty, c.in, view(c.new_genre));
    EXPECT_EQ(out.genre, c.genre) << c.why;
    EXPECT_EQ(out.folder, c.folder) << c.why;
    EXPECT_EQ(out.bpm, c.in.bpm) << c.why;
    EXPECT_EQ(out.path, c.in.path) << c.why;
  }
}

}  // namespace
}  // namespace tg
