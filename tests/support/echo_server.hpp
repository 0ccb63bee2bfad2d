#pragma once
// A small HTTP server on 127.0.0.1 for the client layer's tests: it records each request (method,
// target, headers, body, the client's port) and answers with the test's handler, after an
// optional delay; it counts how many requests were being answered at once.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace tg::test {

struct SeenRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names lowered
  std::string body;
  int client_port = 0;
};

struct EchoReply {
  int status = 200;
  std::string body = "ok";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};
};

class EchoServer {
 public:
  using Handler = std::function<EchoReply(const SeenRequest&)>;
  explicit EchoServer(Handler handler = {});
  ~EchoServer();
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  /// "http://127.0.0.1:PORT".
  std::string base() const;
  std::vector<SeenRequest> requests() const;
  std::size_t max_in_flight() const;

 private:
  Handler handler_;
  std::unique_ptr<httplib::Server> server_;
  std::thread listener_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::vector<SeenRequest> requests_;
  std::size_t in_flight_ = 0, max_in_flight_ = 0;
};

}  // namespace tg::test
