#pragma once
// The scaffolding the fake servers on 127.0.0.1 share: an HTTP server listening on its own thread,
// a count of the requests being answered at once, and answer delays that the stop cuts short.
// A fake holds one as its last member, so that the server stops before the fake's records go.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace tg::test {

class LocalServer {
 public:
  /// `threads` answer at once; `one_request_per_connection` lets the stop never wait for an idle
  /// keep-alive client.
  explicit LocalServer(std::size_t threads, bool one_request_per_connection = false);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  /// Where the routes go, before start().
  httplib::Server& routes() { return *server_; }
  /// Binds a free port of 127.0.0.1 and listens; throws with `what` when no port is free.
  void start(const std::string& what);
  /// "http://127.0.0.1:PORT".
  std::string origin() const;

  /// Runs `record` under the lock and counts one more answer in flight.
  template <class F>
  void begin(F&& record) {
    std::lock_guard lock(mutex_);
    record();
    if (++in_flight_ > max_in_flight_) max_in_flight_ = in_flight_;
  }
  /// Waits `delay` (less when the server stops), then counts the answer done.
  void end_after(std::chrono::milliseconds delay);
  /// Waits `delay`; false, at once, when the server stops.
  bool pause(std::chrono::milliseconds delay);
  /// Runs `work` under the lock that begin() records under.
  template <class F>
  auto read(F&& work) const {
    std::lock_guard lock(mutex_);
    return work();
  }
  /// The most requests that were being answered at one time.
  std::size_t max_in_flight() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::size_t in_flight_ = 0, max_in_flight_ = 0;
};

}  // namespace tg::test
