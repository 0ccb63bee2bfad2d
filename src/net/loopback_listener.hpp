#pragma once
// A small blocking HTTP listener on 127.0.0.1 for a browser's redirect back to the program (the
// sign-in's callback). It reads only the request head of each accepted connection and hands the
// request line to the caller, who answers it and closes it; it never reads a body, serves no
// file and knows no route. Connections are read side by side from the caller's thread, each
// within its own limit, so a silent or slow one never holds back the next, and a flood of them
// never pushes out the one whose request line the caller waits for.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tg {

/// The first line of a request head, "METHOD TARGET VERSION", and its first two words.
struct RequestLine {
  std::string line, method, target;
};

/// The request line of a head (up to its first CR LF); none without two spaces in it.
std::optional<RequestLine> parse_request_line(std::string_view head);

/// One accepted connection with its request line read; closed when it goes out of scope
/// (unanswered: the browser sees the connection end).
class LoopbackRequest {
 public:
  LoopbackRequest(LoopbackRequest&& other) noexcept;
  LoopbackRequest& operator=(LoopbackRequest&& other) noexcept;
  LoopbackRequest(const LoopbackRequest&) = delete;
  LoopbackRequest& operator=(const LoopbackRequest&) = delete;
  ~LoopbackRequest();

  /// "GET /callback?code=... HTTP/1.1", as sent.
  const std::string& request_line() const { return request_line_; }
  const std::string& method() const { return method_; }
  /// The path and query exactly as sent, not decoded.
  const std::string& target() const { return target_; }

  /// Sends one complete answer (with "Connection: close") and closes the connection.
  Result<void> answer(int status, std::string_view content_type, std::string_view body);

 private:
  friend class LoopbackListener;
  LoopbackRequest(int fd, RequestLine line);
  int fd_ = -1;
  std::string request_line_, method_, target_;
};

class LoopbackListener {
 public:
  /// Listens on 127.0.0.1:`port` (0: a free port chosen by the system).
  static Result<LoopbackListener> open(std::uint16_t port);

  LoopbackListener(LoopbackListener&& other) noexcept;
  LoopbackListener& operator=(LoopbackListener&& other) noexcept;
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  ~LoopbackListener();

  std::uint16_t port() const { return port_; }

  /// Tells a request line the caller waits for (the browser coming back) from any other.
  using AwaitedLine = std::function<bool(const RequestLine&)>;

  /// Waits up to `timeout` for the next connection whose request head is complete (one that
  /// sends no complete head within 5 s of its connection, or one past 8 KiB, is dropped). Past
  /// 256 connections still sending their head, room is made by dropping first one whose request
  /// line is complete and not `awaited` (or no request line), then the one silent longest, then
  /// the oldest still sending its line; one whose line is awaited is never dropped for room.
  /// None when the time ran out or a stop was requested (seen within 80 ms). Connections still
  /// sending wait for the next call.
  Result<std::optional<LoopbackRequest>> accept(std::chrono::milliseconds timeout, std::stop_token stop = {},
                                                const AwaitedLine& awaited = {});

 private:
  struct Arriving {
    int fd = -1;
    std::string head;
    std::chrono::steady_clock::time_point deadline;
    bool awaited = false;  // its request line is one the caller waits for
  };

  LoopbackListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  /// Accepts a few waiting connections, reading each at once; a request whose head came whole.
  std::optional<LoopbackRequest> take_connections(const AwaitedLine& awaited);
  /// Drops one connection to make room for another; false when every one is awaited.
  bool make_room();
  /// Reads what arrived on `arriving_[i]`; the request once its head is complete.
  std::optional<LoopbackRequest> read_arrived(std::size_t i, const AwaitedLine& awaited);
  void drop(std::size_t i);
  void close_all();

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<Arriving> arriving_;
  // Out of descriptors with nothing left to drop: the listener rests until then.
  std::chrono::steady_clock::time_point accept_again_{};
};

}  // namespace tg
