#include "net/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tg {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t max_head_bytes = 8 * 1024;
constexpr std::chrono::milliseconds head_timeout{5000};

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// The request head up to its blank line, or none when it does not come in time or in size.
std::optional<std::string> read_head(int fd) {
  const auto deadline = Clock::now() + head_timeout;
  std::string head;
  char buffer[1024];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > max_head_bytes) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready <= 0) return std::nullopt;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  return head;
}

const char* reason_text(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    default: return "";
  }
}

}  // namespace

LoopbackRequest::LoopbackRequest(int fd, std::string line, std::string method, std::string target)
    : fd_(fd), request_line_(std::move(line)), method_(std::move(method)), target_(std::move(target)) {}

LoopbackRequest::LoopbackRequest(LoopbackRequest&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      request_line_(std::move(other.request_line_)),
      method_(std::move(other.method_)),
      target_(std::move(other.target_)) {}

LoopbackRequest& LoopbackRequest::operator=(LoopbackRequest&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    request_line_ = std::move(other.request_line_);
    method_ = std::move(other.method_);
    target_ = std::move(other.target_);
  }
  return *this;
}

LoopbackRequest::~LoopbackRequest() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> LoopbackRequest::answer(int status, std::string_view content_type, std::string_view body) {
  if (fd_ < 0) return fail("connexion déjà fermée");
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason_text(status) + "\r\n";
  out += "Content-Type: " + std::string(content_type) + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  out.append(body);
  std::size_t sent = 0;
  while (sent < out.size()) {
    const ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string error = std::strerror(errno);
      ::close(std::exchange(fd_, -1));
      return fail(error);
    }
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd_, SHUT_WR);
  ::close(std::exchange(fd_, -1));
  return {};
}

Result<LoopbackListener> LoopbackListener::open(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(std::strerror(errno));
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
    const std::string error = std::strerror(errno);
    ::close(fd);
    return fail(error);
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return LoopbackListener(fd, ntohs(address.sin_port));
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
  }
  return *this;
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::optional<LoopbackRequest>> LoopbackListener::accept(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return fail(std::strerror(errno));
    if (ready == 0) return std::optional<LoopbackRequest>{};
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    auto head = read_head(client);
    const std::size_t line_end = head ? head->find("\r\n") : std::string::npos;
    const std::string line = head ? head->substr(0, line_end) : std::string();
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) {
      ::close(client);
      continue;
    }
    return std::optional<LoopbackRequest>(
        LoopbackRequest(client, line, line.substr(0, first), line.substr(first + 1, second - first - 1)));
  }
}

}  // namespace tg
