#pragma once
// The folder scan: walk a music folder, keep the files the path guard accepts, read their tags
// (the file name where tags are missing), classify each track, give tracks without a genre the
// usual folder of their artist, and group them by genre folder, with progress events.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "local/scan_result.hpp"

namespace tg {

class App;
class BlockingPool;
class GuardedRoot;
class JsonWriter;
class KnowledgeSlot;

/// At most this many accepted files per scan; the walk stops there. Must match `scanCeilingFiles`
/// in ui/src/lib/histories.ts, which names it in the analysis log.
inline constexpr std::size_t max_scan_files = 50'000;
/// Entries deeper than this many levels below the folder are not visited (a file directly
/// inside the folder is at level 1).
inline constexpr std::size_t max_scan_depth = 32;

inline constexpr std::string_view scan_crash_text =
    "Crash pendant l'analyse (souvent un titre avec accents). Relance Relire — le bug a été corrigé.";

/// How a scan reads its files. The walk's file checks and the tag reading (with the classifier)
/// run on the scan's own thread and, when `threads` is above one, on up to `threads - 1` helper
/// jobs of `pool` that take files in walk order as they come free (local/scan_workers.hpp). Whatever the count, the answer, the order of its tracks and the events (sent from the
/// scan's thread alone, in walk order) are those of a scan on one thread. A busy pool only means
/// fewer helpers: the scan never waits for a helper that has not started.
struct ScanOptions {
  BlockingPool* pool = nullptr;
  std::size_t threads = 1;
  /// The walk's ceiling (max_scan_files; lowered by tests).
  std::size_t file_limit = max_scan_files;
};

/// The number of threads a scan reads tags on: the cores this process may run on, at most 8
/// (past that the disk, not the parser, sets the pace).
std::size_t scan_reader_threads();

/// The answer of `scan_local_library`: the JSON text of its LocalScanResult, written on the scan's
/// threads (a whole library's answer is megabytes of text).
struct LocalScanAnswer {
  std::string json;
};

void write_json(JsonWriter& w, const LocalScanAnswer& answer);

/// The command `scan_local_library`: grants `root`, scans it on the blocking pool, and answers
/// the grouped result. Fails with the path guard's text, the scan's, or scan_crash_text.
Result<LocalScanAnswer> scan_local_library(App& app, const std::string& root);

/// The scan behind a catcher: any exception inside it gives scan_crash_text.
/// `progress` receives the events ("local-scan-progress"); null sends none.
Result<LocalScanResult> guarded_library_scan(App* progress, const KnowledgeSlot& knowledge, std::string_view root,
                                             ScanOptions options = {});

/// The scan itself. When the folder holds more accepted files than the ceiling, the first ones met
/// are scanned, `ceilingReached` is set and the labels say that the rest is not analysed.
Result<LocalScanResult> scan_music_folder(App* progress, const KnowledgeSlot& knowledge, std::string_view root,
                                          ScanOptions options = {});

/// The walk: the files of the root the path guard accepts, depth first in the order the file
/// system lists them, links never followed, at most max_scan_depth levels and `limit` files; each
/// file is looked up from the root's descriptor. The guard's checks run on the threads of `options`
/// (its `file_limit` is not used here); the list is the same whatever their number.
std::vector<std::filesystem::path> list_scan_files(const GuardedRoot& root, std::size_t limit = max_scan_files,
                                                   const ScanOptions& options = {});

/// The same walk of `folder` (in canonical form), opened for this walk alone.
std::vector<std::filesystem::path> list_scan_files(const std::filesystem::path& folder,
                                                   std::size_t limit = max_scan_files,
                                                   const ScanOptions& options = {});

/// Emits one "local-scan-progress" event; nothing without a sink.
void emit_scan_progress(App* progress, std::string_view phase, std::uint64_t done, std::uint64_t total,
                        std::string label, std::optional<std::string> file_name);

/// Tracks still "Sans genre" whose artist has classified tracks take that artist's most used
/// folder, with the genre first seen for it. Gives the number of tracks changed.
std::size_t propagate_artist_folders(std::vector<Track>& tracks);

/// The text without surrounding Unicode white space; none when nothing is left.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text);

/// The first `n` Unicode scalar values of the text (all of it when shorter).
std::string take_chars(std::string_view text, std::size_t n);

}  // namespace tg
