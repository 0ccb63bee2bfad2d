#include "local/scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <filesystem>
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
#include "local/scan_workers.hpp"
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

namespace {

/// One open folder of the walk: its listing, and where its path ends in the walk's path text.
struct OpenFolder {
  DIR* listing;
  std::size_t path_size;
};

/// The listing of the folder `name` inside the folder open as `parent`, reached without following a
/// link; null when it cannot be opened (passed over like a link).
DIR* open_listing(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) ::close(fd);
  return listing;
}

/// The walk's candidates in walk order, handed to `take` as full paths until it answers false:
/// every entry that is neither a folder nor a link nor a junk name. A folder that cannot be read is
/// passed over like a link. The listing's own entry types spare a lookup per file; only a file
/// system that gives none is asked, entry by entry.
template <class Take>
void walk_candidates(const GuardedRoot& root, Take take) {
  std::vector<OpenFolder> open;  // open.size() is the level of the entries met
  DIR* top = root.descriptor() >= 0 ? open_listing(root.descriptor(), ".") : open_listing(AT_FDCWD, root.path().c_str());
  if (top == nullptr) return;
  std::string path = root.path().native();
  open.push_back({top, path.size()});
  while (!open.empty()) {
    OpenFolder& level = open.back();
    path.resize(level.path_size);
    errno = 0;
    const dirent* entry = ::readdir(level.listing);
    if (entry == nullptr) {  // the end, or a listing that fails part-way
      ::closedir(level.listing);
      open.pop_back();
      continue;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(level.listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
    }
    if (type == DT_LNK) continue;
    if (!path.ends_with('/')) path += '/';
    path += name;
    if (type == DT_DIR) {
      if (open.size() >= max_scan_depth) continue;  // its entries would lie too deep
      if (DIR* inner = open_listing(::dirfd(level.listing), entry->d_name)) open.push_back({inner, path.size()});
      continue;
    }
    if (is_junk_name(name)) continue;
    if (!take(path)) break;
  }
  for (const OpenFolder& level : open) ::closedir(level.listing);
}

/// The path guard's file check of one walked candidate.
bool accepts(const GuardedRoot& root, const std::string& candidate) {
  return !classify_file_safety(fs::path(candidate), root);
}

}  // namespace

std::vector<fs::path> list_scan_files(const GuardedRoot& root, std::size_t limit, const ScanOptions& options) {
  std::vector<fs::path> files;
  check_and_read<char>(
      WorkThreads{options.pool, options.threads}, limit, 0,
      [&](const std::string& candidate) { return accepts(root, candidate); },
      [](const std::string&) { return char{}; }, [&](auto add) { walk_candidates(root, add); },
      [&](CheckedReads<char>& walked) {
        const std::size_t n = walked.accepted();
        files.reserve(n);
        for (std::size_t i = 0; i < n; ++i) files.emplace_back(walked.file(i));
      });
  return files;
}

