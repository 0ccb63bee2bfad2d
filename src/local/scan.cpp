#include "local/scan.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "app/app.hpp"
#include "app/runtime.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "dictionary/active_knowledge.hpp"
#include "dictionary/summary.hpp"
#include "genre/artist_key.hpp"
#include "genre/genre_tree.hpp"
#include "genre/knowledge.hpp"
#include "genre/track_classifier.hpp"
#include "local/audio_meta.hpp"
#include "local/file_names.hpp"
#include "local/reclassify.hpp"
#include "security/path_guard.hpp"

namespace tg {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view list_label = "Parcours du dossier — on repère les titres audio…";
constexpr std::string_view none_found_label = "Aucun titre audio valide trouvé (extensions + contenu vérifiés)…";
constexpr std::string_view classify_label = "Classement local des genres (mots-clés + Spotify)…";
constexpr std::string_view group_label = "Construction du plan par dossiers / genres…";

std::string found_label(std::size_t n) {
  const char* s = n == 1 ? "" : "s";
  return std::to_string(n) + " titre" + s + " valide" + s + " — lecture des tags…";
}

/// A count with its thousands set apart by a narrow no-break space, as the page writes them.
std::string grouped(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += "\u202F";
    out += digits[i];
  }
  return out;
}

std::string ceiling_found_label(std::size_t n) {
  return grouped(n) + " titres valides — le plafond est atteint, le reste du dossier n’est pas analysé";
}

std::string reading_label(std::size_t i, std::size_t n, bool ceiling) {
  std::string label = "Lecture des tags — " + std::to_string(i) + " / " + std::to_string(n);
  if (ceiling) label += " (plafond atteint, le reste du dossier n’est pas analysé)";
  return label;
}

}  // namespace

// A folder that cannot be read is passed over like a link.
std::vector<fs::path> list_scan_files(const GuardedRoot& root, std::size_t limit) {
  std::vector<fs::path> accepted;
  std::vector<fs::directory_iterator> open;  // open.size() is the level of the entries met
  std::error_code ec;
  open.emplace_back(root.path(), fs::directory_options::skip_permission_denied, ec);
  if (ec) return accepted;
  while (!open.empty()) {
    auto& level = open.back();
    if (level == fs::directory_iterator()) {
      open.pop_back();
      continue;
    }
    const fs::directory_entry entry = *level;
    level.increment(ec);
    if (ec) {
      open.pop_back();
      ec.clear();
    }
    const fs::file_status status = entry.symlink_status(ec);
    if (ec) {
      ec.clear();
      continue;
    }
    if (fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      if (open.size() >= max_scan_depth) continue;  // its entries would lie too deep
      fs::directory_iterator inner(entry.path(), fs::directory_options::skip_permission_denied, ec);
      if (ec) ec.clear();
      else open.push_back(std::move(inner));
      continue;
    }
    if (is_junk_file_name(entry.path())) continue;
    if (classify_file_safety(entry.path(), root)) continue;
    accepted.push_back(entry.path());
    if (accepted.size() >= limit) break;
  }
  return accepted;
}

std::vector<fs::path> list_scan_files(const fs::path& folder, std::size_t limit) {
  return list_scan_files(GuardedRoot(folder), limit);
}

