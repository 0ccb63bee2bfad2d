#pragma once
// Many Web API reads of one bulk operation at once, on one runner of the HTTP layer driven from
// the operation's own task (no thread per request). Each read follows the request rule of
// spotify_api/retry_rule.hpp; after a 429 the read goes back in line only once its wait has passed,
// so the wait frees its place and the other reads keep flowing. A wait the command's budget
// cannot pay ends that read at once; the callers then start no more.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "net/request_runner.hpp"

namespace tg {

class App;

/// One read that ended: the 2xx body, or the error the rule gives.
struct BulkRead {
  std::uint64_t tag = 0;
  Result<std::string> body;
  bool session_expired = false;  // the answer was 401: no later read with this token can succeed
};

class SpotifyBulkReads {
 public:
  /// Reads with `access_token`, at most `max_in_flight` on the network; fails only when the
  /// HTTP layer cannot make a runner.
  static Result<SpotifyBulkReads> open(App& app, std::string access_token, std::size_t max_in_flight);

  /// Starts the GET of the Web API's `path_and_query`; it ends, under `tag`, in a later wait().
  void get(std::uint64_t tag, std::string_view path_and_query);

  /// Reads started and not yet handed back.
  std::size_t pending() const { return calls_.size(); }

  /// Waits until at least one read has ended (none pending gives an empty list) and gives
  /// every ended one, in the sequence they ended.
  std::vector<BulkRead> wait();

 private:
  using Clock = std::chrono::steady_clock;
  struct Call {
    std::string url;
    int attempt = 0;
  };
  struct Held {  // the fifth 429: the rule still waits before the read ends
    BulkRead read;
    Clock::time_point due;
  };

  SpotifyBulkReads(RequestRunner runner, std::string api_base, std::string access_token, std::chrono::milliseconds second);
  void send(std::uint64_t tag, const Call& call, std::chrono::milliseconds delay);
  void release_due(std::vector<BulkRead>& ended);

  RequestRunner runner_;
  std::string api_base_;
  std::string access_token_;
  std::chrono::milliseconds second_;
  std::map<std::uint64_t, Call> calls_;
  std::vector<Held> held_;
};

}  // namespace tg
