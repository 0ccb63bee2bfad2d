#pragma once
// The one HTTP client layer of the program, on libcurl. Every service client (the catalogue
// lookup, Spotify, the cloud dictionary, MusicBrainz) is built from its own ClientSettings and
// sends Requests through either of two carriers:
//   HttpClient     one request at a time per caller, waits for its answer; safe from any thread
//                  and from several at once; keeps idle connections for reuse between requests.
//   RequestRunner  (net/request_runner.hpp) many requests in flight on one multi handle, driven
//                  from the one thread of a bulk operation's task.
//
// Contract of every request: certificate and host-name checks on; only http and https, also
// after a redirect; proxies from the environment (libcurl's own variables, plus the upper-case
// HTTP_PROXY that libcurl ignores on purpose); the client's User-Agent; a body past the client's
// limit ends the request with an error. A Response has `error` set when no complete answer
// arrived (no connection, a time limit, an oversized body, a redirect the policy refuses, any
// other transport failure); then `status` is 0. Any complete answer, whatever its status, has no
// `error`: statuses are the caller's to read.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tg {

/// Whether a client follows redirects.
enum class RedirectPolicy {
  refuse,       // a 3xx answer is handed back as it came
  follow_http,  // followed over http and https, at most `max_redirects` times
};

/// What one service client fixes for all its requests.
struct ClientSettings {
  std::string user_agent;
  /// From the start of the request to the end of the body.
  std::chrono::milliseconds total_timeout{30000};
  /// Of the connection alone (name, TCP, TLS); zero leaves only the total limit.
  std::chrono::milliseconds connect_timeout{0};
  RedirectPolicy redirects = RedirectPolicy::follow_http;
  long max_redirects = 10;
  /// An idle connection older than this is not reused.
  std::chrono::seconds idle_lifetime{118};
  /// Idle connections kept per host, for `hosts` hosts.
  std::size_t idle_per_host = 5;
  std::size_t hosts = 1;
  bool tcp_nodelay = true;
  std::size_t max_body_bytes = std::size_t{8} << 20;
};

enum class HttpMethod { get, post, put, patch, delete_ };

struct HttpHeader {
  std::string name;
  std::string value;

  bool operator==(const HttpHeader&) const = default;
};

/// One request. The body is sent as it is, with the content type given (if any).
struct Request {
  HttpMethod method = HttpMethod::get;
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;

  static Request get(std::string url) { return {HttpMethod::get, std::move(url), {}, {}}; }
  static Request post(std::string url) { return {HttpMethod::post, std::move(url), {}, {}}; }
  static Request put(std::string url) { return {HttpMethod::put, std::move(url), {}, {}}; }
  static Request remove(std::string url) { return {HttpMethod::delete_, std::move(url), {}, {}}; }

  Request& header(std::string name, std::string value);
  /// "Authorization: Bearer TOKEN".
  Request& bearer(std::string_view token);
  /// An application/x-www-form-urlencoded body of `fields`, in order.
  Request& form(const std::vector<std::pair<std::string, std::string>>& fields);
  /// An application/json body (the text is sent as given).
  Request& json(std::string json_text);
};

/// How one request ended.
struct Response {
  long status = 0;
  std::string body;
  /// The headers of the final answer, in the order received (of the last answer after redirects).
  std::vector<HttpHeader> headers;
  std::optional<std::string> error;

  /// A complete answer with a status of 200 to 299.
  bool succeeded() const { return !error && status >= 200 && status <= 299; }
  /// The first header of that name (ASCII case ignored), or none.
  std::optional<std::string_view> header(std::string_view name) const;
};

/// The longest access or refresh token a service's answer may carry (real ones are a few hundred
/// bytes): a larger one is refused rather than stored over working tokens, where every later
/// request would carry it.
inline constexpr std::size_t max_service_token_bytes = 16 * 1024;

/// A service's base address (scheme, host and port): the environment variable `variable` when
/// it is set and not empty (so tests can send a service to a fake on 127.0.0.1), else
/// `fallback`; trailing "/" removed, since every caller appends a path starting with one.
std::string service_base_from_env(const char* variable, std::string_view fallback);

/// `text` with every byte but ASCII letters, digits and "-._~" written as %XX.
std::string percent_encode(std::string_view text);

/// The proxy for plain-HTTP addresses that libcurl would not find itself: HTTP_PROXY when
/// http_proxy is not set (and the process is not a CGI script, where HTTP_PROXY comes from a
/// request header).
std::optional<std::string> upper_case_http_proxy();

class HttpClient {
 public:
  explicit HttpClient(ClientSettings settings);
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  /// Sends `request` and waits for its answer.
  Response send(const Request& request);

  const ClientSettings& settings() const;

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

}  // namespace tg