namespace {

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

/// The first piece of white-space-separated text read as a whole number: an optional "+", then
/// digits only, within 32 bits.
std::optional<std::uint32_t> bpm_of_text(std::string_view text) {
  std::size_t pos = 0, start = std::string_view::npos, end = text.size();
  while (pos < text.size()) {
    const std::size_t at = pos;
    const bool space = is_white_space(next_scalar(text, pos));
    if (start == std::string_view::npos) {
      if (!space) start = at;
    } else if (space) {
      end = at;
      break;
    }
  }
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view piece = text.substr(start, end - start);
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

/// The genre text handed to the classifier. A whole text the tag tables know ("Films/Games",
/// "Singer/Songwriter") is kept whole, else the first piece between the list separators.
std::optional<std::string> genre_text_of(std::string_view item) {
  if (is_known_tag_genre(item)) return std::string(trim_white_space(item));
  std::size_t start = 0;
  while (start <= item.size()) {
    std::size_t end = item.find_first_of(",/;|", start);
    if (end == std::string_view::npos) end = item.size();
    const std::string_view piece = trim_white_space(item.substr(start, end - start));
    if (!piece.empty()) return std::string(piece);
    start = end + 1;
  }
  return std::nullopt;
}

struct TagValues {
  std::optional<std::string> title, artist, album, year, genre, musical_key;
  std::optional<std::uint32_t> bpm, duration_secs, bitrate_kbps;
};

TagValues tag_values_of(const AudioMetadata& meta) {
  TagValues v;
  if (const AudioTag* tag = meta.chosen_tag()) {
    v.title = tag->item(TagItem::track_title);
    v.artist = tag->item(TagItem::track_artist) ? tag->item(TagItem::track_artist) : tag->item(TagItem::album_artist);
    v.album = tag->item(TagItem::album_title);
    if (const auto& date = tag->item(TagItem::recording_date)) v.year = take_chars(*date, 4);
    else if (const auto& year = tag->item(TagItem::year)) v.year = take_chars(*year, 4);
    if (const auto& bpm = tag->item(TagItem::bpm_decimal)) v.bpm = bpm_of_text(*bpm);
    if (const auto& key = tag->item(TagItem::initial_key)) v.musical_key = trimmed_or_none(key);
    if (const auto& genre = tag->item(TagItem::genre)) v.genre = genre_text_of(*genre);
  }
  if (meta.properties) {
    const std::uint64_t seconds = meta.properties->duration_ms / 1000;
    if (seconds > 0) v.duration_secs = static_cast<std::uint32_t>(std::min<std::uint64_t>(seconds, UINT32_MAX));
    v.bitrate_kbps = meta.properties->audio_bitrate_kbps ? meta.properties->audio_bitrate_kbps
                                                         : meta.properties->overall_bitrate_kbps;
  }
  return v;
}

void set_genre(Track& track, GenreMatch match) {
  track.folder = genre_folder(match);
  track.genre = std::move(match.label);
}

Track read_track(const KnowledgeSlot& knowledge, const GuardedRoot& root, const fs::path& path, std::string file_name) {
  const ParsedFileName named = parse_track_file_name(file_name);
  Track track;
  track.path = path_text(path);
  track.fileName = std::move(file_name);

  // Found again from the run's root, never by its name alone: a file swapped for a link since the
  // walk accepted it is unreadable, not followed.
  const GuardedFile file = GuardedFile::beneath(path, root);
  auto meta = read_audio_metadata(file, {.properties = true, .pictures = false});
  if (!meta) {
    // Unreadable: everything from the name; the file keeps its place like any other.
    track.title = named.title;
    track.artist = named.artist;
    set_genre(track, classify_track_genre(knowledge, std::nullopt, view_of(named.title), track.fileName,
                                          view_of(named.artist)));
    track.bpm = find_bpm_in_text(track.fileName);
    return track;
  }

  TagValues v = tag_values_of(*meta);
  track.title = trimmed_or_none(v.title);
  if (!track.title) track.title = named.title;
  track.artist = trimmed_or_none(v.artist);
  if (!track.artist) track.artist = named.artist;
  track.album = std::move(v.album);
  track.year = std::move(v.year);
  set_genre(track, classify_track_genre(knowledge, view_of(v.genre), view_of(track.title), track.fileName,
                                        view_of(track.artist)));
  track.durationSecs = v.duration_secs;
  track.bpm = v.bpm ? v.bpm : find_bpm_in_text(track.title.value_or("") + " " + track.fileName);
  track.musicalKey = std::move(v.musical_key);
  track.bitrateKbps = v.bitrate_kbps;
  return track;
}

std::string scan_file_name(const fs::path& path) {
  return path.has_filename() ? path_text(path.filename()) : std::string("fichier");
}

/// The tag reading of one scan, shared by the scan's thread and its helpers. Files are claimed in
/// walk order from one counter; each track lands in the slot of its file, so the list comes out in
/// walk order whoever read it. The scan's thread takes the tracks in order and, while the one it
/// needs is not there yet, reads the next unclaimed file itself: it only ever waits for a file that
/// another thread is reading.
class TrackReading {
 public:
  TrackReading(const KnowledgeSlot& knowledge, const GuardedRoot& root, const std::vector<fs::path>& files)
      : knowledge_(knowledge), root_(root), files_(files), slots_(files.size()), ready_(files.size(), 0) {}

  /// A helper's whole job; one that starts after close() reads nothing.
  void help() {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      ++helpers_inside_;
    }
    while (read_next()) {
    }
    std::lock_guard lock(mutex_);
    --helpers_inside_;
    changed_.notify_all();
  }

  /// The track of file `i` (rethrowing what its reading threw).
  Track take(std::size_t i) {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (ready_[i]) break;
      }
      if (!read_next()) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ready_[i] != 0; });
        break;
      }
    }
    Slot& slot = slots_[i];
    if (slot.error) std::rethrow_exception(slot.error);
    return std::move(*slot.track);
  }

  /// No file is claimed any more, and no helper is still reading: the walk's files, the root and the
  /// dictionary may go once this returns.
  void close() {
    next_.store(files_.size());
    std::unique_lock lock(mutex_);
    closed_ = true;
    changed_.wait(lock, [&] { return helpers_inside_ == 0; });
  }

 private:
  struct Slot {
    std::optional<Track> track;
    std::exception_ptr error;
  };

  bool read_next() {
    const std::size_t i = next_.fetch_add(1);
    if (i >= files_.size()) return false;
    Slot& slot = slots_[i];
    try {
      slot.track = read_track(knowledge_, root_, files_[i], scan_file_name(files_[i]));
    } catch (...) {
      slot.error = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    ready_[i] = 1;
    changed_.notify_all();
    return true;
  }

  const KnowledgeSlot& knowledge_;
  const GuardedRoot& root_;
  const std::vector<fs::path>& files_;
  std::vector<Slot> slots_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<char> ready_;  // under mutex_
  std::size_t helpers_inside_ = 0;
  bool closed_ = false;
};

