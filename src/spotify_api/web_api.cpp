#include "spotify_api/web_api.hpp"

#include <cstdlib>
#include <thread>

#include "net/http_client.hpp"
#include "app/app.hpp"
#include "spotify_api/tokens.hpp"

namespace tg {

ClientSettings net_client_settings(const SpotifyClientLimits& limits) {
  ClientSettings settings;
  settings.user_agent = "Tunegrove/" TUNEGROVE_VERSION;
  settings.total_timeout = limits.total_timeout;
  settings.connect_timeout = limits.connect_timeout;
  settings.redirects = limits.follow_redirects ? RedirectPolicy::follow_http : RedirectPolicy::refuse;
  settings.idle_lifetime = limits.idle_lifetime;
  settings.idle_per_host = limits.idle_per_host;
  settings.hosts = 1;
  settings.tcp_nodelay = limits.tcp_nodelay;
  return settings;
}

SpotifyHttpAnswer spotify_answer_of(Response response) {
  SpotifyHttpAnswer answer{response.status, std::move(response.body), {}, std::move(response.error)};
  for (HttpHeader& header : response.headers) answer.headers.push_back({std::move(header.name), std::move(header.value)});
  return answer;
}

namespace {

// The widest fan-out of the bulk reads: 28 single-artist requests in flight.
constexpr std::size_t idle_connections_per_host = 28;

class NetSpotifyClient final : public SpotifyHttpClient {
 public:
  explicit NetSpotifyClient(const SpotifyClientLimits& limits) : client_(net_client_settings(limits)) {}

  SpotifyHttpAnswer send(const SpotifyHttpRequest& request) override {
    Request sent = request.method == "POST" ? Request::post(request.url) : Request::get(request.url);
    for (const SpotifyHttpHeader& header : request.headers) sent.header(header.name, header.value);
    sent.body = request.body;
    return spotify_answer_of(client_.send(sent));
  }

 private:
  HttpClient client_;
};

std::string spotify_base_from_env(const char* name, std::string_view fallback) {
  const char* value = std::getenv(name);
  std::string base = value != nullptr && value[0] != '\0' ? std::string(value) : std::string(fallback);
  while (base.ends_with('/')) base.pop_back();
  return base;
}

}  // namespace

std::unique_ptr<SpotifyHttpClient> net_spotify_client(const SpotifyClientLimits& limits) {
  return std::make_unique<NetSpotifyClient>(limits);
}

SpotifyServices::SpotifyServices()
    : api(spotify_base_from_env("TUNEGROVE_SPOTIFY_API_URL", default_spotify_api_base)),
      accounts(spotify_base_from_env("TUNEGROVE_SPOTIFY_ACCOUNTS_URL", default_spotify_accounts_base)) {}

SpotifyServices& spotify_services(App& app) { return app.states.get_or_create<SpotifyServices>(); }

std::string spotify_api_url(App& app, std::string_view path_and_query) {
  return spotify_services(app).api + std::string(path_and_query);
}

SpotifyClientLimits spotify_api_client_limits() {
  SpotifyClientLimits limits;
  limits.total_timeout = std::chrono::seconds(18);
  limits.idle_lifetime = std::chrono::seconds(90);
  limits.idle_per_host = idle_connections_per_host;
  limits.tcp_nodelay = true;
  return limits;
}

SpotifyHttpClient& spotify_http_client(App& app) {
  SpotifyServices& services = spotify_services(app);
  std::call_once(services.api_client_built,
                 [&services] { services.api_client = services.make_client(spotify_api_client_limits()); });
  return *services.api_client;
}

WebApiStep spotify_api_step(const SpotifyHttpAnswer& answer, std::string_view url, int attempt) {
  if (answer.error) return {0, false, fail(request_not_sent_text(url))};
  if (answer.status == 429) {
    const std::uint64_t wait = retry_wait_secs(answer.header("retry-after"), attempt);
    if (attempt + 1 < spotify_api_attempts) return {wait, true, {}};
    return {wait, false, fail(std::string(spotify_too_many_requests_text))};
  }
  if (answer.status == 401) return {0, false, fail(std::string(spotify_session_expired_text))};
  if (answer.status < 200 || answer.status > 299)
    return {0, false, fail(spotify_api_error_text(static_cast<std::uint16_t>(answer.status), answer.body))};
  return {0, false, answer.body};
}

Result<std::string> spotify_api_get_body(App& app, std::string_view access_token, const std::string& url) {
  const std::chrono::milliseconds second = spotify_services(app).retry_second;
  SpotifyHttpClient& client = spotify_http_client(app);
  const SpotifyHttpRequest request{"GET", url, {{"Authorization", "Bearer " + std::string(access_token)}}, {}};
  for (int attempt = 0;; ++attempt) {
    if (spotify_wait_budget_spent()) return fail(std::string(spotify_wait_budget_spent_text));
    WebApiStep step = spotify_api_step(client.send(request), url, attempt);
    if (step.wait_secs > 0 && !take_spotify_wait(step.wait_secs))
      return fail(std::string(spotify_wait_budget_spent_text));
    // A task owns its thread, so this wait holds up no other work.
    if (step.wait_secs > 0) std::this_thread::sleep_for(second * static_cast<std::int64_t>(step.wait_secs));
    if (!step.retry) return std::move(step.outcome);
  }
}

ScopedSpotifyWaitBudget open_spotify_wait_budget(App& app) {
  return ScopedSpotifyWaitBudget(spotify_services(app).wait_budget_secs);
}

SpotifyClientLimits spotify_token_client_limits() {
  SpotifyClientLimits limits;
  limits.connect_timeout = std::chrono::seconds(10);
  limits.total_timeout = std::chrono::seconds(30);
  limits.follow_redirects = false;
  return limits;
}

std::string spotify_token_url(App& app) { return spotify_services(app).accounts + "/api/token"; }

std::string form_body(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += percent_encode(name) + "=" + percent_encode(value);
  }
  return body;
}

SpotifyHttpAnswer send_token_request(App& app, const std::vector<std::pair<std::string, std::string>>& fields) {
  SpotifyServices& services = spotify_services(app);
  const std::unique_ptr<SpotifyHttpClient> client = services.make_client(spotify_token_client_limits());
  return client->send({"POST", spotify_token_url(app),
                       {{"Content-Type", "application/x-www-form-urlencoded"}}, form_body(fields)});
}

}  // namespace tg
