#pragma once
// A stand-in for the Spotify Web API and accounts service on 127.0.0.1, both under one base
// address: every request is recorded with its arrival time on the steady clock and answered by
// the test's responder (status, headers, body, and a delay that can outlast a client's limit).
// It has more threads than any client keeps requests in flight.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace tg::test {

struct SpotifyRequest {
  std::string method;
  std::string path;
  std::string target;  // path and query exactly as sent
  std::string authorization;
  std::string content_type;
  std::string body;
  std::chrono::steady_clock::time_point arrived;
};

struct SpotifyReply {
  SpotifyReply(int status = 200, std::string body = {}, std::vector<std::pair<std::string, std::string>> headers = {},
               std::chrono::milliseconds delay = {})
      : status(status), body(std::move(body)), headers(std::move(headers)), delay(delay) {}
  int status;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay;
};

using SpotifyResponder = std::function<SpotifyReply(const SpotifyRequest&)>;

class FakeSpotify {
 public:
  explicit FakeSpotify(SpotifyResponder responder);
  ~FakeSpotify();
  FakeSpotify(const FakeSpotify&) = delete;
  FakeSpotify& operator=(const FakeSpotify&) = delete;

  /// "http://127.0.0.1:PORT".
  std::string base() const;
  /// TUNEGROVE_SPOTIFY_API_URL and TUNEGROVE_SPOTIFY_ACCOUNTS_URL pointing here.
  std::map<std::string, std::string> env() const;

  std::vector<SpotifyRequest> requests() const;

 private:
  SpotifyResponder responder_;
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::vector<SpotifyRequest> requests_;
};

/// A base address on 127.0.0.1 where nothing listens (a port bound, then released).
std::string closed_local_base();

}  // namespace tg::test
