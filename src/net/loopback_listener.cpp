/*
 * Listens on the loopback address and hands over one HTTP request at a time, as its request line
 * plus the open connection to answer on. accept polls the listener together with the connections
 * whose head is still arriving, read_arrived collects each head, and a finished one leaves the
 * list as a LoopbackRequest, which then owns the descriptor. Unfinished connections stay in
 * `arriving_` between calls, so a head may begin during one accept and end during the next.
 * Nothing here locks, so a listener belongs to one thread at a time.
 */
#include "net/loopback_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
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
// Counted from the moment the connection is accepted, not from its last byte, so a slow sender
// can't extend it.
constexpr std::chrono::milliseconds head_timeout{5000};
constexpr std::size_t max_arriving = 256;
// Accepted per round, each read at once: the ones taken earlier are read again before a later
// flood can push them out.
constexpr std::size_t accept_batch = 32;
// The longest sleep in poll, and so about how long a stop request waits to be noticed. It is also
// the pause before accepting again when no place can be freed.
constexpr std::chrono::milliseconds stop_check{80};

void set_blocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

int remaining_ms(Clock::time_point deadline) {
  // Rounded up: poll counts whole milliseconds, and a wait must not end before its deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A past deadline gives 0, which makes poll return at once; a negative value would make it wait
  // without limit.
  return left > 0 ? static_cast<int>(left) : 0;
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

std::optional<RequestLine> parse_request_line(std::string_view head) {
  const std::string_view line = head.substr(0, head.find("\r\n"));
  const std::size_t first = line.find(' ');
  // A missing first space is passed on as npos, so one test covers both. In "GET /cb?x=1 HTTP/1.1"
  // the spaces are at 3 and 11, and the target takes the 11 - 3 - 1 = 7 characters between them.
  const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  return RequestLine{std::string(line), std::string(line.substr(0, first)),
                     std::string(line.substr(first + 1, second - first - 1))};
}

LoopbackRequest::LoopbackRequest(int fd, RequestLine line)
    : fd_(fd),
      request_line_(std::move(line.line)),
      method_(std::move(line.method)),
      target_(std::move(line.target)) {}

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

// Answers once: the connection is closed on success and on failure alike, and a second call fails
// at the first test.
Result<void> LoopbackRequest::answer(int status, std::string_view content_type, std::string_view body) {
  if (fd_ < 0) return fail("connexion déjà fermée");
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason_text(status) + "\r\n";
  out += "Content-Type: " + std::string(content_type) + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  out.append(body);
  std::size_t sent = 0;
  while (sent < out.size()) {
    // send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a peer that has gone
    // into an error here instead of a SIGPIPE, which would end the process by default.
    const ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Read before close, which may overwrite errno.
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
  // Non-blocking, so that an accept after poll never waits on a connection reset in between.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return fail(std::strerror(errno));
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Bound to the loopback address alone, so other machines can't connect.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    const std::string error = std::strerror(errno);
    ::close(fd);
    return fail(error);
  }
  // With port 0 the system picks a free port, so the real number is read back from the socket.
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return LoopbackListener(fd, ntohs(address.sin_port));
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_), arriving_(std::exchange(other.arriving_, {})) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
  if (this != &other) {
    close_all();
    fd_ = std::exchange(other.fd_, -1);
    port_ = other.port_;
    arriving_ = std::exchange(other.arriving_, {});
  }
  return *this;
}

LoopbackListener::~LoopbackListener() { close_all(); }

// Connections still arriving are closed without an answer. The descriptor becomes -1, so a second
// call does nothing.
void LoopbackListener::close_all() {
  for (const auto& a : arriving_) ::close(a.fd);
  arriving_.clear();
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

// Closes and removes one connection. Later entries move down a place, so indexes above `i` and
// references from `i` on are no longer valid.
void LoopbackListener::drop(std::size_t i) {
  ::close(arriving_[i].fd);
  arriving_.erase(arriving_.begin() + static_cast<std::ptrdiff_t>(i));
}

// Frees one place, in this order: a connection whose line has come and isn't awaited, the oldest
// that has sent nothing, the oldest still sending its line. Entries are kept in order of arrival,
// so the first one found is the oldest. Awaited connections are never given up; false means only
// those are left, or none.
bool LoopbackListener::make_room() {
  std::optional<std::size_t> silent, sending;
  for (std::size_t i = 0; i < arriving_.size(); ++i) {
    const Arriving& a = arriving_[i];
    if (a.awaited) continue;
    if (a.head.find('\n') != std::string::npos) {
      drop(i);  // a line that is not the one waited for
      return true;
    }
    if (a.head.empty() && !silent) silent = i;
    if (!a.head.empty() && !sending) sending = i;
  }
  if (const auto oldest = silent ? silent : sending) {
    drop(*oldest);
    return true;
  }
  return false;
}

std::optional<LoopbackRequest> LoopbackListener::take_connections(const AwaitedLine& awaited) {
  // The bound returns control to accept after 32 connections, so a flood can't delay the deadlines
  // and the stop check.
  for (std::size_t taken = 0; taken < accept_batch; ++taken) {
    if (arriving_.size() >= max_arriving && !make_room()) {
      accept_again_ = Clock::now() + stop_check;  // every one is awaited: they end first
      return std::nullopt;
    }
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
      // The process or the system is out of descriptors. Dropping a connection frees one for the
      // next round; if none can go, the listener rests, since poll would otherwise report it ready
      // again at once.
      if ((errno == EMFILE || errno == ENFILE) && !make_room()) accept_again_ = Clock::now() + stop_check;
      return std::nullopt;  // none left (or one gone before it was taken)
    }
    arriving_.push_back({client, {}, Clock::now() + head_timeout});
    // A browser sends its request with the connection: reading it now keeps it out of reach of
    // the connections accepted after it.
    if (auto request = read_arrived(arriving_.size() - 1, awaited)) return request;
  }
  return std::nullopt;
}

