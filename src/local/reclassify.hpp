#pragma once
// A scanned track classified again: after a scan with the active dictionary, and after an online
// lookup found its artist's genre.

#include <optional>
#include <string_view>

#include "genre/track.hpp"
#include "genre/track_classifier.hpp"

namespace tg {

class KnowledgeSlot;

/// The track classified again, its current genre (or `new_genre`) as the tag; "Illisible" is
/// left alone and a genre is never replaced by "Sans genre".
Track reclassify_track(const KnowledgeSlot& knowledge, Track track, std::optional<std::string_view> new_genre);

/// The same, from the evidence of the track's own title, file name and artist, read before.
Track reclassify_track(const TrackEvidence& evidence, Track track, std::optional<std::string_view> new_genre);

}  // namespace tg
