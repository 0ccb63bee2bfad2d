#pragma once
// The records of a scan: the result grouped by genre folder and the payload of the scan's
// progress event.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "genre/track.hpp"

namespace tg {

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
  /// The folder held more files than a scan reads: only the first ones met are in the groups.
  /// Written last, so that readers of the keys above are unchanged.
  bool ceilingReached = false;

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
/// Differs on purpose from the page's regrouping (`regroupScanSteps`, ui/src/lib/regroup.ts) in
/// four ways, and both stay so: ASCII case folding here, full folding there; ties of equal size
/// in byte order of the genre here, French collation there; the share rounded down here, to the
/// nearest point there; every track counted here, duplicates marked and counted nowhere there.
LocalScanResult build_scan_result(std::string root, std::vector<Track> tracks, std::uint64_t looked_up_count);

struct WorkThreads;

void write_json(JsonWriter& w, const LocalScanGroup& group);
void write_json(JsonWriter& w, const LocalScanResult& result);
void write_json(JsonWriter& w, const LocalScanProgress& progress);

/// The JSON text of the result, byte for byte to_json_text(result), its tracks written a piece at a
/// time on the given threads.
std::string scan_result_json(const LocalScanResult& result, const WorkThreads& threads);

}  // namespace tg
