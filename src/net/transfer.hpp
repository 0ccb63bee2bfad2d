#pragma once
// One libcurl transfer as the two carriers of net/ prepare and read it; not for use outside net/.

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.hpp"

namespace tg::net_detail {

void ensure_curl_initialised();

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

/// The buffers libcurl writes into while a request runs; must stay in place until it ends.
struct Transfer {
  EasyHandle easy;
  Request request;
  std::unique_ptr<curl_slist, HeaderListDeleter> header_list;
  std::size_t max_body_bytes = 0;
  std::string body;
  std::vector<HttpHeader> headers;
  bool too_large = false;
  char error[CURL_ERROR_SIZE] = {};
};

/// Sets every option of `settings` and `transfer.request` on `transfer.easy` (reset first).
/// False when libcurl refuses one.
bool prepare(Transfer& transfer, const ClientSettings& settings, const std::optional<std::string>& http_proxy);

/// The answer of a transfer that ended with `code`.
Response finish(Transfer& transfer, CURLcode code);

}  // namespace tg::net_detail
