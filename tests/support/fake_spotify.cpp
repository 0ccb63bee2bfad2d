#include "support/fake_spotify.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tg::test {

namespace {

// Above the widest fan-out of the Web API client (28 in flight).
constexpr std::size_t server_threads = 40;

}  // namespace

FakeSpotify::FakeSpotify(SpotifyResponder responder)
    : responder_(std::move(responder)), server_(std::make_unique<httplib::Server>()) {
  server_->new_task_queue = [] { return new httplib::ThreadPool(server_threads); };
  // One request per connection: stop() then never waits for an idle keep-alive client.
  server_->set_keep_alive_max_count(1);
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    SpotifyRequest request{req.method, req.path, req.target, req.get_header_value("Authorization"),
                           req.get_header_value("Content-Type"), req.body, std::chrono::steady_clock::now()};
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    const SpotifyReply reply = responder_(request);
    {
      std::unique_lock lock(mutex_);
      stopping_cv_.wait_for(lock, reply.delay, [this] { return stopping_; });
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (!reply.body.empty()) res.set_content(reply.body, "application/json");
  };
  server_->Get(".*", handle);
  server_->Post(".*", handle);
  server_->Put(".*", handle);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake spotify: no port");
  listener_ = std::thread([this] { server_->listen_after_bind(); });
}

FakeSpotify::~FakeSpotify() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  server_->stop();
  listener_.join();
}

std::string FakeSpotify::base() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::map<std::string, std::string> FakeSpotify::env() const {
  return {{"TUNEGROVE_SPOTIFY_API_URL", base()}, {"TUNEGROVE_SPOTIFY_ACCOUNTS_URL", base()}};
}

std::vector<SpotifyRequest> FakeSpotify::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::string closed_local_base() {
  // A port bound without listening, then released: a connection to it is refused at once.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("closed port: no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  if (!bound) throw std::runtime_error("closed port: no port");
  return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

}  // namespace tg::test
