#pragma once
// Many requests of one bulk operation in flight on one libcurl multi handle, driven from the
// caller's thread (no thread per request): the operation's task starts requests under tags and
// waits; answers come back in the sequence in which they finish.
//
// At most `max_in_flight` requests are on the network at once; the others wait their turn in the
// order they were started. A request may be started again under the same tag once its answer
// came back (the next probe of a chain, or a retry), optionally after a wait (a Retry-After):
// the wait runs inside wait_finished, which never blocks past the next due request. Settings and
// the request contract are those of net/http_client.hpp; connections are kept for reuse within
// the runner.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/result.hpp"
#include "net/http_client.hpp"

namespace tg {

struct FinishedRequest {
  std::uint64_t tag = 0;
  Response response;
};

class RequestRunner {
 public:
  /// A runner with its own connection pool; fails when libcurl cannot make one.
  static Result<RequestRunner> build(ClientSettings settings, std::size_t max_in_flight);

  RequestRunner(RequestRunner&&) noexcept;
  RequestRunner& operator=(RequestRunner&&) noexcept;
  ~RequestRunner();

  /// Starts `request` (after `delay`, when given); its answer comes back from wait_finished under
  /// `tag`. A request that cannot even be set up finishes at once with an error.
  void start(std::uint64_t tag, Request request, std::chrono::milliseconds delay = {});

  /// Requests started (or waiting to start) and not yet handed back.
  std::size_t in_flight() const;

  /// Waits until at least one request has finished (nothing to wait for gives an empty list) and
  /// gives every finished one, in the sequence they finished.
  std::vector<FinishedRequest> wait_finished();

 private:
  struct State;
  explicit RequestRunner(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tg
