#pragma once
// Connections of the loopback HTTP listeners while they send a request head, all read side by
// side by one thread: a connection costs no thread of its own until its head is complete, and
// the whole head has one deadline (a byte now and then does not keep a connection waiting).
// Past `capacity` connections still sending, the one that has waited longest is closed. A
// complete head, with whatever followed it, goes to the `ready` callback on that thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tg {

/// One connection and what was read of it so far; `served` counts its earlier requests.
struct ConnectionHead {
  int fd = -1;
  std::string bytes;
  std::size_t served = 0;
};

/// Where a request head ends ("\r\n\r\n", or two bare line feeds), just past it; none when not yet.
std::optional<std::size_t> head_end(std::string_view bytes);

class RequestHeads {
 public:
  using Ready = std::function<void(ConnectionHead)>;

  /// Heads bigger than this are never complete: the connection is closed.
  static constexpr std::size_t max_head_bytes = 64 * 1024;

  RequestHeads(Ready ready, std::chrono::milliseconds limit, std::size_t capacity);
  ~RequestHeads();
  RequestHeads(const RequestHeads&) = delete;
  RequestHeads& operator=(const RequestHeads&) = delete;

  /// Waits for the head of `connection` (from any thread), its deadline starting now. After
  /// stop() the connection is closed at once.
  void add(ConnectionHead connection);
  /// Closes every connection still sending and ends the thread; later adds close theirs.
  void stop();
  /// Connections still sending their head.
  std::size_t waiting() const;

 private:
  struct Waiting {
    ConnectionHead head;
    std::chrono::steady_clock::time_point deadline;
  };
  using Place = std::list<Waiting>::iterator;

  void run();
  void take_added();
  void read_from(Place place);
  void hand_over(Place place);
  void close(Place place);

  const Ready ready_;
  const std::chrono::milliseconds limit_;
  const std::size_t capacity_;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;

  mutable std::mutex mutex_;
  std::vector<ConnectionHead> added_;
  bool stopping_ = false;
  std::size_t waiting_count_ = 0;

  // The thread's own: deadlines only grow, so the list is in deadline order.
  std::list<Waiting> waiting_;
  std::unordered_map<int, Place> by_fd_;
  std::thread thread_;
};

}  // namespace tg