/// Closes the reading whichever way the scan leaves.
struct ClosesReading {
  TrackReading& reading;
  ~ClosesReading() { reading.close(); }
};

// Below this many files a helper costs more to start than it saves.
constexpr std::size_t files_per_helper = 16;

void start_helpers(const std::shared_ptr<TrackReading>& reading, const ScanOptions& options, std::size_t n) {
  if (options.pool == nullptr || options.threads < 2) return;
  const std::size_t helpers = std::min(options.threads - 1, n / files_per_helper);
  for (std::size_t h = 0; h < helpers; ++h) {
    try {
      options.pool->run([reading] { reading->help(); });
    } catch (...) {
      return;  // fewer helpers; the scan's thread reads what they would have
    }
  }
}

bool is_classified(const Track& track) { return track.genre != illisible_label && track.genre != sans_genre_label; }

std::string artist_folder_key(const std::optional<std::string>& artist) {
  return artist ? ascii_lower(clean_artist_name(*artist)) : std::string();
}

}  // namespace

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string take_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < n && pos < text.size(); ++taken) next_scalar(text, pos);
  return std::string(text.substr(0, pos));
}

void emit_scan_progress(App* progress, std::string_view phase, std::uint64_t done, std::uint64_t total,
                        std::string label, std::optional<std::string> file_name) {
  if (progress == nullptr) return;
  const LocalScanProgress payload{std::string(phase), done, total, std::move(label), std::move(file_name)};
  try {
    progress->emit("local-scan-progress", to_json_text(payload));
  } catch (...) {
    // A page that cannot take the event does not stop the scan.
  }
}

