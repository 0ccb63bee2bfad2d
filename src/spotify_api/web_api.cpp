/*
 * Sends the application's Spotify requests through two kinds of client. Web API reads share one
 * lazily built client and loop over attempts, with spotify_api_step judging each answer and the
 * thread's wait budget deciding whether the loop may go on. Token requests build a client, send
 * one form and drop it, with no retry. Both take their addresses and client maker from the
 * application's SpotifyServices.
 */
#include "spotify_api/web_api.hpp"

#include <thread>

#include "net/http_client.hpp"
#include "net/outside_services.hpp"
#include "app/app.hpp"
#include "spotify_api/tokens.hpp"

namespace tg {

namespace {

// The widest fan-out of the bulk reads: 28 single-artist requests in flight.
constexpr std::size_t idle_connections_per_host = 28;

// Adapts the net layer's HttpClient to the interface the Spotify code uses, so that another maker
// can replace it.
class NetSpotifyClient final : public SpotifyHttpClient {
 public:
  explicit NetSpotifyClient(const ClientSettings& settings) : client_(settings) {}

  Response send(const Request& request) override { return client_.send(request); }

 private:
  HttpClient client_;
};

// What every Spotify client shares: the User-Agent and one host.
ClientSettings spotify_client_settings() {
  ClientSettings settings;
  settings.user_agent = "Tunegrove/" TUNEGROVE_VERSION;
  settings.hosts = 1;
  return settings;
}

}  // namespace

std::unique_ptr<SpotifyHttpClient> net_spotify_client(const ClientSettings& settings) {
  return std::make_unique<NetSpotifyClient>(settings);
}

SpotifyServices::SpotifyServices()
    : api(outside_service_base(OutsideService::spotify_api)),
      accounts(outside_service_base(OutsideService::spotify_accounts)) {}

SpotifyServices& spotify_services(App& app) { return app.states.get_or_create<SpotifyServices>(); }

std::string spotify_api_url(App& app, std::string_view path_and_query) {
  return spotify_services(app).api + std::string(path_and_query);
}

ClientSettings spotify_api_client_settings() {
  ClientSettings settings = spotify_client_settings();
  settings.total_timeout = std::chrono::seconds(18);
  settings.idle_lifetime = std::chrono::seconds(90);
  settings.idle_per_host = idle_connections_per_host;
  settings.tcp_nodelay = true;
  return settings;
}

SpotifyHttpClient& spotify_http_client(App& app) {
  SpotifyServices& services = spotify_services(app);
  // If the maker throws, call_once leaves the flag unset and the next caller tries again.
  // Concurrent callers block until the pointer is set, so the dereference below sees the finished
  // client.
  std::call_once(services.api_client_built,
                 [&services] { services.api_client = services.make_client(spotify_api_client_settings()); });
  return *services.api_client;
}

// Judges one answer without sending or sleeping; the caller does both. The transport error is
// tested first because the status means something only when an answer came.
WebApiStep spotify_api_step(const Response& answer, std::string_view url, int attempt) {
  if (answer.error) return {0, false, fail(request_not_sent_text(url))};
  if (answer.status == 429) {
    const std::uint64_t wait = retry_wait_secs(answer.header("retry-after"), attempt);
    // Attempts 0 to 3 ask for another try; attempt 4 gives 4 + 1 = 5, which is not below the
    // limit, so it ends with the error but still carries its wait.
    if (attempt + 1 < spotify_api_attempts) return {wait, true, {}};
    return {wait, false, fail(std::string(spotify_too_many_requests_text))};
  }
  if (answer.status == 401) return {0, false, fail(std::string(spotify_session_expired_text))};
  if (answer.status < 200 || answer.status > 299)
    return {0, false, fail(spotify_api_error_text(static_cast<std::uint16_t>(answer.status), answer.body))};
  return {0, false, answer.body};
}

Result<std::string> spotify_api_get_body(App& app, std::string_view access_token, const std::string& url) {
  // Scales the sleep only: the budget is charged in the rule's seconds, so shortening this does
  // not change when the budget runs out.
  const std::chrono::milliseconds second = spotify_services(app).retry_second;
  SpotifyHttpClient& client = spotify_http_client(app);
  Request request = Request::get(url);
  request.bearer(access_token);
  // The loop has no bound of its own; it ends because spotify_api_step stops asking for a retry at
  // the fifth attempt.
  for (int attempt = 0;; ++attempt) {
    // Checked before each send, so once one request has exhausted the budget, the command's later
    // ones fail without reaching the network.
    if (spotify_wait_budget_spent()) return fail(std::string(spotify_wait_budget_spent_text));
    WebApiStep step = spotify_api_step(client.send(request), url, attempt);
    // The wait is charged before sleeping, and a refusal replaces the step's own outcome. Five 429
    // answers without a header charge 1 + 2 + 3 + 4 + 5 = 15 seconds; with the longest waits they
    // charge 60.
    if (step.wait_secs > 0 && !take_spotify_wait(step.wait_secs))
      return fail(std::string(spotify_wait_budget_spent_text));
    // A task owns its thread, so this wait holds up no other work.
    if (step.wait_secs > 0) std::this_thread::sleep_for(second * static_cast<std::int64_t>(step.wait_secs));
    if (!step.retry) return std::move(step.outcome);
  }
}

// The scope cannot be copied, so the returned value is built directly in the caller's variable and
// the published pointer stays valid. The caller must keep that variable for the whole command, as
// discarding it closes the budget at once.
ScopedSpotifyWaitBudget open_spotify_wait_budget(App& app) {
  return ScopedSpotifyWaitBudget(spotify_services(app).wait_budget_secs);
}

ClientSettings spotify_token_client_settings() {
  ClientSettings settings = spotify_client_settings();
  settings.connect_timeout = std::chrono::seconds(10);
  settings.total_timeout = std::chrono::seconds(30);
  settings.redirects = RedirectPolicy::refuse;
  settings.idle_lifetime = std::chrono::seconds(0);
  settings.idle_per_host = 0;
  return settings;
}

std::string spotify_token_url(App& app) { return spotify_services(app).accounts + "/api/token"; }

Response send_token_request(App& app, const std::vector<std::pair<std::string, std::string>>& fields) {
  SpotifyServices& services = spotify_services(app);
  // Owned by this call alone, so the client and its connection settings end with the request.
  const std::unique_ptr<SpotifyHttpClient> client = services.make_client(spotify_token_client_settings());
  Request request = Request::post(spotify_token_url(app));
  request.form(fields);
  return client->send(request);
}

}  // namespace tg
