#include "spotify_api/sync_progress.hpp"

#include "app/app.hpp"

namespace tg {

void emit_sync_progress(App& app, std::string_view phase, std::uint64_t done, std::uint64_t total,
                        std::string_view label) {
  const SpotifySyncProgress payload{std::string(phase), done, total, std::string(label)};
  try {
    app.emit(spotify_sync_progress_event, to_json_text(payload));
  } catch (...) {
    // A lost progress event never changes the outcome of the work.
  }
}

std::string with_notice(std::string label, std::string_view notice) {
  if (!notice.empty()) label.append(". ").append(notice);
  return label;
}

}  // namespace tg
