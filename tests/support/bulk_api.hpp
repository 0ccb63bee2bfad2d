#pragma once
// A fake Web API for the bulk reads: every answer is held for the test's delay inside the server
// thread, so the number of requests being answered at once is the number the client keeps in
// flight; the most seen at once is kept per path prefix.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "support/fake_spotify.hpp"

namespace tg::test {

class HeldApi {
 public:
  /// `answer` gives the reply of a request; its delay is how long the answer is held.
  explicit HeldApi(std::function<SpotifyReply(const SpotifyRequest&)> answer) : answer_(std::move(answer)) {}

  SpotifyReply operator()(const SpotifyRequest& request) {
    SpotifyReply reply = answer_(request);
    const int now = ++in_flight_;
    {
      std::lock_guard lock(mutex_);
      most_ = std::max(most_, now);
    }
    std::this_thread::sleep_for(reply.delay);
    --in_flight_;
    reply.delay = {};
    return reply;
  }

  int most_in_flight() const {
    std::lock_guard lock(mutex_);
    return most_;
  }
  void reset_most() {
    std::lock_guard lock(mutex_);
    most_ = 0;
  }

 private:
  std::function<SpotifyReply(const SpotifyRequest&)> answer_;
  std::atomic<int> in_flight_{0};
  mutable std::mutex mutex_;
  int most_ = 0;
};

/// A hold between 100 and 300 ms, the same for the same text.
inline std::chrono::milliseconds held_100_to_300(const std::string& text) {
  return std::chrono::milliseconds(100 + std::hash<std::string>{}(text) % 201);
}

/// The JSON text of one "spotify-sync-progress" payload.
inline std::string progress_json(std::string_view phase, std::uint64_t done, std::uint64_t total, std::string_view label) {
  return "{\"phase\":\"" + std::string(phase) + "\",\"done\":" + std::to_string(done) + ",\"total\":" +
         std::to_string(total) + ",\"label\":\"" + std::string(label) + "\"}";
}

}  // namespace tg::test
