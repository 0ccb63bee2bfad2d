/*
 * Runs many HTTP GETs over one libcurl multi handle from the calling thread. `start` builds a
 * Transfer that owns the easy handle, the body and the error buffer, and files it in `running`;
 * bytes move only while `wait_finished` drives the multi handle. `finish` then turns each
 * completed transfer into a FinishedRequest carrying the caller's tag. A request that cannot be
 * set up goes to `ready` instead and comes out of the next wait. Nothing here locks that shared
 * state, so calls on one client must not overlap.
 */
#include "genre_lookup/catalogue_client.hpp"

#include <curl/curl.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

namespace tg {

namespace {

// A catalogue answer is a few kilobytes; a body past this is not one, and reading on would only
// fill memory.
constexpr std::size_t max_answer_bytes = 8u << 20;

// Idle connections kept per catalogue host (iTunes and Deezer share the pool).
constexpr long idle_connections_per_host = 22;
constexpr long catalogue_hosts = 2;

// Clients may be built on several threads; the once flag runs the global set-up a single time and
// makes the others wait until it is done.
void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// libcurl keeps raw pointers to this object and to `error`, so a Transfer must not move while its
// handle is in use; that is why it is held through a unique_ptr.
struct Transfer {
  std::uint64_t tag = 0;
  EasyHandle easy;
  std::string body;
  bool too_large = false;
  char error[CURL_ERROR_SIZE] = {};
};

// libcurl calls this for each piece of the body; returning anything but the received size aborts
// the transfer. The limit itself is still allowed: with 8,388,600 bytes held, 8 more are accepted
// and 9 are refused.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer->body.size() + bytes > max_answer_bytes) {
    transfer->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  transfer->body.append(data, bytes);
  return bytes;
}

const char* env_text(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

std::optional<std::string> upper_case_http_proxy() {
  // env_text treats an empty variable as unset, so an empty http_proxy still lets HTTP_PROXY
  // apply.
  if (env_text("http_proxy") != nullptr || env_text("REQUEST_METHOD") != nullptr) return std::nullopt;
  if (const char* proxy = env_text("HTTP_PROXY")) return std::string(proxy);
  return std::nullopt;
}

struct CatalogueClient::State {
  MultiHandle multi;
  std::optional<std::string> http_proxy = upper_case_http_proxy();
  std::map<CURL*, std::unique_ptr<Transfer>> running;
  std::vector<FinishedRequest> ready;  // finished without ever reaching the network

  // Hands back a transfer that libcurl reports as done.
  FinishedRequest finish(CURL* easy, CURLcode code) {
    auto it = running.find(easy);
    // Ownership leaves the map before the entry is erased, which keeps the easy handle alive for
    // the calls below; it is cleaned up on return, after leaving the multi handle.
    std::unique_ptr<Transfer> transfer = std::move(it->second);
    running.erase(it);
    curl_multi_remove_handle(multi.get(), easy);

    FinishedRequest done{transfer->tag, {}};
    if (code == CURLE_OK) {
      // A 404 also arrives here: the transfer is complete, so `error` stays unset and only the
      // status tells.
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &done.answer.status);
      done.answer.body = std::move(transfer->body);
    } else {
      std::string text = transfer->too_large ? "answer body too large" : curl_easy_strerror(code);
      if (!transfer->too_large && transfer->error[0] != '\0') text += std::string(": ") + transfer->error;
      done.answer.error = std::move(text);
    }
    return done;
  }
};

CatalogueClient::CatalogueClient(std::unique_ptr<State> state) : state_(std::move(state)) {}
CatalogueClient::CatalogueClient(CatalogueClient&&) noexcept = default;
CatalogueClient& CatalogueClient::operator=(CatalogueClient&&) noexcept = default;

CatalogueClient::~CatalogueClient() {
  // A moved-from client has no state left to release.
  if (!state_) return;
  // Transfers leave the multi handle before either is cleaned up.
  for (auto& [easy, transfer] : state_->running) curl_multi_remove_handle(state_->multi.get(), easy);
  state_->running.clear();
}

Result<CatalogueClient> CatalogueClient::build() {
  ensure_curl_initialised();
  MultiHandle multi(curl_multi_init());
  if (!multi) return fail("impossible de créer le client HTTP");
  // The limit covers the whole pool, not one host: 22 * 2 = 44 connections.
  curl_multi_setopt(multi.get(), CURLMOPT_MAXCONNECTS, idle_connections_per_host * catalogue_hosts);
  auto state = std::make_unique<State>();
  state->multi = std::move(multi);
  return CatalogueClient(std::move(state));
}

void CatalogueClient::start(std::uint64_t tag, const std::string& url) {
  auto transfer = std::make_unique<Transfer>();
  transfer->tag = tag;
  transfer->easy.reset(curl_easy_init());
  CURL* easy = transfer->easy.get();
  if (easy == nullptr) {
    state_->ready.push_back({tag, {0, {}, "impossible de préparer la requête"}});
    return;
  }
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // libcurl copies string options, so these temporaries may end with the statement.
  curl_easy_setopt(easy, CURLOPT_USERAGENT, std::string(genre_lookup_user_agent).c_str());
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, catalogue_request_timeout_ms);
  // Keeps libcurl from using signals for its timeouts, which is unsuitable in a program with
  // several threads.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
  if (state_->http_proxy && url.starts_with("http://"))
    curl_easy_setopt(easy, CURLOPT_PROXY, state_->http_proxy->c_str());

  // On failure the transfer is still owned here and is freed on return, without entering
  // `running`.
  if (curl_multi_add_handle(state_->multi.get(), easy) != CURLM_OK) {
    state_->ready.push_back({tag, {0, {}, "impossible de lancer la requête"}});
    return;
  }
  state_->running.emplace(easy, std::move(transfer));
}

std::size_t CatalogueClient::in_flight() const { return state_->running.size() + state_->ready.size(); }

std::vector<FinishedRequest> CatalogueClient::wait_finished() {
  std::vector<FinishedRequest> finished = std::move(state_->ready);
  state_->ready.clear();
  while (!state_->running.empty()) {
    int still_running = 0;
    curl_multi_perform(state_->multi.get(), &still_running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(state_->multi.get(), &queued)) {
      // The result is passed by value because the message does not survive the removal of its
      // handle inside `finish`.
      if (message->msg == CURLMSG_DONE) finished.push_back(state_->finish(message->easy_handle, message->data.result));
    }
    // Requests taken from `ready` also end the loop here, after one pass that picks up whatever
    // else is done, without sleeping.
    if (!finished.empty()) break;
    curl_multi_poll(state_->multi.get(), nullptr, 0, 1000, nullptr);
  }
  return finished;
}

}  // namespace tg
