#pragma once
// Cleaning of file names and tag texts of a personal collection («01 - Artist - Title.mp3»,
// «._Title.mp3», «Song (Official Video)»), and the values read out of them.
//
// `strip_leading_junk`, `strip_title_markers` and `strip_track_number` also make the page's preview
// of new file names (ui/src/lib/targetNames.ts): the two must match (tests/data/rename_cases.json).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tg {

/// Without leading "._" / "./" pairs and leading dots, dashes, underscores and spaces.
std::string strip_leading_junk(std::string_view text);

/// Without a leading track number of one to three digits («01 - », «(03) », «[7]»).
std::string strip_track_number(std::string_view text);

/// Without the video-site markers («(Official Video)», «(HQ)» …), white space collapsed.
std::string strip_title_markers(std::string_view text);

/// A tempo of 60 to 220 written next to "bpm".
std::optional<std::uint32_t> find_bpm_in_text(std::string_view text);

struct ParsedFileName {
  std::optional<std::string> title;
  std::optional<std::string> artist;

  bool operator==(const ParsedFileName&) const = default;
};

/// The title and artist a file name gives («Artist - Title», «Title feat. Guest»).
ParsedFileName parse_track_file_name(std::string_view file_name);

}  // namespace tg
