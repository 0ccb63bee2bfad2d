/*
 * Classifies a track again and rewrites its folder and genre together. The first overload gathers
 * the evidence and passes it to the second, which picks the tag, runs the classifier and decides
 * whether its answer replaces the old one.
 */
#include "local/reclassify.hpp"

#include <string>

#include "core/text.hpp"
#include "genre/genre_tree.hpp"
#include "genre/track_classifier.hpp"

namespace tg {

Track reclassify_track(const KnowledgeSlot& knowledge, Track track, std::optional<std::string_view> new_genre) {
  if (track.genre == illisible_label) return track;
  const auto view = [](const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
  };
  // Read before the move below, while the title and artist views still point into the track.
  const TrackEvidence evidence = track_evidence(knowledge, view(track.title), track.fileName, view(track.artist));
  return reclassify_track(evidence, std::move(track), new_genre);
}

Track reclassify_track(const TrackEvidence& evidence, Track track, std::optional<std::string_view> new_genre) {
  if (track.genre == illisible_label) return track;
  std::optional<std::string> tag;
  if (new_genre && !trim_white_space(*new_genre).empty()) {
    tag = std::string(trim_white_space(*new_genre));
  } else if (track.genre != sans_genre_label) {
    // A two-level label is fed back as its parent alone.
    const std::size_t dot = track.genre.find("\u00B7");
    // "Rock · Metal" gives "Rock"; with nothing before the dot, no tag is passed.
    if (dot == std::string::npos) {
      tag = track.genre;
    } else if (const std::string_view before = trim_white_space(std::string_view(track.genre).substr(0, dot));
               !before.empty()) {
      tag = std::string(before);
    }
  }
  const std::optional<std::string_view> tag_view = tag ? std::optional<std::string_view>(*tag) : std::nullopt;
  GenreMatch match = classify_track_genre(evidence, tag_view);
  // Folder and genre both stay when nothing matched.
  if (match.label == sans_genre_label && track.genre != sans_genre_label) return track;
  // The folder comes first, since the next line empties the label.
  track.folder = genre_folder(match);
  track.genre = std::move(match.label);
  return track;
}

}  // namespace tg
