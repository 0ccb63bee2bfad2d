#pragma once
// Local files of the scope over loopback HTTP, with Range support: the --serve form's file route
// and the window's file listener (WebKit's media backend plays no custom scheme, so the window's
// audio comes from http://127.0.0.1:PORT/SECRET/… instead), and the server both listeners are.

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/result.hpp"
#include "host/local_file_scope.hpp"
#include "host/request_heads.hpp"
#include "host/serve_requests.hpp"

namespace tg {

/// A random per-run secret: 64 lower-case hexadecimal digits.
std::string random_secret();

/// Constant-time comparison of a presented secret with the real one.
bool same_secret(std::string_view given, std::string_view secret);

/// The request's ranges, taken off it: httplib cuts whatever a handler answers by them again,
/// without bounds, so an answer that is no file (or a file already cut) must not keep them.
httplib::Ranges take_ranges(const httplib::Request& req);

/// Answers a request for the file `requested` (an absolute path, already decoded): 403 outside
/// the scope, else the file; one Range gets 206 with its bytes or 416 with "bytes */SIZE",
/// several get the whole file.
void answer_local_file(const LocalFileScope& scope, const std::string& requested, const httplib::Request& req,
                       httplib::Response& res);

/// Requests each on a thread of their own, so that an open event stream or a long command never
/// keeps another request waiting for a worker. Past `limit` live threads (or when no thread can
/// be made) requests wait their turn.
class ConnectionThreads final : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(std::size_t limit) : limit_(limit) {}
  ~ConnectionThreads() override { shutdown(); }

  void enqueue(std::function<void()> fn) override;
  /// Waits for every connection to end.
  void shutdown() override;

 private:
  void start_waiting(std::unique_lock<std::mutex>& lock);
  void join_ended(std::unique_lock<std::mutex>& lock);

  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable all_ended_;
  std::deque<std::function<void()>> waiting_;
  std::list<std::thread> live_;
  std::vector<std::list<std::thread>::iterator> ended_;
};

/// An httplib server on 127.0.0.1 with the loopback listeners' connection rules: a deep accept
/// queue (httplib's holds 5, and a connection past it waits a second for its handshake to be
/// retried); the request heads read side by side on one thread (`RequestHeads`), each whole head
/// within 2 s of its connection or of the answer before it; then each request on a thread of
/// `ConnectionThreads` (2 s for the next bytes of its body), the connection going back to the
/// heads' thread between two requests. A connection that keeps sending a byte now and then thus
/// never holds a thread, and an authorised call finds one however many connections are sending.
class LoopbackHttpServer : public httplib::Server {
 public:
  LoopbackHttpServer();
  ~LoopbackHttpServer() override;
  /// Binds 127.0.0.1:`port` (0: a free port chosen by the system); the port bound.
  Result<std::uint16_t> bind_loopback(std::uint16_t port);

 private:
  // httplib's accept loop hands each connection here (the task queue runs it at once).
  bool process_and_close_socket(socket_t sock) override;
  void serve_request(ConnectionHead connection);
  /// Ends the heads' thread, then waits for the requests being served.
  void finish();

  RequestHeads heads_;
  ConnectionThreads requests_;
};

class LocalFileServer {
 public:
  explicit LocalFileServer(const LocalFileScope& scope);
  ~LocalFileServer();
  LocalFileServer(const LocalFileServer&) = delete;
  LocalFileServer& operator=(const LocalFileServer&) = delete;

  /// Listens on 127.0.0.1 (any free port) from a thread of its own.
  Result<void> start();
  void stop();

  /// "http://127.0.0.1:PORT"
  std::string origin() const;
  /// "http://127.0.0.1:PORT/SECRET/": a file's address is this followed by its percent-encoded path.
  std::string base_url() const;

 private:
  const LocalFileScope& scope_;
  std::string secret_;
  LoopbackHttpServer server_;
  std::thread listener_;
  std::uint16_t port_ = 0;
};

}  // namespace tg
