#include "support/echo_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace tg::test {

EchoServer::EchoServer(Handler handler) : handler_(std::move(handler)), server_(16) {
  auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    SeenRequest seen{req.method, req.target, {}, req.body, req.remote_port};
    for (const auto& [name, value] : req.headers) {
      std::string lowered = name;
      std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return std::tolower(c); });
      seen.headers[lowered] = value;
    }
    server_.begin([&] { requests_.push_back(seen); });
    const EchoReply reply = handler_ ? handler_(seen) : EchoReply{};
    server_.end_after(reply.delay);
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    res.set_content(reply.body, "text/plain");
  };
  const std::string any = R"(/.*)";
  httplib::Server& routes = server_.routes();
  routes.Get(any, serve);
  routes.Post(any, serve);
  routes.Put(any, serve);
  routes.Patch(any, serve);
  routes.Delete(any, serve);
  server_.start("echo server");
}

EchoServer::~EchoServer() = default;

std::string EchoServer::base() const { return server_.origin(); }

std::vector<SeenRequest> EchoServer::requests() const {
  return server_.read([&] { return requests_; });
}

std::size_t EchoServer::max_in_flight() const { return server_.max_in_flight(); }

}  // namespace tg::test
