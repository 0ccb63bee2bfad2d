#include "local/scan_result.hpp"

#include <algorithm>
#include <map>
#include <type_traits>

#include "core/json.hpp"
#include "core/text.hpp"
#include "genre/genre_tree.hpp"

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
  for (const Track& track : tracks) {
    if (track.genre == illisible_label) ++result.unreadCount;
    if (track.genre == sans_genre_label) ++result.unknownCount;
  }
  result.fileCount = n;
  if (n > 0) {
    std::uint64_t sorted = n > result.unknownCount ? n - result.unknownCount : 0;
    sorted = sorted > result.unreadCount ? sorted - result.unreadCount : 0;
    result.sortedPercent = static_cast<std::uint32_t>(sorted * 100 / n);
  }

  // Laid out by key first (byte order), so the stable ranking below keeps that order on ties.
  std::map<std::string, LocalScanGroup> by_key;
  for (Track& track : tracks) {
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


void write_json(JsonWriter& w, const LocalScanGroup& g) {
  w.begin_object();
  member(w, "genre", g.genre);
  member(w, "folder", g.folder);
  member(w, "tracks", g.tracks);
  w.end_object();
}

void write_json(JsonWriter& w, const LocalScanResult& r) {
  w.begin_object();
  member(w, "root", r.root);
  member(w, "fileCount", r.fileCount);
  member(w, "unreadCount", r.unreadCount);
  member(w, "unknownCount", r.unknownCount);
  member(w, "lookedUpCount", r.lookedUpCount);
  member(w, "sortedPercent", r.sortedPercent);
  member(w, "groups", r.groups);
  member(w, "ceilingReached", r.ceilingReached);
  w.end_object();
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
