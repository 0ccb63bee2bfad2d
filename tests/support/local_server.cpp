/*
 * Runs an httplib server on a background thread and tracks how its answers overlap. Routes are
 * added first, then start() binds and listens; handlers pair begin() with end_after().
 */
#include "support/local_server.hpp"

#include <httplib.h>

#include <stdexcept>

namespace tg::test {

LocalServer::LocalServer(std::size_t threads, bool one_request_per_connection)
    : server_(std::make_unique<httplib::Server>()) {
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  if (one_request_per_connection) server_->set_keep_alive_max_count(1);
}

void LocalServer::start(const std::string& what) {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error(what + ": no port");
  listener_ = std::thread([this] { server_->listen_after_bind(); });
}

LocalServer::~LocalServer() {
  {
    // Set under the lock so that a handler about to wait cannot miss the wake-up. Waking the
    // handlers before stop() and join() keeps a long delay from holding up the destructor.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  server_->stop();
  if (listener_.joinable()) listener_.join();
}

std::string LocalServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LocalServer::end_after(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // The predicate ignores spurious wake-ups and returns at once if the stop has already begun.
  stopping_cv_.wait_for(lock, delay, [this] { return stopping_; });
  --in_flight_;
}

bool LocalServer::pause(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  return !stopping_cv_.wait_for(lock, delay, [this] { return stopping_; });
}

std::size_t LocalServer::max_in_flight() const {
  std::lock_guard lock(mutex_);
  return max_in_flight_;
}

}  // namespace tg::test