std::vector<fs::path> list_scan_files(const fs::path& folder, std::size_t limit, const ScanOptions& options) {
  return list_scan_files(GuardedRoot(folder), limit, options);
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

/// One accepted file as a track, through both passes of the classifier; what its title, name and
/// artist say is read once for the two.
Track read_track(const KnowledgeSlot& knowledge, ArtistEvidence& artists, const GuardedRoot& root,
                 const std::string& path, std::string file_name) {
  const ParsedFileName named = parse_track_file_name(file_name);
  Track track;
  track.path = to_valid_utf8(path);
  track.fileName = std::move(file_name);

  // Found again from the run's root, never by its name alone: a file swapped for a link since the
  // walk accepted it is unreadable, not followed.
  const GuardedFile file = GuardedFile::beneath(fs::path(path), root);
  auto meta = read_audio_metadata(file, {.properties = true, .pictures = false});
  if (!meta) {
    // Unreadable: everything from the name; the file keeps its place like any other.
    track.title = named.title;
    track.artist = named.artist;
    const TrackEvidence evidence = track_evidence(knowledge, view_of(track.title), track.fileName, view_of(track.artist), &artists);
    set_genre(track, classify_track_genre(evidence, std::nullopt));
    track.bpm = find_bpm_in_text(track.fileName);
    return reclassify_track(evidence, std::move(track), std::nullopt);
  }

  TagValues v = tag_values_of(*meta);
  track.title = trimmed_or_none(v.title);
  if (!track.title) track.title = named.title;
  track.artist = trimmed_or_none(v.artist);
  if (!track.artist) track.artist = named.artist;
  track.album = std::move(v.album);
  track.year = std::move(v.year);
  const TrackEvidence evidence = track_evidence(knowledge, view_of(track.title), track.fileName, view_of(track.artist), &artists);
  set_genre(track, classify_track_genre(evidence, view_of(v.genre)));
  track.durationSecs = v.duration_secs;
  track.bpm = v.bpm ? v.bpm : find_bpm_in_text(track.title.value_or("") + " " + track.fileName);
  track.musicalKey = std::move(v.musical_key);
  track.bitrateKbps = v.bitrate_kbps;
  return reclassify_track(evidence, std::move(track), std::nullopt);
}

/// The last name of a walked path (which never ends in a separator), as text.
std::string scan_file_name(std::string_view path) {
  const std::string_view name = path.substr(path.rfind('/') + 1);
  return name.empty() ? std::string("fichier") : to_valid_utf8(name);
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
  ArtistEvidence artists;  // an album's tracks share their artist's lookups
  std::vector<Track> tracks;
  std::size_t n = 0;
  bool ceiling = false;
  // The second pass of the classifier runs with the reading (read_track ends in it), on the same
  // threads: it depends on the track alone (and the dictionary, read under its lock), so its answer
  // is the same as after the whole list was read. Files are read while the walk goes on; the events
  // are sent as the tracks are taken, in walk order, once the list is known.
  check_and_read<Track>(
      WorkThreads{options.pool, options.threads},
      // One file past the ceiling tells a folder that holds more from one that holds just as many.
      options.file_limit + 1, options.file_limit,
      [&](const std::string& candidate) { return accepts(guarded_root, candidate); },
      [&](const std::string& path) { return read_track(knowledge, artists, guarded_root, path, scan_file_name(path)); },
      [&](auto add) { walk_candidates(guarded_root, add); },
      [&](CheckedReads<Track>& walked) {
        n = walked.accepted();
        ceiling = n > options.file_limit;
        if (ceiling) n = options.file_limit;
        emit_scan_progress(progress, "list", 0, n,
                           n == 0 ? std::string(none_found_label) : ceiling ? ceiling_found_label(n) : found_label(n),
                           std::nullopt);
        tracks.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
          const std::size_t done = i + 1;
          if (done == 1 || done % 4 == 0 || done == n)
            emit_scan_progress(progress, "tags", done, n, reading_label(done, n, ceiling), scan_file_name(walked.file(i)));
          tracks.push_back(walked.take(i));
        }
      });

  emit_scan_progress(progress, "classify", n, n, std::string(classify_label), std::nullopt);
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

void write_json(JsonWriter& w, const LocalScanAnswer& answer) { w.raw(answer.json); }

Result<LocalScanAnswer> scan_local_library(App& app, const std::string& root) {
  // Refreshed first: the active profile or its stored dictionary may have changed since setup,
  // and the classifier must read the current one.
  (void)refresh_knowledge_summary(app);
  auto granted = authorize_folder_access(app, root);
  if (!granted) return fail(std::move(granted.error()));
  std::string root_text = path_text(*granted);
  const KnowledgeSlot& knowledge = shared_knowledge(app);
  try {
    const ScanOptions options{.pool = &app.runtime.blocking(), .threads = scan_reader_threads()};
    return app.runtime.block_on([&app, &knowledge, options, root_text = std::move(root_text)] -> Result<LocalScanAnswer> {
      auto scanned = guarded_library_scan(&app, knowledge, root_text, options);
      if (!scanned) return fail(std::move(scanned.error()));
      return LocalScanAnswer{scan_result_json(*scanned, WorkThreads{options.pool, options.threads})};
    });
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace tg
