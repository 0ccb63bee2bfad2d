#include "host/serve_files.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <sys/socket.h>

#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

#include "core/diag.hpp"
#include "host/assets.hpp"

namespace tg {

namespace fs = std::filesystem;

std::string random_secret() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) fatal_stop("no secure random source");
  static constexpr char hex[] = "0123456789abcdef";
  std::string secret;
  for (unsigned char b : bytes) {
    secret.push_back(hex[b >> 4]);
    secret.push_back(hex[b & 15]);
  }
  return secret;
}

bool same_secret(std::string_view given, std::string_view secret) {
  return given.size() == secret.size() && CRYPTO_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

httplib::Ranges take_ranges(const httplib::Request& req) {
  // httplib hands its handlers a const view of the request it owns.
  return std::exchange(const_cast<httplib::Request&>(req).ranges, {});
}

void answer_local_file(const LocalFileScope& scope, const std::string& requested, const httplib::Request& req,
                       httplib::Response& res) {
  const httplib::Ranges ranges = take_ranges(req);
  res.set_header("Cache-Control", "no-store");
  auto file = requested.find('\0') == std::string::npos ? scope.resolve(requested)
                                                        : Result<fs::path>(fail("NUL in path"));
  if (!file) {
    res.status = 403;
    res.set_content("refused", "text/plain");
    return;
  }
  std::error_code ec;
  const auto size = fs::file_size(*file, ec);
  auto stream = std::make_shared<std::ifstream>(*file, std::ios::binary);
  if (ec || !*stream) {
    res.status = 404;
    res.set_content("not found", "text/plain");
    return;
  }
  res.set_header("Accept-Ranges", "bytes");
  ByteSpan span{0, static_cast<std::size_t>(size)};
  if (ranges.size() == 1) {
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
                             stream->clear();
                             stream->seekg(static_cast<std::streamoff>(start + offset));
                             while (length > 0) {
                               const auto want = std::min(length, sizeof buffer);
                               stream->read(buffer, static_cast<std::streamsize>(want));
                               const auto got = static_cast<std::size_t>(stream->gcount());
                               if (got == 0 || !sink.write(buffer, got)) return false;
                               length -= got;
                             }
                             return true;
                           });
}

void ConnectionThreads::enqueue(std::function<void()> fn) {
  std::unique_lock lock(mutex_);
  join_ended(lock);
  waiting_.push_back(std::move(fn));
  start_waiting(lock);
}

void ConnectionThreads::start_waiting(std::unique_lock<std::mutex>&) {
  while (!waiting_.empty() && live_.size() - ended_.size() < limit_) {
    auto fn = std::make_shared<std::function<void()>>(std::move(waiting_.front()));
    waiting_.pop_front();
    auto place = live_.emplace(live_.end());
    try {
      *place = std::thread([this, place, fn] {
        (*fn)();
        std::unique_lock lock(mutex_);
        ended_.push_back(place);
        start_waiting(lock);
        all_ended_.notify_all();
      });
    } catch (const std::system_error&) {
      // No thread to be had now: the connection waits for one to end.
      live_.erase(place);
      waiting_.push_front(std::move(*fn));
      return;
    }
  }
}

void ConnectionThreads::join_ended(std::unique_lock<std::mutex>&) {
  for (auto place : ended_) {
    place->join();
    live_.erase(place);
  }
  ended_.clear();
}

void ConnectionThreads::shutdown() {
  std::unique_lock lock(mutex_);
  all_ended_.wait(lock, [this] { return waiting_.empty() && live_.size() == ended_.size(); });
  join_ended(lock);
}

LoopbackHttpServer::LoopbackHttpServer() {
  constexpr std::size_t connection_limit = 512;
  new_task_queue = [] { return new ConnectionThreads(connection_limit); };
  set_read_timeout(2);
  set_keep_alive_timeout(2);
}

Result<std::uint16_t> LoopbackHttpServer::bind_loopback(std::uint16_t port) {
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
  server_.Get("/([0-9a-f]+)/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
    if (!same_secret(req.matches[1].str(), secret_)) {
      res.status = 403;
      return;
    }
    answer_local_file(scope_, req.matches[2].str(), req, res);
  });
  auto bound = server_.bind_loopback(0);
  if (!bound) return fail(std::move(bound.error()));
  port_ = *bound;
  listener_ = std::thread([this] { server_.listen_after_bind(); });
  return {};
}

void LocalFileServer::stop() {
  if (!listener_.joinable()) return;
  server_.stop();
  listener_.join();
}

std::string LocalFileServer::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string LocalFileServer::base_url() const { return origin() + "/" + secret_ + "/"; }

}  // namespace tg
