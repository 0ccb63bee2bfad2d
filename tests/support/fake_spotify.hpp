#pragma once
// A stand-in for the Spotify Web API and accounts service on 127.0.0.1, both under one base
// address: every request is recorded with its arrival time on the steady clock and answered by
// the test's responder (status, headers, body, and a delay that can outlast a client's limit).
// It has more threads than any client keeps requests in flight.

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/local_server.hpp"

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
  /// The connection is dropped halfway through the body, as a reset would leave it.
  bool cut = false;
};

/// An answer whose connection drops halfway through its body.
inline SpotifyReply cut_reply(int status = 200) {
  SpotifyReply reply(status, R"({"artists":[{"id":"x","name":"y","genres":[]}]})");
  reply.cut = true;
  return reply;
}

using SpotifyResponder = std::function<SpotifyReply(const SpotifyRequest&)>;

class FakeSpotify {
 public:
  explicit FakeSpotify(SpotifyResponder responder);

  /// "http://127.0.0.1:PORT".
  std::string base() const;
  /// TUNEGROVE_SPOTIFY_API_URL and TUNEGROVE_SPOTIFY_ACCOUNTS_URL pointing here.
  std::map<std::string, std::string> env() const;

  std::vector<SpotifyRequest> requests() const;

 private:
  SpotifyResponder responder_;
  std::vector<SpotifyRequest> requests_;  // under the server's lock
  LocalServer server_;                    // last: it stops before the records go
};

/// A base address on 127.0.0.1 where nothing listens (a port bound, then released).
std::string closed_local_base();

}  // namespace tg::test
