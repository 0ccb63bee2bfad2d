/*
 * Looks up answer headers without regard to ASCII case and supplies a client whose every send
 * fails.
 */
#include "spotify/spotify_http.hpp"

#include "core/text.hpp"

namespace tg {

// With duplicate names the first header wins; the view points into this answer and must not
// outlive it.
std::optional<std::string_view> SpotifyHttpAnswer::header(std::string_view name) const {
  for (const SpotifyHttpHeader& h : headers)
    if (ascii_iequals(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

namespace {

class UnavailableClient final : public SpotifyHttpClient {
 public:
  SpotifyHttpAnswer send(const SpotifyHttpRequest&) override {
    SpotifyHttpAnswer answer;
    answer.error = "no HTTP client";
    return answer;
  }
};

}  // namespace

std::unique_ptr<SpotifyHttpClient> unavailable_http_client(const SpotifyClientLimits&) {
  return std::make_unique<UnavailableClient>();
}

}  // namespace tg
