#pragma once
// A small blocking HTTP listener on 127.0.0.1 for a browser's redirect back to the program (the
// sign-in's callback). It reads only the request head of each accepted connection and hands the
// request line to the caller, who answers it and closes it; it never reads a body, serves no
// file and knows no route. Connections are read side by side from the caller's thread, each
// within its own limit, so a silent or slow one never holds back the next.

#include <chrono>
#include <cstdint>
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

  /// Waits up to `timeout` for the next connection whose request head is complete (one that
  /// sends no complete head within 5 s of its connection, or one past 8 KiB, is dropped; past
  /// 32 connections still sending their head, the oldest is). None when the time ran out or a
  /// stop was requested (seen within 80 ms). Connections still sending wait for the next call.
  Result<std::optional<LoopbackRequest>> accept(std::chrono::milliseconds timeout, std::stop_token stop = {});

 private:
  struct Arriving {
    int fd = -1;
    std::string head;
    std::chrono::steady_clock::time_point deadline;
  };

  LoopbackListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  void take_connections();
  /// Reads what arrived on `arriving_[i]`; the request once its head is complete.
  std::optional<LoopbackRequest> read_arrived(std::size_t i);
  void drop(std::size_t i);
  void close_all();

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<Arriving> arriving_;
};

}  // namespace tg
