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
    // One request per connection: the stop then never waits for an idle keep-alive client.
    : responder_(std::move(responder)), server_(server_threads, true) {
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    SpotifyRequest request{req.method, req.path, req.target, req.get_header_value("Authorization"),
                           req.get_header_value("Content-Type"), req.body, std::chrono::steady_clock::now()};
    server_.begin([&] { requests_.push_back(request); });
    const SpotifyReply reply = responder_(request);
    server_.end_after(reply.delay);
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    if (reply.cut) {
      // A length above what is sent, and the provider ends the connection after half the body.
      res.set_content_provider(reply.body.size() + 64, "application/json",
                               [body = reply.body](std::size_t, std::size_t, httplib::DataSink& sink) {
                                 sink.write(body.data(), body.size() / 2);
                                 return false;
                               });
    } else if (!reply.body.empty()) {
      res.set_content(reply.body, "application/json");
    }
  };
  server_.routes().Get(".*", handle);
  server_.routes().Post(".*", handle);
  server_.routes().Put(".*", handle);
  server_.start("fake spotify");
}

std::string FakeSpotify::base() const { return server_.origin(); }

std::map<std::string, std::string> FakeSpotify::env() const {
  return {{"TUNEGROVE_SPOTIFY_API_URL", base()}, {"TUNEGROVE_SPOTIFY_ACCOUNTS_URL", base()}};
}

std::vector<SpotifyRequest> FakeSpotify::requests() const {
  return server_.read([this] { return requests_; });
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
