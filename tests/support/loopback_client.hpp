#pragma once
// An HTTP client for the Spotify seam that only talks to the fakes on 127.0.0.1 (plain HTTP),
// honouring the settings it is made with that a fake can show: the time limits and whether a
// redirect is followed. It counts the clients made.

#include <atomic>
#include <cstddef>
#include <memory>

#include "spotify_api/spotify_http.hpp"

namespace tg {
class App;
}

namespace tg::test {

struct LoopbackClients {
  std::atomic<std::size_t> made{0};
  /// The settings of the last client made.
  ClientSettings last_settings;
};

/// Makes the application's Spotify clients loopback clients; the counts go to `clients`, which
/// must outlive the application's use of them.
void use_loopback_clients(App& app, LoopbackClients& clients);

}  // namespace tg::test
