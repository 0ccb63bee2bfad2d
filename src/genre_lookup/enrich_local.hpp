#pragma once
// The command `enrich_local_genres`: refines a folder scan the page already holds. Tracks that
// may be touched are classified again with the current tables and dictionary, tracks without a
// genre take their artist's folder, the artists still without one are looked up online, the
// genres found are applied and taught to the artist dictionary. No audio file is written and no
// scan is stored.

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/result.hpp"
#include "db/records/record.hpp"
#include "local/track.hpp"

namespace tg {

class App;

inline constexpr std::string_view no_track_to_enrich_text =
    "Aucun titre audio valide à enrichir (fichiers refusés ou hors dossier).";

/// The page sends the scan's tracks back in their JSON form (or as arrays of the twelve values).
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

/// Body of `enrich_local_genres`; `lookedUpCount` counts the tracks the enrichment placed.
Result<LocalScanResult> enrich_local_genres(App& app, const std::string& root, std::vector<Track> tracks);

}  // namespace tg
