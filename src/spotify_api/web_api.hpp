#pragma once
// The Spotify Web API client: one client for the application, built on first use (18 s a
// request from connecting to the end of the body, idle connections kept 90 s, at most 28 per
// host, TCP no-delay; certificate checks and environment proxies are the HTTP layer's), and
// the bearer GET under the request rule of spotify_api/retry_rule.hpp, its 2xx body read into the
// caller's record.
//
// The services' base addresses (scheme, host and port) are read once per application:
// TUNEGROVE_SPOTIFY_API_URL and TUNEGROVE_SPOTIFY_ACCOUNTS_URL when set, else the public HTTPS
// services. Paths are always the caller's.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "spotify_api/retry_rule.hpp"
#include "spotify_api/spotify_http.hpp"
#include "spotify_api/web_api_records.hpp"

namespace tg {

class App;

/// A client on the program's HTTP layer (net/) with the given settings.
std::unique_ptr<SpotifyHttpClient> net_spotify_client(const ClientSettings& settings);

/// The Spotify services of one application.
struct SpotifyServices {
  /// Reads the two environment variables.
  SpotifyServices();
  std::string api;
  std::string accounts;
  /// How long one second of the waits after 429 lasts (tests shorten it).
  std::chrono::milliseconds retry_second{1000};
  /// The waiting after 429 a long command may spend in all, in seconds of the rule: two of
  /// the rule's full rounds.
  std::uint64_t wait_budget_secs = 120;
  /// Makes the HTTP clients (the Web API's once, a fresh one per token request).
  SpotifyClientMaker make_client = net_spotify_client;

  std::once_flag api_client_built;
  std::unique_ptr<SpotifyHttpClient> api_client;
};

/// The application's services, read from the environment on first use.
SpotifyServices& spotify_services(App& app);

/// The Web API base followed by `path_and_query`.
std::string spotify_api_url(App& app, std::string_view path_and_query);

/// The settings of the Web API client (the bulk reads build their runners from them too).
ClientSettings spotify_api_client_settings();

/// The application's Web API client, built on first use (concurrent first callers wait for the
/// one build) and kept until the application ends.
SpotifyHttpClient& spotify_http_client(App& app);

/// What the request rule makes of the answer to attempt `attempt` (0 to 4).
struct WebApiStep {
  std::uint64_t wait_secs = 0;  // to wait before going on (also after the fifth 429)
  bool retry = false;           // send the request again after the wait
  Result<std::string> outcome;  // when not retrying: the 2xx body, or the call's error
};
WebApiStep spotify_api_step(const Response& answer, std::string_view url, int attempt);

/// Opens the application's wait budget for the calling task's command.
ScopedSpotifyWaitBudget open_spotify_wait_budget(App& app);

/// The bearer GET of `url` under the request rule: the body of a 2xx answer, or the error text.
/// A wait the command's budget cannot pay ends it with spotify_wait_budget_spent_text.
Result<std::string> spotify_api_get_body(App& app, std::string_view access_token, const std::string& url);

/// The bearer GET of `url` under the request rule, its body read as T; a body that is not T
/// (an empty one included) fails with "error decoding response body".
template <SpotifyAnswerRecord T>
Result<T> spotify_api_get(App& app, std::string_view access_token, const std::string& url) {
  auto body = spotify_api_get_body(app, access_token, url);
  if (!body) return fail(std::move(body.error()));
  auto record = decode_spotify_answer<T>(*body);
  if (!record) return fail(std::string(decode_body_error_text));
  return record;
}

// ---------------------------------------------------------------- the accounts service

/// The settings of a token request's own client: a connect limit of 10 s and a total of 30 s
/// (a silent accounts service must not hold a Spotify command forever), no redirect followed
/// (it would carry the refresh token or the code to another address), no connection kept.
ClientSettings spotify_token_client_settings();

/// The accounts service's token endpoint.
std::string spotify_token_url(App& app);

/// POSTs the form `fields` to the token endpoint with a fresh client.
Response send_token_request(App& app, const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace tg
