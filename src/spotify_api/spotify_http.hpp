#pragma once
// The seam between the Spotify code and the HTTP layer: a client that sends the net layer's
// Requests, made per set of ClientSettings by the application's client maker. The program's
// maker builds each client on net/ (spotify_api/web_api.hpp); tests put a maker of their own in
// its place to see the settings asked for.

#include <functional>
#include <memory>

#include "net/http_client.hpp"

namespace tg {

class SpotifyHttpClient {
 public:
  virtual ~SpotifyHttpClient() = default;
  /// Sends `request` and waits for its answer; safe from several threads at once.
  virtual Response send(const Request& request) = 0;
};

/// Makes a client with the given settings.
using SpotifyClientMaker = std::function<std::unique_ptr<SpotifyHttpClient>(const ClientSettings&)>;

}  // namespace tg
