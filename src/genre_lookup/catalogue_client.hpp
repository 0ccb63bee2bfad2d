#pragma once
// The HTTP client of one genre lookup run: many GET requests in flight on one libcurl multi
// handle, driven from the caller's thread (no thread per request), answers handed back in the
// sequence in which they finish.
//
// Settings of every request: the lookup's User-Agent, a total limit of 7 s from connecting to the
// end of the body, certificate and host-name checks on, proxies from the environment (libcurl's
// own variables, plus the upper-case HTTP_PROXY that libcurl ignores on purpose), redirects
// followed over HTTP(S) only. Connections are kept for reuse, at most 22 per catalogue host.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace tg {

/// Sent with every request of a lookup run.
inline constexpr std::string_view genre_lookup_user_agent = "Tunegrove/0.1 (local music organizer)";

/// The time limit of one request, from connecting to the end of the body.
inline constexpr long catalogue_request_timeout_ms = 7000;

/// How one request ended. `error` is set when no complete answer arrived (no connection, the
/// time limit, an oversized body, any other transport failure); then `status` is 0.
struct CatalogueAnswer {
  long status = 0;
  std::string body;
  std::optional<std::string> error;

  /// A complete answer with a status of 200 to 299.
  bool succeeded() const { return !error && status >= 200 && status <= 299; }
};

struct FinishedRequest {
  std::uint64_t tag = 0;
  CatalogueAnswer answer;
};

class CatalogueClient {
 public:
  /// A client with its own connection pool; fails when libcurl cannot make one.
  static Result<CatalogueClient> build();

  CatalogueClient(CatalogueClient&&) noexcept;
  CatalogueClient& operator=(CatalogueClient&&) noexcept;
  ~CatalogueClient();

  /// Starts a GET of `url`; its answer comes back from wait_finished under `tag`. A request that
  /// cannot even be set up finishes at once with an error.
  void start(std::uint64_t tag, const std::string& url);

  /// Requests started and not yet handed back.
  std::size_t in_flight() const;

  /// Waits until at least one request has finished (nothing to wait for gives an empty list) and
  /// gives every finished one, in the sequence they finished.
  std::vector<FinishedRequest> wait_finished();

 private:
  struct State;
  explicit CatalogueClient(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/// The proxy for plain-HTTP addresses that libcurl would not find itself: HTTP_PROXY when
/// http_proxy is not set (and the process is not a CGI script, where HTTP_PROXY comes from a
/// request header).
std::optional<std::string> upper_case_http_proxy();

}  // namespace tg
