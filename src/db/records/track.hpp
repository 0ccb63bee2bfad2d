#pragma once
// The audio files of a saved analysis and the genre-folder groups that carry them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/record.hpp"

namespace tg {

/// One audio file of an analysis: one row of `tracks`, columns in field order after `scan_id`.
struct DbTrack {
  std::string path;
  std::string file_name;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> year;
  std::string genre;
  std::string folder;
  std::optional<double> duration_secs;
  std::optional<double> bpm;
  std::optional<std::string> musical_key;
  std::optional<std::int64_t> bitrate_kbps;

  bool operator==(const DbTrack&) const = default;
};

template <>
struct RecordFields<DbTrack> {
  static constexpr std::string_view name = "DbTrack";
  static constexpr std::tuple fields{
      field("path", &DbTrack::path),
      field("fileName", &DbTrack::file_name),
      field("title", &DbTrack::title),
      field("artist", &DbTrack::artist),
      field("album", &DbTrack::album),
      field("year", &DbTrack::year),
      field("genre", &DbTrack::genre),
      field("folder", &DbTrack::folder),
      field("durationSecs", &DbTrack::duration_secs),
      field("bpm", &DbTrack::bpm),
      field("musicalKey", &DbTrack::musical_key),
      field("bitrateKbps", &DbTrack::bitrate_kbps),
  };
};

/// One genre-folder group of an analysis result. No table holds groups: a save keeps only the
/// tracks, each with its own genre and folder.
struct DbGenreGroup {
  std::string genre;
  std::string folder;
  std::vector<DbTrack> tracks;

  bool operator==(const DbGenreGroup&) const = default;
};

template <>
struct RecordFields<DbGenreGroup> {
  static constexpr std::string_view name = "DbGenreGroup";
  static constexpr std::tuple fields{
      field("genre", &DbGenreGroup::genre),
      field("folder", &DbGenreGroup::folder),
      field("tracks", &DbGenreGroup::tracks),
  };
};

}  // namespace tg
