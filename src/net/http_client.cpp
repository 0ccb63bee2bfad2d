/*
 * Sends HTTP requests through libcurl and returns each answer whole, in memory. HttpClient::send
 * takes an idle handle from its pool or makes one, prepare sets the options, the two callbacks
 * collect headers and body in the Transfer while libcurl runs, and finish turns that into a
 * Response. The pool's mutex guards only the list of idle handles and isn't held during a
 * transfer, so several threads can send at once. libcurl keeps pointers into the Transfer, which
 * therefore has to stay alive and in place from prepare until the handle is reset.
 */
#include "net/http_client.hpp"

#include <cstdlib>
#include <mutex>
#include <utility>

#include "net/transfer.hpp"

namespace tg {

namespace net_detail {

namespace {

// libcurl calls this for each piece of the body. The size is checked before appending, so the
// stored body never passes the limit, and `too_large` lets finish tell this stop from other write
// errors.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer->body.size() + bytes > transfer->max_body_bytes) {
    transfer->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  transfer->body.append(data, bytes);
  return bytes;
}

std::string_view trim_header_space(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// Called once per header line, with its line end and no closing NUL, so the length must come from
// the arguments. Lines without a colon, such as the blank one that ends the headers, are passed
// over.
std::size_t read_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // Each answer of a redirect chain starts with its status line: only the last one's headers count.
  if (line.starts_with("HTTP/")) {
    transfer->headers.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    transfer->headers.push_back(
        {std::string(line.substr(0, colon)), std::string(trim_header_space(line.substr(colon + 1)))});
  }
  // Any other count would make libcurl abort the transfer, so skipped lines are reported as
  // consumed too.
  return line.size();
}

const char* method_name(HttpMethod method) {
  switch (method) {
    case HttpMethod::get: return "GET";
    case HttpMethod::post: return "POST";
    case HttpMethod::put: return "PUT";
    case HttpMethod::patch: return "PATCH";
    case HttpMethod::delete_: return "DELETE";
  }
  return "GET";
}

}  // namespace

void ensure_curl_initialised() {
  // Clients may be constructed on several threads at once; call_once makes the others wait until
  // the one initialisation is over.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool prepare(Transfer& transfer, const ClientSettings& settings, const std::optional<std::string>& http_proxy) {
  CURL* easy = transfer.easy.get();
  const Request& request = transfer.request;
  curl_easy_reset(easy);  // keeps the handle's live connections
  transfer.max_body_bytes = settings.max_body_bytes;
  bool ok = true;
  // After the first failure `ok` stays false and later options are skipped. curl_easy_setopt is
  // variadic and converts nothing, so numbers must be passed with the exact type the option
  // expects, hence the 1L and the casts to long.
  auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
  set(CURLOPT_URL, request.url.c_str());
  set(CURLOPT_USERAGENT, settings.user_agent.c_str());
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(settings.total_timeout.count()));
  if (settings.connect_timeout.count() > 0)
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connect_timeout.count()));
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_TCP_NODELAY, settings.tcp_nodelay ? 1L : 0L);
  set(CURLOPT_MAXAGE_CONN, static_cast<long>(settings.idle_lifetime.count()));
  set(CURLOPT_MAXCONNECTS, static_cast<long>(settings.hosts));
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  // The reset above left redirects off, so the refusing policy needs no option.
  if (settings.redirects == RedirectPolicy::follow_http) {
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, settings.max_redirects);
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  }
  set(CURLOPT_WRITEFUNCTION, append_body);
  set(CURLOPT_WRITEDATA, &transfer);
  set(CURLOPT_HEADERFUNCTION, read_header);
  set(CURLOPT_HEADERDATA, &transfer);
  set(CURLOPT_ERRORBUFFER, transfer.error);
  // Limited to plain http addresses; for the others libcurl's own reading of the environment
  // decides.
  if (http_proxy && request.url.starts_with("http://")) set(CURLOPT_PROXY, http_proxy->c_str());

  if (request.method == HttpMethod::get) {
    set(CURLOPT_HTTPGET, 1L);
  } else {
    // Setting POSTFIELDS makes the request a POST, so the other methods only replace the word
    // sent.
    if (request.method != HttpMethod::post) set(CURLOPT_CUSTOMREQUEST, method_name(request.method));
    // A DELETE without a body skips these options and sends no body at all, while an empty POST,
    // PUT or PATCH still announces a length of 0. The explicit size lets a body contain NUL bytes.
    if (request.method != HttpMethod::delete_ || !request.body.empty()) {
      set(CURLOPT_POSTFIELDS, request.body.c_str());
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
  }
  curl_slist* list = nullptr;
  for (const HttpHeader& header : request.headers) {
    const std::string line = header.name + ": " + header.value;
    curl_slist* grown = curl_slist_append(list, line.c_str());
    // A failed append leaves the old list untouched and still ours to free.
    if (grown == nullptr) {
      curl_slist_free_all(list);
      return false;
    }
    list = grown;
  }
  // libcurl would announce "Expect: 100-continue" for a large body and wait for it.
  if (request.method != HttpMethod::get) {
    // A header name with nothing after the colon tells libcurl to leave that header out. If the
    // append fails, the request goes out with the list as it was.
    if (curl_slist* grown = curl_slist_append(list, "Expect:")) list = grown;
  }
  // libcurl doesn't copy the list, so the Transfer holds it until the request is over.
  transfer.header_list.reset(list);
  set(CURLOPT_HTTPHEADER, list);
  return ok;
}

