/*
 * Floods a loopback port from one worker thread, which opens connections, drips bytes into them
 * and replaces those that turn readable or hang up. Only that thread touches the sockets; callers
 * see the atomic counters and end the loop through the stop flag. Each connection takes a
 * descriptor, so a large flood may need allow_open_files first.
 */
#include "support/connection_flood.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace tg::test {

namespace {

using Clock = std::chrono::steady_clock;

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // A connection the listener's queue cannot take yet waits for its handshake at most this.
  timeval patience{0, 200'000};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct Held {
  int fd;
  std::size_t sent;
};

}  // namespace

ConnectionFlood::ConnectionFlood(std::uint16_t port, Pace pace)
    : thread_([this, port, pace = std::move(pace)] { run(port, pace); }) {}

ConnectionFlood::~ConnectionFlood() {
  stop_ = true;
  thread_.join();
}

bool ConnectionFlood::wait_opened(std::size_t count, std::chrono::milliseconds limit) const {
  const auto give_up = Clock::now() + limit;
  while (opened_ < count) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void ConnectionFlood::run(std::uint16_t port, Pace pace) {
  std::vector<Held> held;
  std::vector<pollfd> watched;
  auto next_drip = Clock::now();
  while (!stop_) {
    // Top up, a slice at a time, so that the drip keeps its pace.
    for (int i = 0; i < 64 && held.size() < pace.connections && !stop_; ++i) {
      const int fd = connect_to(port);
      // A failed connect ends this slice and the next pass tries again, so the held connections
      // still get their drip.
      if (fd < 0) break;
      held.push_back({fd, 0});
      ++opened_;
    }
    if (!pace.drip.empty() && Clock::now() >= next_drip) {
      // Counted from the planned time, not from now: at 1000 ms, a pass 300 ms late plans the next
      // drip 700 ms ahead.
      next_drip += pace.every;
      for (auto& h : held) {
        const char byte = pace.drip[h.sent++ % pace.drip.size()];
        (void)::send(h.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    }
    // The ones the listener closed (or answered: the flood reads nothing of it) are replaced.
    watched.clear();
    for (const auto& h : held) watched.push_back({h.fd, POLLIN | POLLRDHUP, 0});
    // Below the wanted count poll returns at once to go on topping up; otherwise its 10 ms bound
    // how late a stop or drip is noticed.
    if (::poll(watched.data(), watched.size(), held.size() < pace.connections ? 0 : 10) > 0) {
      // Backwards, so that the swap keeps watched and held aligned: of five, closing index 2 moves
      // in the already checked index 4, and 1 and 0 stay put.
      for (std::size_t i = held.size(); i-- > 0;) {
        if (watched[i].revents == 0) continue;
        ::close(held[i].fd);
        held[i] = held.back();
        held.pop_back();
        ++closed_;
      }
    }
  }
  for (const auto& h : held) ::close(h.fd);
}

bool allow_open_files(std::size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    // Only the soft limit moves: with soft 1024, hard 4096 and 8000 wanted it becomes 4096 and the
    // answer is false.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(limit.rlim_max, wanted);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted;
}

}  // namespace tg::test
