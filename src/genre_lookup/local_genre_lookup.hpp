#pragma once
// The command `enrich_local_genres`: refines a folder scan the page already holds. Tracks that
// may be touched are classified again with the current tables and dictionary, tracks without a
// genre take their artist's folder, the artists still without one are looked up online, the
// genres found are applied and taught to the artist dictionary. No audio file is written and no
// scan is stored.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "local/scan_result.hpp"

namespace tg {

class App;

inline constexpr std::string_view no_track_to_enrich_text =
    "Aucun titre audio valide à enrichir (fichiers refusés ou hors dossier).";

/// Body of `enrich_local_genres`; `lookedUpCount` counts the tracks the enrichment placed.
Result<LocalScanResult> enrich_local_genres(App& app, const std::string& root, std::vector<Track> tracks);

}  // namespace tg