// Reads the status only after a complete transfer, so a 404 is an answer without `error`, and a
// failed transfer keeps status 0 and hands over no partial body.
Response finish(Transfer& transfer, CURLcode code) {
  Response response;
  if (code == CURLE_OK) {
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.body);
    response.headers = std::move(transfer.headers);
  } else {
    std::string text = transfer.too_large ? "answer body too large" : curl_easy_strerror(code);
    if (!transfer.too_large && transfer.error[0] != '\0') text += std::string(": ") + transfer.error;
    response.error = std::move(text);
  }
  // Moved-from strings and vectors have unspecified contents; clearing them makes the Transfer
  // start empty if it is used again.
  transfer.body.clear();
  transfer.headers.clear();
  transfer.too_large = false;
  transfer.error[0] = '\0';
  return response;
}

}  // namespace net_detail

namespace {

const char* env_text(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

bool ascii_equal_folded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string service_base_from_env(const char* variable, std::string_view fallback) {
  const char* value = env_text(variable);
  std::string base = value != nullptr ? std::string(value) : std::string(fallback);
  while (base.ends_with('/')) base.pop_back();
  return base;
}

Request& Request::header(std::string name, std::string value) {
  // Adds without looking for an earlier header of that name, so setting one twice sends it twice.
  headers.push_back({std::move(name), std::move(value)});
  return *this;
}

Request& Request::bearer(std::string_view token) { return header("Authorization", "Bearer " + std::string(token)); }

Request& Request::form(const std::vector<std::pair<std::string, std::string>>& fields) {
  body.clear();
  for (const auto& [name, value] : fields) {
    // Each pair writes at least "=", so an empty body means the first pair. The fields a = "1 2"
    // and b = "&" give "a=1%202&b=%26".
    if (!body.empty()) body.push_back('&');
    body += percent_encode(name);
    body.push_back('=');
    body += percent_encode(value);
  }
  return header("Content-Type", "application/x-www-form-urlencoded");
}

Request& Request::json(std::string json_text) {
  body = std::move(json_text);
  return header("Content-Type", "application/json");
}

std::optional<std::string_view> Response::header(std::string_view name) const {
  // The view points into this Response and is valid only as long as its headers are.
  for (const HttpHeader& h : headers)
    if (ascii_equal_folded(h.name, name)) return std::string_view(h.value);
  return std::nullopt;
}

std::string percent_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 0x7F: "é" is C3 A9 and becomes
  // "%C3%A9".
  for (unsigned char c : text) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (kept) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0F]);
    }
  }
  return out;
}

std::optional<std::string> upper_case_http_proxy() {
  if (env_text("http_proxy") != nullptr || env_text("REQUEST_METHOD") != nullptr) return std::nullopt;
  if (const char* proxy = env_text("HTTP_PROXY")) return std::string(proxy);
  return std::nullopt;
}

// Idle easy handles, each keeping its own live connections; a request takes one (or makes one)
// and gives it back, so concurrent callers never share a handle.
struct HttpClient::Pool {
  ClientSettings settings;
  // Read once, when the client is built; later changes to the environment don't reach it.
  std::optional<std::string> http_proxy = upper_case_http_proxy();
  std::mutex mutex;
  std::vector<net_detail::EasyHandle> idle;
};

HttpClient::HttpClient(ClientSettings settings) : pool_(std::make_unique<Pool>()) {
  net_detail::ensure_curl_initialised();
  pool_->settings = std::move(settings);
}
// The moves and the destructor are defaulted here because unique_ptr needs the complete Pool. A
// moved-from client has no pool left and must not send.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

const ClientSettings& HttpClient::settings() const { return pool_->settings; }

Response HttpClient::send(const Request& request) {
  net_detail::Transfer transfer;
  {
    std::lock_guard lock(pool_->mutex);
    if (!pool_->idle.empty()) {
      transfer.easy = std::move(pool_->idle.back());
      pool_->idle.pop_back();
    }
  }
  if (!transfer.easy) transfer.easy.reset(curl_easy_init());
  Response failed;
  if (!transfer.easy) {
    failed.error = "impossible de préparer la requête";
    return failed;
  }
  // The options point into the request's text, so the Transfer works on a copy of its own.
  transfer.request = request;
  if (!net_detail::prepare(transfer, pool_->settings, pool_->http_proxy)) {
    failed.error = "impossible de préparer la requête";
    return failed;
  }
  const CURLcode code = curl_easy_perform(transfer.easy.get());
  Response response = net_detail::finish(transfer, code);
  // No option may point into this call's buffers once the handle waits in the pool.
  curl_easy_reset(transfer.easy.get());
  std::lock_guard lock(pool_->mutex);
  // A handle beyond the limit stays in `transfer` and goes with it, after the lock is released,
  // since locals are destroyed in reverse order.
  if (pool_->idle.size() < pool_->settings.idle_per_host) pool_->idle.push_back(std::move(transfer.easy));
  return response;
}

}  // namespace tg
