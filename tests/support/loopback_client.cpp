/*
 * Puts an httplib client behind the SpotifyHttpClient interface. use_loopback_clients replaces the
 * application's client factory, and a client made by it splits the request's URL, opens a new
 * connection per send() and copies the result into a Response.
 */
#include "support/loopback_client.hpp"

#include <httplib.h>

#include "spotify_api/web_api.hpp"

namespace tg::test {

namespace {

class LoopbackClient final : public SpotifyHttpClient {
 public:
  explicit LoopbackClient(const ClientSettings& settings) : settings_(settings) {}

  Response send(const Request& request) override {
    Response answer;
    const std::string_view url = request.url;
    const std::size_t path_start = url.find('/', url.find("://") + 3);
    const std::string origin(url.substr(0, path_start));
    const std::string target = path_start == std::string_view::npos ? "/" : std::string(url.substr(path_start));
    httplib::Client client(origin);
    client.set_follow_location(settings_.redirects == RedirectPolicy::follow_http);
    // A limit of zero leaves httplib's own default in place.
    if (settings_.connect_timeout.count() > 0) client.set_connection_timeout(settings_.connect_timeout);
    if (settings_.total_timeout.count() > 0) client.set_read_timeout(settings_.total_timeout);
    httplib::Headers headers;
    std::string content_type;
    for (const auto& h : request.headers) {
      // Post takes the content type as its own argument; leaving it among the headers too would
      // send it twice.
      if (h.name == "Content-Type") content_type = h.value;
      else headers.emplace(h.name, h.value);
    }
    const httplib::Result result = request.method == HttpMethod::post
                                       ? client.Post(target, headers, request.body, content_type)
                                       : client.Get(target, headers);
    // No response arrived, for example on a refused connection or a timeout: the error text is set
    // and the status is left untouched.
    if (!result) {
      answer.error = httplib::to_string(result.error());
      return answer;
    }
    answer.status = result->status;
    answer.body = result->body;
    for (const auto& [name, value] : result->headers) answer.headers.push_back({name, value});
    return answer;
  }

 private:
  ClientSettings settings_;
};

}  // namespace

void use_loopback_clients(App& app, LoopbackClients& clients) {
  spotify_services(app).make_client = [&clients](const ClientSettings& settings) {
    ++clients.made;
    clients.last_settings = settings;
    return std::make_unique<LoopbackClient>(settings);
  };
}

}  // namespace tg::test
