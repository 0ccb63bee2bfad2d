#pragma once
// Many connections to a listener on 127.0.0.1, kept open by a thread of their own as a local
// process flooding the port would: each sends its bytes one at a time at a slow pace (or
// nothing), and one the listener closes is replaced at once.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace tg::test {

class ConnectionFlood {
 public:
  struct Pace {
    std::size_t connections = 1000;
    /// Sent one byte at a time, over and over; empty: the connections stay silent.
    std::string drip;
    std::chrono::milliseconds every{1000};
  };

  ConnectionFlood(std::uint16_t port, Pace pace);
  ~ConnectionFlood();
  ConnectionFlood(const ConnectionFlood&) = delete;
  ConnectionFlood& operator=(const ConnectionFlood&) = delete;

  /// Connections made so far, the replacements included.
  std::size_t opened() const { return opened_; }
  /// Connections the listener has closed so far.
  std::size_t closed() const { return closed_; }
  /// Waits until `count` connections were made; false when `limit` passed first.
  bool wait_opened(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  void run(std::uint16_t port, Pace pace);

  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> opened_{0}, closed_{0};
  std::thread thread_;
};

/// Raises this process's limit of open descriptors to at least `wanted` when the hard limit
/// allows; whether it now allows that many.
bool allow_open_files(std::size_t wanted);

}  // namespace tg::test
