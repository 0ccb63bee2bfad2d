#pragma once
// The progress of long Spotify work (the likes import, the dictionary enrichment): one event,
// "spotify-sync-progress", never the command's answer. Each payload is complete in itself.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/record.hpp"

namespace tg {

class App;

inline constexpr std::string_view spotify_sync_progress_event = "spotify-sync-progress";

/// One step of the work: `phase` is "likes", "artists", "enrich", "related", "catalog",
/// "musicbrainz" or "done"; `total` is at least 1 for every emitter; `label` is shown as it is.
/// The phase names must match `spotifySyncPhases` in ui/src/lib/spotifyProgress.ts, whose
/// progress panel types them as that list.
struct SpotifySyncProgress {
  std::string phase;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::string label;
};

template <>
struct RecordFields<SpotifySyncProgress> {
  static constexpr std::string_view name = "SpotifySyncProgress";
  static constexpr bool write_only = true;
  static constexpr std::tuple fields{
      field("phase", &SpotifySyncProgress::phase),
      field("done", &SpotifySyncProgress::done),
      field("total", &SpotifySyncProgress::total),
      field("label", &SpotifySyncProgress::label),
  };
};

/// Sends one "spotify-sync-progress" event to every window, from any thread; a failure to
/// deliver it is dropped, so the work that reports goes on regardless.
void emit_sync_progress(App& app, std::string_view phase, std::uint64_t done, std::uint64_t total,
                        std::string_view label);

/// A last progress line that still says what a step met on the way (`notice`, when not empty):
/// the step's own line is soon replaced on screen by the next one.
std::string with_notice(std::string label, std::string_view notice);

}  // namespace tg
