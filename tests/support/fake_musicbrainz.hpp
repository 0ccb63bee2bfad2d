#pragma once
// A stand-in for the MusicBrainz artist search on 127.0.0.1: each request is recorded with its
// decoded query, its User-Agent and its arrival time on the steady clock, and answered by the
// test's responder (status and body, after a delay; or a body that drips a byte at a time and
// never ends). Delays and drips end when the fake stops.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/local_server.hpp"

namespace tg::test {

struct MusicBrainzRequest {
  std::string target;  // path and query exactly as sent
  std::string query;   // the decoded "query" value
  std::string user_agent;
  std::chrono::steady_clock::time_point arrived;
};

struct MusicBrainzReply {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};
  /// The status and headers at once, then a space every 100 ms, never the end of the body.
  bool drips = false;
};

class FakeMusicBrainz {
 public:
  explicit FakeMusicBrainz(std::function<MusicBrainzReply(const MusicBrainzRequest&)> responder);

  std::string base() const { return server_.origin(); }
  /// TUNEGROVE_MUSICBRAINZ_URL pointing here.
  std::map<std::string, std::string> env() const { return {{"TUNEGROVE_MUSICBRAINZ_URL", base()}}; }
  std::vector<MusicBrainzRequest> requests() const;

 private:
  std::function<MusicBrainzReply(const MusicBrainzRequest&)> responder_;
  std::vector<MusicBrainzRequest> requests_;  // under the server's lock
  LocalServer server_;                        // last: it stops before the records go
};

/// One candidate of an answer: its name (none: left out), score and tags (name, count).
struct MbCandidate {
  std::optional<std::string> name;
  std::optional<int> score;
  std::vector<std::pair<std::string, std::optional<int>>> tags;
};
std::string musicbrainz_body(const std::vector<MbCandidate>& candidates);

}  // namespace tg::test
