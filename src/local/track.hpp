#pragma once
// The records of a scan: one Track per audio file, the result grouped by genre folder, and the
// payload of the scan's progress event.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/records/record.hpp"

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

/// One genre folder of a result; its tracks carry exactly its genre and folder.
struct LocalScanGroup {
  std::string genre;
  std::string folder;
  std::vector<Track> tracks;

  bool operator==(const LocalScanGroup&) const = default;
};

struct LocalScanResult {
  std::string root;
  std::uint64_t fileCount = 0;
  std::uint64_t unreadCount = 0;    // genre exactly "Illisible"
  std::uint64_t unknownCount = 0;   // genre exactly "Sans genre"
  std::uint64_t lookedUpCount = 0;  // placed by an enrichment (0 for a plain scan)
  std::uint32_t sortedPercent = 0;  // whole percentage of tracks with a real genre
  std::vector<LocalScanGroup> groups;

  bool operator==(const LocalScanResult&) const = default;
};

/// The payload of the event "local-scan-progress".
struct LocalScanProgress {
  std::string phase;  // "list", "tags", "classify" or "group"
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string label;
  std::optional<std::string> fileName;
};

/// Counts the tracks and groups them by folder (ASCII case folded), most tracks first.
LocalScanResult build_scan_result(std::string root, std::vector<Track> tracks, std::uint64_t looked_up_count);

/// The JSON text of a result, as `scan_local_library` and `enrich_local_genres` answer it.
Result<std::string> serialize_scan_result(const LocalScanResult& result);

void write_json(JsonWriter& w, const LocalScanGroup& group);
void write_json(JsonWriter& w, const LocalScanResult& result);
void write_json(JsonWriter& w, const LocalScanProgress& progress);

}  // namespace tg
