// The request heads' thread: a head handed over once whole, with what followed it; a head that
// trickles in closed at its one deadline however often a byte comes; past its capacity the
// connection waiting longest closed; everything closed at the stop.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "host/request_heads.hpp"

namespace tg {
namespace {

using namespace std::chrono_literals;

/// The far end of a connection the heads' thread holds.
struct Peer {
  explicit Peer(int end) : fd(end) {}
  Peer(Peer&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Peer& operator=(Peer&&) = delete;
  int fd = -1;
  ~Peer() {
    if (fd >= 0) ::close(fd);
  }
  void send(std::string_view bytes) const { (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  /// Whether the other end closed within `limit`.
  bool closed_within(std::chrono::milliseconds limit) const {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char byte;
    // Closed with bytes unread, the end is reset rather than ended.
    return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
  }
};

/// The heads and the connections they handed over.
struct Heads {
  explicit Heads(std::chrono::milliseconds limit, std::size_t capacity = 64)
      : heads([this](ConnectionHead head) {
                  std::lock_guard lock(mutex);
                  ready.push_back(std::move(head));
                  arrived.notify_all();
                },
                limit, capacity) {}
  ~Heads() {
    heads.stop();
    for (const auto& head : ready) ::close(head.fd);
  }

  Peer connect() {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    heads.add({pair[0], {}, 0});
    return Peer{pair[1]};
  }
  std::optional<ConnectionHead> next(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    if (!arrived.wait_for(lock, limit, [&] { return !ready.empty(); })) return std::nullopt;
    ConnectionHead head = std::move(ready.front());
    ready.erase(ready.begin());
    return head;
  }

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<ConnectionHead> ready;
  RequestHeads heads;
};

TEST(RequestHeads, AHeadIsHandedOverWholeWithWhatFollowedIt) {
  struct Case {
    const char* why;
    std::vector<std::string> pieces;
    std::string bytes;
  } cases[] = {
      {"in one piece", {"GET / HTTP/1.1\r\nHost: h\r\n\r\n"}, "GET / HTTP/1.1\r\nHost: h\r\n\r\n"},
      {"its end split across pieces", {"POST / HTTP/1.1\r\nA: b\r", "\n\r", "\nbody"}, "POST / HTTP/1.1\r\nA: b\r\n\r\nbody"},
      {"bare line feeds", {"GET / HTTP/1.0\n\n"}, "GET / HTTP/1.0\n\n"},
  };
  for (const auto& c : cases) {
    Heads heads(10s);
    Peer peer = heads.connect();
    for (const auto& piece : c.pieces) {
      EXPECT_FALSE(heads.next(20ms)) << c.why << ": handed over before its end";
      peer.send(piece);
    }
    auto head = heads.next(10s);
    ASSERT_TRUE(head) << c.why;
    EXPECT_EQ(head->bytes, c.bytes) << c.why;
    EXPECT_EQ(heads.heads.waiting(), 0u) << c.why;
  }
}

TEST(RequestHeads, AHeadAlreadyWholeWhenAddedIsHandedOverAtOnce) {
  Heads heads(10s);
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  Peer peer{pair[1]};
  heads.heads.add({pair[0], "GET /next HTTP/1.1\r\n\r\n", 3});
  auto head = heads.next(10s);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->bytes, "GET /next HTTP/1.1\r\n\r\n");
  EXPECT_EQ(head->served, 3u);
}

TEST(RequestHeads, AHeadThatTricklesInIsClosedAtItsOneDeadline) {
  Heads heads(300ms);
  Peer peer = heads.connect();
  bool closed = false;
  // A byte every 50 ms would keep a per-read limit from ever running out.
  for (int i = 0; i < 200 && !closed; ++i) {
    peer.send("a");
    closed = peer.closed_within(50ms);
  }
  EXPECT_TRUE(closed) << "still open after 10 s of trickling";
  EXPECT_FALSE(heads.next(0ms));
  EXPECT_EQ(heads.heads.waiting(), 0u);
}

TEST(RequestHeads, PastItsCapacityTheConnectionWaitingLongestIsClosed) {
  Heads heads(60s, 3);
  std::vector<Peer> peers;
  for (int i = 0; i < 4; ++i) peers.push_back(heads.connect());
  EXPECT_TRUE(peers[0].closed_within(10s));
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(peers[i].closed_within(0ms)) << i;
  EXPECT_EQ(heads.heads.waiting(), 3u);
  // The newest still gets through.
  peers[3].send("GET / HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(heads.next(10s));
}

TEST(RequestHeads, TheStopClosesEveryConnectionStillSendingAndThoseAddedAfter) {
  Heads heads(60s);
  Peer before = heads.connect();
  before.send("GET / HT");
  heads.heads.stop();
  EXPECT_TRUE(before.closed_within(10s));
  Peer after = heads.connect();
  EXPECT_TRUE(after.closed_within(10s));
  EXPECT_EQ(heads.heads.waiting(), 0u);
}

}  // namespace
}  // namespace tg
