#pragma once
// What the Spotify code asks of an HTTP client: these few types, and one client made per set of
// limits by the application's client maker. The program's maker builds each client on net/
// (spotify_api/web_api.hpp); tests put a maker of their own in its place to see the limits asked.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tg {

struct SpotifyHttpHeader {
  std::string name;
  std::string value;
};

struct SpotifyHttpRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::vector<SpotifyHttpHeader> headers;
  std::string body;
};

/// How one request ended: `error` is set when no complete answer arrived (no connection, a time
/// limit, any other transport failure); then `status` is 0.
struct SpotifyHttpAnswer {
  long status = 0;
  std::string body;
  std::vector<SpotifyHttpHeader> headers;
  std::optional<std::string> error;

  /// The first header of that name (ASCII case ignored), or none.
  std::optional<std::string_view> header(std::string_view name) const;
};

/// What one client fixes for all its requests.
struct SpotifyClientLimits {
  std::chrono::milliseconds total_timeout{0};    // zero: none
  std::chrono::milliseconds connect_timeout{0};  // zero: only the total limit
  bool follow_redirects = true;
  std::chrono::seconds idle_lifetime{0};  // zero: connections are not kept
  std::size_t idle_per_host = 0;
  bool tcp_nodelay = true;
};

class SpotifyHttpClient {
 public:
  virtual ~SpotifyHttpClient() = default;
  /// Sends `request` and waits for its answer; safe from several threads at once.
  virtual SpotifyHttpAnswer send(const SpotifyHttpRequest& request) = 0;
};

/// Makes a client with the given limits.
using SpotifyClientMaker = std::function<std::unique_ptr<SpotifyHttpClient>(const SpotifyClientLimits&)>;

}  // namespace tg
