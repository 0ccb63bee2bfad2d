/*
 * Records each request, lets the handler build the reply, holds it for the reply's delay and then
 * sends it. Server pool threads run this path at the same time, so the request list and the counts
 * are kept under one mutex.
 */
#include "support/echo_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tg::test {

EchoServer::EchoServer(Handler handler)
    : handler_(std::move(handler)), server_(std::make_unique<httplib::Server>()) {
  server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
  auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    SeenRequest seen{req.method, req.target, {}, req.body, req.remote_port};
    for (const auto& [name, value] : req.headers) {
      std::string lowered = name;
      std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
      // Names that differ only in case, or repeat, share one entry and the last value stays.
      seen.headers[lowered] = value;
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(seen);
      max_in_flight_ = std::max(max_in_flight_, ++in_flight_);
    }
    // Called without the lock, so handlers run in parallel and may themselves call requests().
    const EchoReply reply = handler_ ? handler_(seen) : EchoReply{};
    {
      std::unique_lock lock(mutex_);
      // Waiting on the condition rather than sleeping lets the destructor cut a long delay short.
      stopping_cv_.wait_for(lock, reply.delay, [this] { return stopping_; });
      --in_flight_;
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    res.set_content(reply.body, "text/plain");
  };
  const std::string any = R"(/.*)";
  server_->Get(any, serve);
  server_->Post(any, serve);
  server_->Put(any, serve);
  server_->Patch(any, serve);
  server_->Delete(any, serve);
  // Binding before the thread starts makes base() valid once the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("echo server: no port");
  listener_ = std::thread([this] { server_->listen_after_bind(); });
}

EchoServer::~EchoServer() {
  {
    std::lock_guard lock(mutex_);
    // Set before stop() and the join, so that held replies are released first.
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  server_->stop();
  listener_.join();
}

std::string EchoServer::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<SeenRequest> EchoServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t EchoServer::max_in_flight() const {
  std::lock_guard lock(mutex_);
  return max_in_flight_;
}

}  // namespace tg::test
