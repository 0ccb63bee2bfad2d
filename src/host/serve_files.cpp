/*
 * Serves local files over loopback HTTP and carries each connection through its stages. An
 * accepted socket goes through HandOver and process_and_close_socket() to the heads' thread; once
 * its head is whole, it is queued on ConnectionThreads, where serve_request() lets httplib answer
 * it through a ReadHeadStream. A connection kept alive then returns to the heads' thread with its
 * unused bytes; otherwise it is closed. LocalFileServer adds one route on top, which checks the
 * Host header and then the secret in the path before a file is resolved in the scope.
 */
#include "host/serve_files.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <tuple>
#include <memory>
#include <system_error>
#include <utility>

#include "core/diag.hpp"
#include "host/assets.hpp"

namespace tg {

namespace fs = std::filesystem;

std::string random_secret() {
  unsigned char bytes[32];
  // Anything but 1 means the bytes are not random, so no secret is made from them.
  if (RAND_bytes(bytes, sizeof bytes) != 1) fatal_stop("no secure random source");
  static constexpr char hex[] = "0123456789abcdef";
  std::string secret;
  for (unsigned char b : bytes) {
    // High half first: the byte 0xa7 becomes "a7", and 32 bytes become 64 digits.
    secret.push_back(hex[b >> 4]);
    secret.push_back(hex[b & 15]);
  }
  return secret;
}

bool same_secret(std::string_view given, std::string_view secret) {
  // The sizes are compared first because CRYPTO_memcmp reads the same count from both sides and
  // would run past a shorter value.
  return given.size() == secret.size() && CRYPTO_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

httplib::Ranges take_ranges(const httplib::Request& req) {
  // httplib hands its handlers a const view of the request it owns.
  return std::exchange(const_cast<httplib::Request&>(req).ranges, {});
}

void answer_local_file(const LocalFileScope& scope, const std::string& requested, const httplib::Request& req,
                       httplib::Response& res) {
  // Taken off before any return, so that the refusals below are not cut by a range either.
  const httplib::Ranges ranges = take_ranges(req);
  res.set_header("Cache-Control", "no-store");
  // System calls end a path at its first NUL, so the path checked and the path opened could
  // differ.
  auto file = requested.find('\0') == std::string::npos ? scope.resolve(requested)
                                                        : Result<fs::path>(fail("NUL in path"));
  if (!file) {
    res.status = 403;
    res.set_content("refused", "text/plain");
    return;
  }
  std::error_code ec;
  const auto size = fs::file_size(*file, ec);
  // Shared, because the content provider below runs after this function has returned and must be
  // copyable, which a stream is not.
  auto stream = std::make_shared<std::ifstream>(*file, std::ios::binary);
  if (ec || !*stream) {
    res.status = 404;
    res.set_content("not found", "text/plain");
    return;
  }
  res.set_header("Accept-Ranges", "bytes");
  ByteSpan span{0, static_cast<std::size_t>(size)};
  if (ranges.size() == 1) {
    // For a file of 1000 bytes, "bytes=200-299" gives offset 200 and length 100, and the header
    // reads "bytes 200-299/1000".
    const auto wanted = satisfiable_range(ranges[0].first, ranges[0].second, span.length);
    if (!wanted) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      res.set_content("", "text/plain");
      return;
    }
    span = *wanted;
    res.status = 206;
    res.set_header("Content-Range", "bytes " + std::to_string(span.offset) + "-" +
                                        std::to_string(span.offset + span.length - 1) + "/" + std::to_string(size));
  }
  res.set_content_provider(span.length, std::string(content_type_for(file->native())),
                           [stream, start = span.offset](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                             char buffer[64 * 1024];
                             // A read that met the end of the file leaves the stream failed, and
                             // seekg would then do nothing. The offset counts from the start of
                             // the answer, so the start of the range is added to it.
                             stream->clear();
                             stream->seekg(static_cast<std::streamoff>(start + offset));
                             while (length > 0) {
                               const auto want = std::min(length, sizeof buffer);
                               stream->read(buffer, static_cast<std::streamsize>(want));
                               const auto got = static_cast<std::size_t>(stream->gcount());
                               // Nothing read means the file has become shorter than the length
                               // already announced; false ends the transfer.
                               if (got == 0 || !sink.write(buffer, got)) return false;
                               length -= got;
                             }
                             return true;
                           });
}

void ConnectionThreads::enqueue(std::function<void()> fn) {
  std::unique_lock lock(mutex_);
  // Ended threads cannot join themselves, so they are collected here and at shutdown.
  join_ended(lock);
  waiting_.push_back(std::move(fn));
  start_waiting(lock);
}

void ConnectionThreads::start_waiting(std::unique_lock<std::mutex>&) {
  // The caller must hold the mutex, which the unused parameter stands for. Ended threads stay in
  // live_ until they are joined, so they are subtracted: 512 live with 1 ended leaves room for one
  // more under a limit of 512.
  while (!waiting_.empty() && live_.size() - ended_.size() < limit_) {
    // Shared between this scope and the new thread, so the function is still here to be put back
    // when the thread cannot be made.
    auto fn = std::make_shared<std::function<void()>>(std::move(waiting_.front()));
    waiting_.pop_front();
    // List iterators stay valid while other nodes come and go, so the thread can carry its own
    // place.
    auto place = live_.emplace(live_.end());
    try {
      *place = std::thread([this, place, fn] {
        (*fn)();
        // Whoever starts a thread holds this mutex, so the assignment to *place is complete before
        // the place can be listed as ended.
        std::unique_lock lock(mutex_);
        ended_.push_back(place);
        // The ending thread starts the next one itself, since no further enqueue() may come to do
        // it.
        start_waiting(lock);
        all_ended_.notify_all();
      });
    } catch (const std::system_error&) {
      // No thread to be had now: the connection waits for one to end.
      live_.erase(place);
      // Back at the front, so it keeps its turn.
      waiting_.push_front(std::move(*fn));
      return;
    }
  }
}

void ConnectionThreads::join_ended(std::unique_lock<std::mutex>&) {
  for (auto place : ended_) {
    // Joining under the mutex cannot deadlock: a thread lists its place while holding the lock,
    // and has let it go before anyone else gets here.
    place->join();
    live_.erase(place);
  }
  ended_.clear();
}

void ConnectionThreads::shutdown() {
  std::unique_lock lock(mutex_);
  // Both conditions are needed, as a thread that ends may start a waiting function.
  all_ended_.wait(lock, [this] { return waiting_.empty() && live_.size() == ended_.size(); });
  join_ended(lock);
}

namespace {

constexpr std::size_t request_thread_limit = 512;
constexpr auto head_limit = std::chrono::seconds(2);

/// Connections sending their head at once: half of what the process may open, so that a flood
/// of them never leaves the answers without a descriptor.
std::size_t head_capacity() {
  rlimit open_files{};
  std::size_t capacity = 4096;
  // A limit of 1024 open files gives 512, a limit of 20 is raised from 10 to 16, and no limit
  // leaves 4096.
  if (::getrlimit(RLIMIT_NOFILE, &open_files) == 0 && open_files.rlim_cur != RLIM_INFINITY)
    capacity = std::min<std::size_t>(capacity, open_files.rlim_cur / 2);
  return std::max<std::size_t>(capacity, 16);
}

bool wait_for(int fd, short events, time_t sec, time_t usec) {
  pollfd watched{fd, events, 0};
  const int ms = static_cast<int>(sec * 1000 + usec / 1000);
  for (;;) {
    const int ready = ::poll(&watched, 1, ms);
    if (ready < 0 && errno == EINTR) continue;
    // poll reports a hang-up or an error without being asked. Both count as ready, so that the
    // recv or send that follows reports them instead of a timeout.
    return ready > 0 && (watched.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

std::pair<std::string, int> address_text(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    return {text, ntohs(v4.sin_port)};
  }
  const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
  ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
  return {text, ntohs(v6.sin6_port)};
}

/// A connection whose head the heads' thread has read already: those bytes first, then the
/// socket, each read or write within httplib's limits.
class ReadHeadStream final : public httplib::Stream {
 public:
  ReadHeadStream(int fd, std::string read, time_t read_sec, time_t read_usec, time_t write_sec, time_t write_usec)
      : fd_(fd), read_(std::move(read)), read_sec_(read_sec), read_usec_(read_usec), write_sec_(write_sec),
        write_usec_(write_usec) {}

  // Bytes read ahead count without asking the socket, which may have nothing more to give.
  bool is_readable() const override { return offset_ < read_.size() || wait_for(fd_, POLLIN, read_sec_, read_usec_); }

  bool is_writable() const override {
    if (!wait_for(fd_, POLLOUT, write_sec_, write_usec_)) return false;
    // A peer that has gone shows as readable with nothing to read.
    if (!wait_for(fd_, POLLIN, 0, 0)) return true;
    char byte;
    // Peeking leaves the byte for the next read; a result of 0 is the end of the stream.
    return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }

  ssize_t read(char* ptr, size_t size) override {
    // The bytes read ahead and the socket are not mixed in one call, so a read may give fewer
    // bytes than asked, as a socket does.
    if (offset_ < read_.size()) {
      const std::size_t n = std::min(size, read_.size() - offset_);
      std::memcpy(ptr, read_.data() + offset_, n);
      offset_ += n;
      return static_cast<ssize_t>(n);
    }
    if (!wait_for(fd_, POLLIN, read_sec_, read_usec_)) return -1;
    for (;;) {
      const ssize_t got = ::recv(fd_, ptr, size, 0);
      if (got < 0 && errno == EINTR) continue;
      return got;
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    for (;;) {
      // Without MSG_NOSIGNAL, writing to a closed connection raises SIGPIPE, which by default ends
      // the process.
      const ssize_t sent = ::send(fd_, ptr, size, MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      return sent;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      std::tie(ip, port) = address_text(address);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      std::tie(ip, port) = address_text(address);
  }

  socket_t socket() const override { return fd_; }

  /// What was read ahead and not used by this request (the start of the next one).
  std::string unread() const { return read_.substr(offset_); }

 private:
  int fd_;
  std::string read_;
  std::size_t offset_ = 0;
  time_t read_sec_, read_usec_, write_sec_, write_usec_;
};

/// httplib's task queue for accepted connections: each is handed over at once, to wait for
/// its head; the end of the accept loop ends the server's own stages.
class HandOver final : public httplib::TaskQueue {
 public:
  explicit HandOver(std::function<void()> finish) : finish_(std::move(finish)) {}
  // Runs on the accept loop itself, so the function must return quickly; here it only queues the
  // socket.
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override { finish_(); }

 private:
  std::function<void()> finish_;
};

}  // namespace

LoopbackHttpServer::LoopbackHttpServer()
    : heads_([this](ConnectionHead head) {
               // The lambda is mutable so that the head can be moved out of it when the task runs,
               // which happens once.
               requests_.enqueue([this, head = std::move(head)]() mutable { serve_request(std::move(head)); });
             },
             head_limit, head_capacity()),
      requests_(request_thread_limit) {
  // httplib owns the queue made here and calls its shutdown() when the accept loop ends, which
  // leads to finish().
  new_task_queue = [this] { return new HandOver([this] { finish(); }); };
  set_read_timeout(head_limit);
  set_keep_alive_timeout(head_limit.count());
}

// Members are destroyed in reverse order, requests_ before heads_, so the heads' thread must end
// first or it could enqueue into a destroyed queue.
LoopbackHttpServer::~LoopbackHttpServer() { finish(); }

void LoopbackHttpServer::finish() {
  // After this no new head reaches requests_, and a request that gives its connection back has it
  // closed by add(), so the wait below can end.
  heads_.stop();
  requests_.shutdown();
}

bool LoopbackHttpServer::process_and_close_socket(socket_t sock) {
  // The socket is still open when this returns true; heads_ owns it from here.
  heads_.add({sock, {}, 0});
  return true;
}

void LoopbackHttpServer::serve_request(ConnectionHead connection) {
  ReadHeadStream stream(connection.fd, std::move(connection.bytes), read_timeout_sec_, read_timeout_usec_,
                        write_timeout_sec_, write_timeout_usec_);
  // With a maximum of 5, the connection that has had 4 requests served is on its last.
  const bool last = connection.served + 1 >= keep_alive_max_count_;
  bool closed = false;
  const bool answered = process_request(stream, last, closed, nullptr);
  // svr_sock_ turns invalid once the server is stopped, so no connection is kept for a further
  // request then.
  if (answered && !closed && !last && svr_sock_ != INVALID_SOCKET) {
    // Unused bytes must travel along: they have left the socket, so epoll would not announce them
    // again.
    heads_.add({connection.fd, stream.unread(), connection.served + 1});
    return;
  }
  ::shutdown(connection.fd, SHUT_RDWR);
  ::close(connection.fd);
}

Result<std::uint16_t> LoopbackHttpServer::bind_loopback(std::uint16_t port) {
  // The two httplib calls answer differently, one with a port or -1 and the other with a bool;
  // both become a port or -1.
  const int bound = port == 0 ? bind_to_any_port("127.0.0.1") : (bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) return fail("cannot listen on 127.0.0.1" + (port == 0 ? std::string() : ":" + std::to_string(port)));
  ::listen(svr_sock_, SOMAXCONN);  // only deepens the queue of a socket already listening
  return static_cast<std::uint16_t>(bound);
}

LocalFileServer::LocalFileServer(const LocalFileScope& scope) : scope_(scope), secret_(random_secret()) {}

LocalFileServer::~LocalFileServer() { stop(); }

Result<void> LocalFileServer::start() {
  server_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // The Host check keeps other sites' pages (through a rebound name) away from the files.
    if (req.get_header_value("Host") != origin().substr(7)) {
      res.status = 403;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // The first group cannot hold a slash, so it ends before the path. The path arrives decoded:
  // "%2Fmusic%2Fa.ogg" after the base address gives "/music/a.ogg".
  server_.Get("/([0-9a-f]+)/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
    if (!same_secret(req.matches[1].str(), secret_)) {
      res.status = 403;
      return;
    }
    answer_local_file(scope_, req.matches[2].str(), req, res);
  });
  auto bound = server_.bind_loopback(0);
  if (!bound) return fail(std::move(bound.error()));
  // Set before the listener thread starts, because the Host check reads it through origin().
  port_ = *bound;
  listener_ = std::thread([this] { server_.listen_after_bind(); });
  return {};
}

void LocalFileServer::stop() {
  // Not joinable means never started or already stopped, so the destructor may call this again.
  if (!listener_.joinable()) return;
  // Makes listen_after_bind() return; without it the join would wait forever.
  server_.stop();
  listener_.join();
}

std::string LocalFileServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string LocalFileServer::base_url() const { return origin() + "/" + secret_ + "/"; }

}  // namespace tg