std::size_t propagate_artist_folders(std::vector<Track>& tracks) {
  struct FolderCount {
    std::string folder_key;
    std::string folder;  // the text of the last track seen in it
    std::size_t count = 0;
  };
  // Per artist, its folders in the order first met, so that a tie always picks the same one.
  std::unordered_map<std::string, std::vector<FolderCount>> artist_folders;
  std::unordered_map<std::string, std::string> folder_genres;
  for (const Track& track : tracks) {
    if (!is_classified(track)) continue;
    const std::string folder_key = ascii_lower(track.folder);
    folder_genres.try_emplace(folder_key, track.genre);
    const std::string artist = artist_folder_key(track.artist);
    if (artist.empty()) continue;
    auto& folders = artist_folders[artist];
    auto it = std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.folder_key == folder_key; });
    if (it == folders.end()) it = folders.insert(folders.end(), FolderCount{folder_key, track.folder, 0});
    it->folder = track.folder;
    ++it->count;
  }

  std::size_t changed = 0;
  for (Track& track : tracks) {
    if (track.genre != sans_genre_label) continue;
    auto found = artist_folders.find(artist_folder_key(track.artist));
    if (found == artist_folders.end() || found->second.empty()) continue;
    const FolderCount* best = &found->second.front();
    for (const auto& f : found->second)
      if (f.count > best->count) best = &f;
    track.folder = best->folder;
    track.genre = folder_genres.at(best->folder_key);
    ++changed;
  }
  return changed;
}

Result<LocalScanResult> scan_music_folder(App* progress, const KnowledgeSlot& knowledge, std::string_view root,
                                          ScanOptions options) {
  auto canonical = validate_import_folder(fs::path(root));
  if (!canonical) return fail(std::move(canonical.error()));
  std::string root_text = path_text(*canonical);

  emit_scan_progress(progress, "list", 0, 0, std::string(list_label), std::nullopt);
  // Opened once: the walk's checks and the tag reading find every file from it.
  const GuardedRoot guarded_root(*canonical);
  // One file past the ceiling tells a folder that holds more from one that holds just as many.
  std::vector<fs::path> files = list_scan_files(guarded_root, options.file_limit + 1);
  const bool ceiling = files.size() > options.file_limit;
  if (ceiling) files.pop_back();
  const std::size_t n = files.size();
  emit_scan_progress(progress, "list", 0, n,
                     n == 0 ? std::string(none_found_label) : ceiling ? ceiling_found_label(n) : found_label(n),
                     std::nullopt);

  std::vector<Track> tracks;
  tracks.reserve(n);
  {
    // Helpers keep the reading alive as long as their job lives; close() makes sure none still
    // reads once the scan goes on.
    const auto reading = std::make_shared<TrackReading>(knowledge, guarded_root, files);
    const ClosesReading closes{*reading};
    start_helpers(reading, options, n);
    for (std::size_t i = 1; i <= n; ++i) {
      if (i == 1 || i % 4 == 0 || i == n)
        emit_scan_progress(progress, "tags", i, n, reading_label(i, n, ceiling), scan_file_name(files[i - 1]));
      tracks.push_back(reading->take(i - 1));
    }
  }

  emit_scan_progress(progress, "classify", n, n, std::string(classify_label), std::nullopt);
  for (Track& track : tracks) track = reclassify_track(knowledge, std::move(track), std::nullopt);
  propagate_artist_folders(tracks);

  emit_scan_progress(progress, "group", n, n, std::string(group_label), std::nullopt);
  LocalScanResult result = build_scan_result(std::move(root_text), std::move(tracks), 0);
  result.ceilingReached = ceiling;
  return result;
}

Result<LocalScanResult> guarded_library_scan(App* progress, const KnowledgeSlot& knowledge, std::string_view root,
                                             ScanOptions options) {
  try {
    return scan_music_folder(progress, knowledge, root, options);
  } catch (...) {
    return fail(std::string(scan_crash_text));
  }
}

std::size_t scan_reader_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return std::clamp<std::size_t>(static_cast<std::size_t>(cores), 1, 8);
}

Result<LocalScanResult> scan_local_library(App& app, const std::string& root) {
  // Refreshed first: the active profile or its stored dictionary may have changed since setup,
  // and the classifier must read the current one.
  (void)refresh_knowledge_summary(app);
  auto granted = authorize_folder_access(app, root);
  if (!granted) return fail(std::move(granted.error()));
  std::string root_text = path_text(*granted);
  const KnowledgeSlot& knowledge = shared_knowledge(app);
  try {
    const ScanOptions options{.pool = &app.runtime.blocking(), .threads = scan_reader_threads()};
    return app.runtime.block_on([&app, &knowledge, options, root_text = std::move(root_text)] {
      return guarded_library_scan(&app, knowledge, root_text, options);
    });
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace tg
