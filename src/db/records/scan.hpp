#pragma once
// A saved library analysis: its summary, its full result, what a save receives, and the two
// lists of the summary that are stored as JSON text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "db/records/track.hpp"

namespace tg {

/// One of the largest genre groups of an analysis, listed in its summary.
struct DbGenrePeek {
  std::string genre;
  std::string folder;
  std::int64_t count = 0;

  bool operator==(const DbGenrePeek&) const = default;
};

template <>
struct RecordFields<DbGenrePeek> {
  static constexpr std::string_view name = "DbGenrePeek";
  static constexpr std::tuple fields{
      field("genre", &DbGenrePeek::genre),
      field("folder", &DbGenrePeek::folder),
      field("count", &DbGenrePeek::count),
  };
};

/// One entry of an analysis' improvement log.
struct DbDetectionEvent {
  std::int64_t at = 0;
  double percent = 0;
  double delta = 0;
  std::string reason;

  bool operator==(const DbDetectionEvent&) const = default;
};

template <>
struct RecordFields<DbDetectionEvent> {
  static constexpr std::string_view name = "DbDetectionEvent";
  static constexpr std::tuple fields{
      field("at", &DbDetectionEvent::at),
      field("percent", &DbDetectionEvent::percent),
      field("delta", &DbDetectionEvent::delta),
      field("reason", &DbDetectionEvent::reason),
  };
};

/// The summary of one analysis: one row of `library_scans`.
struct DbLibraryScan {
  std::string id;
  std::string user_id;
  std::string root;
  std::int64_t saved_at = 0;
  std::optional<std::string> selected_folder;
  std::string mode;
  std::int64_t file_count = 0;
  std::int64_t unread_count = 0;
  std::int64_t unknown_count = 0;
  std::int64_t looked_up_count = 0;
  double sorted_percent = 0;
  std::int64_t group_count = 0;
  std::int64_t folder_count = 0;
  double duration_secs = 0;
  std::vector<DbGenrePeek> top_genres;
  std::vector<DbDetectionEvent> detection_log;
  bool is_active = false;

  bool operator==(const DbLibraryScan&) const = default;
};

template <>
struct RecordFields<DbLibraryScan> {
  static constexpr std::string_view name = "DbLibraryScan";
  static constexpr std::tuple fields{
      field("id", &DbLibraryScan::id),
      field("userId", &DbLibraryScan::user_id),
      field("root", &DbLibraryScan::root),
      field("savedAt", &DbLibraryScan::saved_at),
      field("selectedFolder", &DbLibraryScan::selected_folder),
      field("mode", &DbLibraryScan::mode),
      field("fileCount", &DbLibraryScan::file_count),
      field("unreadCount", &DbLibraryScan::unread_count),
      field("unknownCount", &DbLibraryScan::unknown_count),
      field("lookedUpCount", &DbLibraryScan::looked_up_count),
      field("sortedPercent", &DbLibraryScan::sorted_percent),
      field("groupCount", &DbLibraryScan::group_count),
      field("folderCount", &DbLibraryScan::folder_count),
      field("durationSecs", &DbLibraryScan::duration_secs),
      field("topGenres", &DbLibraryScan::top_genres),
      field("detectionLog", &DbLibraryScan::detection_log),
      field("isActive", &DbLibraryScan::is_active),
  };
};

/// The full result of one analysis, with the keys of the folder scan's own answer.
struct DbScanResult {
  std::string root;
  std::int64_t file_count = 0;
  std::int64_t unread_count = 0;
  std::int64_t unknown_count = 0;
  std::int64_t looked_up_count = 0;
  double sorted_percent = 0;
  std::vector<DbGenreGroup> groups;

  bool operator==(const DbScanResult&) const = default;
};

template <>
struct RecordFields<DbScanResult> {
  static constexpr std::string_view name = "DbScanResult";
  static constexpr std::tuple fields{
      field("root", &DbScanResult::root),
      field("fileCount", &DbScanResult::file_count),
      field("unreadCount", &DbScanResult::unread_count),
      field("unknownCount", &DbScanResult::unknown_count),
      field("lookedUpCount", &DbScanResult::looked_up_count),
      field("sortedPercent", &DbScanResult::sorted_percent),
      field("groups", &DbScanResult::groups),
  };
};

/// What a save receives: the summary and the full result, which nothing ties together.
struct DbSaveScanPayload {
  DbLibraryScan scan;
  DbScanResult result;

  bool operator==(const DbSaveScanPayload&) const = default;
};

template <>
struct RecordFields<DbSaveScanPayload> {
  static constexpr std::string_view name = "DbSaveScanPayload";
  static constexpr std::tuple fields{
      field("scan", &DbSaveScanPayload::scan),
      field("result", &DbSaveScanPayload::result),
  };
};

/// The `top_genres` column of `library_scans` read back; the row reader makes an error an empty list.
inline Result<std::vector<DbGenrePeek>> read_top_genres_text(std::string_view text) {
  return read_record_text<std::vector<DbGenrePeek>>(text);
}
/// The `detection_log` column of `library_scans` read back, like `read_top_genres_text`.
inline Result<std::vector<DbDetectionEvent>> read_detection_log_text(std::string_view text) {
  return read_record_text<std::vector<DbDetectionEvent>>(text);
}

}  // namespace tg
