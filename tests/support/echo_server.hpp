#pragma once
// A small HTTP server on 127.0.0.1 for the client layer's tests: it records each request (method,
// target, headers, body, the client's port) and answers with the test's handler, after an
// optional delay; it counts how many requests were being answered at once.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/local_server.hpp"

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
  std::vector<SeenRequest> requests_;
  LocalServer server_;  // last: stops before the records go
};

}  // namespace tg::test
