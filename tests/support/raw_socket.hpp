#pragma once
// A plain TCP connection to 127.0.0.1 for tests that must hold a connection open without a
// word, send a request piece by piece, or read an answer as the bytes arrive.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace tg::test {

class RawSocket {
 public:
  /// Connects at once; `connected()` says whether it worked.
  explicit RawSocket(std::uint16_t port);
  RawSocket(RawSocket&& other) noexcept;
  RawSocket& operator=(RawSocket&&) = delete;
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;
  ~RawSocket();

  bool connected() const { return fd_ >= 0; }
  /// Sends all of `bytes`; false when the peer is gone.
  bool send(std::string_view bytes);
  /// Reads until `marker` has arrived, the peer closes or `limit` passes; what was read so far.
  std::string read_until(std::string_view marker, std::chrono::milliseconds limit);
  /// Whether the peer closed the connection within `limit` (reading and dropping what it sent).
  bool closed_within(std::chrono::milliseconds limit);

 private:
  int fd_ = -1;
  std::string received_;
};

}  // namespace tg::test
