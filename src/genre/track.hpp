#pragma once
// One scanned audio file as the classifiers, the scan and the page see it.

#include <cstdint>
#include <optional>
#include <string>

#include "core/record.hpp"

namespace tg {

/// One scanned audio file. Fields in the sequence of its JSON keys.
struct Track {
  std::string path;
  std::string fileName;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> year;
  std::string genre;   // a GenreMatch label, "Sans genre" or "Illisible"
  std::string folder;  // the match's path joined with "\", or the same special label
  std::optional<std::uint32_t> durationSecs;
  std::optional<std::uint32_t> bpm;
  std::optional<std::string> musicalKey;
  std::optional<std::uint32_t> bitrateKbps;

  bool operator==(const Track&) const = default;
};

/// JSON form: an object with these keys (unknown keys ignored), or an array of the twelve values.
template <>
struct RecordFields<Track> {
  static constexpr std::string_view name = "Track";
  static constexpr std::tuple fields{
      field("path", &Track::path),
      field("fileName", &Track::fileName),
      field("title", &Track::title),
      field("artist", &Track::artist),
      field("album", &Track::album),
      field("year", &Track::year),
      field("genre", &Track::genre),
      field("folder", &Track::folder),
      field("durationSecs", &Track::durationSecs),
      field("bpm", &Track::bpm),
      field("musicalKey", &Track::musicalKey),
      field("bitrateKbps", &Track::bitrateKbps),
  };
};

}  // namespace tg
