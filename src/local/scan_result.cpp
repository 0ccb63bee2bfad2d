/*
 * Turns a flat list of tracks into the grouped result of a scan and writes the scan's records as
 * JSON. Tracks are counted first, then moved into groups keyed by lower-cased folder, and the
 * groups are ranked by size. The result can be written by one JsonWriter or in pieces on several
 * threads; both ways share write_result and write_group, so keys and their order stay the same.
 */
#include "local/scan_result.hpp"

#include <algorithm>
#include <map>
#include <type_traits>

#include "core/json.hpp"
#include "core/text.hpp"
#include "genre/genre_tree.hpp"
#include "local/scan_workers.hpp"

namespace tg {

namespace {

// One member of a record; counts are written as plain decimal numbers.
template <class T>
void member(JsonWriter& w, std::string_view key, const T& value) {
  w.key(key);
  if constexpr (std::is_same_v<T, std::uint64_t>) w.value(static_cast<std::int64_t>(value));
  else write_json(w, value);
}

}  // namespace

LocalScanResult build_scan_result(std::string root, std::vector<Track> tracks, std::uint64_t looked_up_count) {
  LocalScanResult result;
  result.root = std::move(root);
  result.lookedUpCount = looked_up_count;
  const std::uint64_t n = tracks.size();
  // Counted before grouping, because the loop below may overwrite a track's genre with its group's
  // and then moves the track away.
  for (const Track& track : tracks) {
    if (track.genre == illisible_label) ++result.unreadCount;
    if (track.genre == sans_genre_label) ++result.unknownCount;
  }
  result.fileCount = n;
  if (n > 0) {
    // Both subtractions stop at zero, since the counts are unsigned. The division drops the
    // fraction: 7 tracks with 2 unknown and 1 unread leave 4, and 400 / 7 gives 57.
    std::uint64_t sorted = n > result.unknownCount ? n - result.unknownCount : 0;
    sorted = sorted > result.unreadCount ? sorted - result.unreadCount : 0;
    result.sortedPercent = static_cast<std::uint32_t>(sorted * 100 / n);
  }

  // Laid out by key first (byte order), so the stable ranking below keeps that order on ties.
  std::map<std::string, LocalScanGroup> by_key;
  for (Track& track : tracks) {
    // The first track met under a key names the group, and later ones take over its genre and
    // folder. With "House" then "house", both share the key "house" and end up in folder "House".
    auto [it, created] = by_key.try_emplace(ascii_lower(track.folder));
    LocalScanGroup& group = it->second;
    if (created) {
      group.genre = track.genre;
      group.folder = track.folder;
    } else {
      track.genre = group.genre;
      track.folder = group.folder;
    }
    group.tracks.push_back(std::move(track));
  }
  result.groups.reserve(by_key.size());
  for (auto& [key, group] : by_key) result.groups.push_back(std::move(group));
  std::ranges::stable_sort(result.groups, [](const LocalScanGroup& a, const LocalScanGroup& b) {
    if (a.tracks.size() != b.tracks.size()) return a.tracks.size() > b.tracks.size();
    return a.genre < b.genre;
  });
  return result;
}


namespace {

/// A group's object; `tracks(g)` writes the value of its key "tracks".
template <class WriteTracks>
void write_group(JsonWriter& w, const LocalScanGroup& g, WriteTracks tracks) {
  w.begin_object();
  member(w, "genre", g.genre);
  member(w, "folder", g.folder);
  w.key("tracks");
  tracks(g);
  w.end_object();
}

// Calls `tracks` once per group, in the order of r.groups; scan_result_json relies on this to
// match its pieces to their groups.
template <class WriteTracks>
void write_result(JsonWriter& w, const LocalScanResult& r, WriteTracks tracks) {
  w.begin_object();
  member(w, "root", r.root);
  member(w, "fileCount", r.fileCount);
  member(w, "unreadCount", r.unreadCount);
  member(w, "unknownCount", r.unknownCount);
  member(w, "lookedUpCount", r.lookedUpCount);
  member(w, "sortedPercent", r.sortedPercent);
  w.key("groups");
  w.begin_array();
  for (const LocalScanGroup& g : r.groups) write_group(w, g, tracks);
  w.end_array();
  member(w, "ceilingReached", r.ceilingReached);
  w.end_object();
}

void write_tracks(JsonWriter& w, const LocalScanGroup& g) { write_json(w, g.tracks); }

// Tracks per piece of the answer written on one thread: enough to outweigh handing it out.
constexpr std::size_t tracks_per_piece = 256;

}  // namespace

void write_json(JsonWriter& w, const LocalScanGroup& g) {
  write_group(w, g, [&](const LocalScanGroup& group) { write_tracks(w, group); });
}

void write_json(JsonWriter& w, const LocalScanResult& r) {
  write_result(w, r, [&](const LocalScanGroup& g) { write_tracks(w, g); });
}

// The pieces point into the tracks of `r`, which must stay unchanged until this returns. A group
// of 600 tracks is cut into pieces of 256, 256 and 88; an empty group gives none.
std::string scan_result_json(const LocalScanResult& r, const WorkThreads& threads) {
  struct Piece {
    const Track* first;
    std::size_t count;
    std::string text;  // the tracks' objects as a JSON array
  };
  std::vector<Piece> pieces;
  for (const LocalScanGroup& g : r.groups)
    for (std::size_t at = 0; at < g.tracks.size(); at += tracks_per_piece)
      pieces.push_back({g.tracks.data() + at, std::min(tracks_per_piece, g.tracks.size() - at), {}});
  // The vector has its final size by now and each item writes only its own `text`, so the threads
  // need no lock here.
  for_each_on_threads(threads, pieces.size(), [&](std::size_t i) {
    JsonWriter w;
    w.begin_array();
    for (std::size_t k = 0; k < pieces[i].count; ++k) write_json(w, pieces[i].first[k]);
    w.end_array();
    pieces[i].text = w.take();
  });
  // Only an estimate to limit reallocations; the text written does not depend on it.
  std::size_t size = r.root.size();
  for (const LocalScanGroup& g : r.groups) size += g.genre.size() + g.folder.size() + 64;
  for (const Piece& piece : pieces) size += piece.text.size();
  JsonWriter w;
  w.reserve(size + 256);
  // Runs across all groups: the loop below takes the same steps as the one that cut the pieces, so
  // `next` lands on the right one. No piece is empty of tracks, so the stripped text always holds
  // at least one object.
  std::size_t next = 0;
  write_result(w, r, [&](const LocalScanGroup& g) {
    w.begin_array();
    // Each piece's objects, without its brackets, go in as items of the group's array.
    for (std::size_t k = 0; k < g.tracks.size(); k += tracks_per_piece) {
      const std::string piece = std::move(pieces[next++].text);
      w.raw(std::string_view(piece).substr(1, piece.size() - 2));
    }
    w.end_array();
  });
  return w.take();
}

void write_json(JsonWriter& w, const LocalScanProgress& p) {
  w.begin_object();
  member(w, "phase", p.phase);
  member(w, "done", p.done);
  member(w, "total", p.total);
  member(w, "label", p.label);
  member(w, "fileName", p.fileName);
  w.end_object();
}

}  // namespace tg