std::optional<LoopbackRequest> LoopbackListener::read_arrived(std::size_t i, const AwaitedLine& awaited) {
  Arriving& a = arriving_[i];
  char buffer[1024];
  const ssize_t got = ::recv(a.fd, buffer, sizeof buffer, 0);
  // Nothing to read yet: the connection keeps its place. A count of 0, below, means the peer
  // closed before its head was complete.
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return std::nullopt;
  if (got <= 0) {
    drop(i);
    return std::nullopt;
  }
  // Noted before appending, so that `awaited` is asked just once, when the line's end first
  // arrives, even if that end is split between two reads.
  const bool had_line = a.head.find("\r\n") != std::string::npos;
  a.head.append(buffer, static_cast<std::size_t>(got));
  if (!had_line && awaited && a.head.find("\r\n") != std::string::npos) {
    const auto line = parse_request_line(a.head);
    a.awaited = line && awaited(*line);
  }
  if (a.head.find("\r\n\r\n") == std::string::npos) {
    // Checked after each read of at most 1024 bytes, so a stored head can reach 8192 + 1024 = 9216
    // bytes before it is dropped.
    if (a.head.size() > max_head_bytes) drop(i);
    return std::nullopt;
  }
  auto line = parse_request_line(a.head);
  if (!line) {
    drop(i);
    return std::nullopt;
  }
  // Copied out first, because `a` refers to the entry erased next. The entry is erased without
  // drop, as the descriptor must stay open for the request.
  const int fd = a.fd;
  arriving_.erase(arriving_.begin() + static_cast<std::ptrdiff_t>(i));
  set_blocking(fd, true);  // the answer is written whole
  return LoopbackRequest(fd, std::move(*line));
}

// An empty optional means the time ran out or a stop was asked for; only a failing poll gives an
// error. A timeout of zero returns before any polling.
Result<std::optional<LoopbackRequest>> LoopbackListener::accept(std::chrono::milliseconds timeout,
                                                                std::stop_token stop, const AwaitedLine& awaited) {
  const auto deadline = Clock::now() + timeout;
  std::vector<pollfd> watched;
  for (;;) {
    if (stop.stop_requested()) return std::optional<LoopbackRequest>{};
    const auto now = Clock::now();
    // Runs backwards so that a drop moves only entries already checked.
    for (std::size_t i = arriving_.size(); i-- > 0;)
      if (arriving_[i].deadline <= now) drop(i);
    if (now >= deadline) return std::optional<LoopbackRequest>{};

    // Sleeps until the nearest of the caller's deadline, the next stop check and the first head
    // deadline.
    auto wake = std::min(deadline, now + stop_check);
    // The listener rests (a negative descriptor is not polled) while no connection can be taken.
    watched.assign(1, pollfd{accept_again_ <= now ? fd_ : -1, POLLIN, 0});
    for (const auto& a : arriving_) {
      watched.push_back({a.fd, POLLIN, 0});
      wake = std::min(wake, a.deadline);
    }
    const int ready = ::poll(watched.data(), watched.size(), remaining_ms(wake));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return fail(std::strerror(errno));
    // Later connections first, so that taking one off the list leaves the earlier places as
    // they were; the listener last, so the new connections are not among those just polled.
    for (std::size_t i = watched.size() - 1; i > 0; --i) {
      // Hang-ups and errors are reported without being asked for; they go to read_arrived as well,
      // where recv finds the end and the connection is dropped.
      if (watched[i].revents == 0) continue;
      if (auto request = read_arrived(i - 1, awaited)) return std::optional<LoopbackRequest>(std::move(*request));
    }
    if (watched[0].revents != 0)
      if (auto request = take_connections(awaited)) return std::optional<LoopbackRequest>(std::move(*request));
  }
}

}  // namespace tg
