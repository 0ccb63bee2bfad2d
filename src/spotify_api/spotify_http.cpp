/*
 * Finds an answer's header by name, ignoring ASCII case; the first match wins.
 */
#include "spotify_api/spotify_http.hpp"

#include "core/text.hpp"

namespace tg {

std::optional<std::string_view> SpotifyHttpAnswer::header(std::string_view name) const {
  for (const SpotifyHttpHeader& h : headers)
    if (ascii_iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

}  // namespace tg
