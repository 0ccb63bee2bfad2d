#pragma once
// A small blocking HTTP listener on 127.0.0.1 for a browser's redirect back to the program (the
// sign-in's callback). It reads only the request head of each accepted connection and hands the
// request line to the caller, who answers it and closes it; it never reads a body, serves no
// file and knows no route. One connection at a time, from the caller's thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tg {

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
  LoopbackRequest(int fd, std::string line, std::string method, std::string target);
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

  /// Waits up to `timeout` for the next connection whose request head arrives in time (a
  /// connection that sends no complete head within 5 s, or one past 8 KiB, is dropped and the
  /// wait goes on). None when the time ran out.
  Result<std::optional<LoopbackRequest>> accept(std::chrono::milliseconds timeout);

 private:
  LoopbackListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace tg
