/*
 * Collects request heads from many sockets on one epoll thread and passes each finished one on.
 * add() and stop() touch only what the mutex guards, then write to an eventfd; the thread wakes,
 * moves the queued connections into its own list and map, and reads them without blocking. A
 * watched socket leaves through hand_over(), which gives it to the callback, or through close(),
 * on end of stream, error, oversize, deadline, eviction or stop. The list and the map need no
 * lock, since the thread alone uses them.
 */
#include "host/request_heads.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace tg {

namespace {

using Clock = std::chrono::steady_clock;

void set_blocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

void drop_connection(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

}  // namespace

std::optional<std::size_t> head_end(std::string_view bytes) {
  // Both endings are looked for and the earlier one wins: in "a\n\nb\r\n\r\n" the finds are 4 and
  // 1, so the head ends at 3.
  const std::size_t crlf = bytes.find("\r\n\r\n");
  const std::size_t lf = bytes.find("\n\n");
  if (crlf == std::string_view::npos && lf == std::string_view::npos) return std::nullopt;
  if (lf == std::string_view::npos || (crlf != std::string_view::npos && crlf < lf)) return crlf + 4;
  return lf + 2;
}

RequestHeads::RequestHeads(Ready ready, std::chrono::milliseconds limit, std::size_t capacity)
    : ready_(std::move(ready)), limit_(limit), capacity_(capacity) {
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event wake{};
  wake.events = EPOLLIN;
  wake.data.fd = wake_fd_;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &wake);
  // Started last, because run() uses both descriptors at once.
  thread_ = std::thread([this] { run(); });
}

RequestHeads::~RequestHeads() {
  stop();
  ::close(wake_fd_);
  ::close(epoll_fd_);
}

void RequestHeads::add(ConnectionHead connection) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      added_.push_back(std::move(connection));
      // Counted while still queued, so waiting() includes connections the thread has not taken
      // yet.
      ++waiting_count_;
      // Moving the struct only copies the int, so without this the test below would close a socket
      // the thread now owns.
      connection.fd = -1;
    }
  }
  if (connection.fd >= 0) {
    drop_connection(connection.fd);
    return;
  }
  const std::uint64_t one = 1;
  (void)::write(wake_fd_, &one, sizeof one);
}

void RequestHeads::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  const std::uint64_t one = 1;
  (void)::write(wake_fd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
}

std::size_t RequestHeads::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_count_;
}

void RequestHeads::close(Place place) {
  {
    std::lock_guard lock(mutex_);
    --waiting_count_;
  }
  // Copied out first, since erasing the list node destroys the head that holds it.
  const int fd = place->head.fd;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  by_fd_.erase(fd);
  waiting_.erase(place);
  drop_connection(fd);
}

void RequestHeads::hand_over(Place place) {
  ConnectionHead head = std::move(place->head);
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, head.fd, nullptr);
  by_fd_.erase(head.fd);
  waiting_.erase(place);
  {
    // The lock is gone again before the callback runs, so the callback may call add() without a
    // deadlock.
    std::lock_guard lock(mutex_);
    --waiting_count_;
  }
  set_blocking(head.fd, true);
  ready_(std::move(head));
}

void RequestHeads::read_from(Place place) {
  std::string& bytes = place->head.bytes;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(place->head.fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {
      close(place);
      return;
    }
    // With 10 bytes held that end in "\r\n\r", a lone "\n" arriving is searched from byte 7, which
    // finds the whole ending without scanning the rest again.
    const std::size_t before = bytes.size();
    bytes.append(buffer, static_cast<std::size_t>(got));
    // Only the new bytes (and the three before them) can end the head.
    if (head_end(std::string_view(bytes).substr(before > 3 ? before - 3 : 0))) {
      hand_over(place);
      return;
    }
    if (bytes.size() > max_head_bytes) {
      close(place);
      return;
    }
  }
}

void RequestHeads::take_added() {
  std::vector<ConnectionHead> added;
  {
    std::lock_guard lock(mutex_);
    added.swap(added_);
  }
  const auto deadline = Clock::now() + limit_;
  for (auto& head : added) {
    if (waiting_.size() >= capacity_) close(waiting_.begin());  // the one that has waited longest
    const int fd = head.fd;
    set_blocking(fd, false);
    waiting_.push_back({std::move(head), deadline});
    const Place place = std::prev(waiting_.end());
    by_fd_[fd] = place;
    epoll_event watch{};
    watch.events = EPOLLIN | EPOLLRDHUP;
    watch.data.fd = fd;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &watch);
    // What came with the request before may hold this head whole already; else bytes may have
    // come before the watch began.
    if (head_end(place->head.bytes)) hand_over(place);
    else read_from(place);
  }
}

void RequestHeads::run() {
  std::vector<epoll_event> events(256);
  for (;;) {
    int wait_ms = -1;  // until a connection is added or the stop
    if (!waiting_.empty()) {
      // Rounded up, so 0.4 ms left waits 1 ms instead of spinning on zero waits; the clamp keeps a
      // passed deadline from becoming a negative timeout, which would wait forever.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(waiting_.front().deadline - Clock::now());
      wait_ms = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
    }
    const int ready = ::epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), wait_ms);
    bool woken = false;
    // Each connection is met once per batch, and one read closes only its own: the places of the
    // others in this batch stay valid. The added ones are taken after the batch.
    for (int i = 0; i < ready; ++i) {
      if (events[i].data.fd == wake_fd_) {
        woken = true;
        continue;
      }
      const auto found = by_fd_.find(events[i].data.fd);
      if (found != by_fd_.end()) read_from(found->second);
    }
    if (woken) {
      // The read resets the counter, however many adds raised it. It must come before
      // take_added(): an add after that take then leaves a fresh wake, where a later read would
      // swallow it.
      std::uint64_t count = 0;
      (void)::read(wake_fd_, &count, sizeof count);
    }
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    take_added();
    const auto now = Clock::now();
    while (!waiting_.empty() && waiting_.front().deadline <= now) close(waiting_.begin());
  }
  while (!waiting_.empty()) close(waiting_.begin());
  std::vector<ConnectionHead> added;
  {
    std::lock_guard lock(mutex_);
    added.swap(added_);
    // close() has already counted off the watched connections; this drops the queued ones. No more
    // can be queued, as stopping_ is set.
    waiting_count_ = 0;
  }
  for (const auto& head : added) drop_connection(head.fd);
}

}  // namespace tg
