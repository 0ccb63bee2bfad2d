/*
 * Answers the cloud service's paths from state that a test sets while the server is running.
 * FakeSpotify logs a request and calls respond() on one of its threads; respond() looks first for
 * a fixed answer, then for a built-in path, and otherwise gives 404. The setters and respond()
 * share mutex_, while the request log stays under the server's own lock.
 */
#include "support/fake_cloud.hpp"

#include <nlohmann/json.hpp>

namespace tg::test {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Decodes "%2C" to a comma (2 * 16 + 12 = 44). A '%' without two hex digits after it is kept as it
// stands, and '+' is not turned into a space.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

FakeCloud::FakeCloud() : server_([this](const CloudRequest& request) { return respond(request); }) {}

std::vector<CloudRequest> FakeCloud::requests_to(std::string_view path) const {
  std::vector<CloudRequest> out;
  // requests() returns a copy of the log, so moving entries out of it leaves the log whole.
  for (CloudRequest& request : requests())
    if (request.path == path) out.push_back(std::move(request));
  return out;
}

void FakeCloud::put_pool(const std::string& key, std::string parent, std::string sub) {
  std::lock_guard lock(mutex_);
  pool_[key] = {std::move(parent), std::move(sub)};
}

void FakeCloud::add_extra_entry(std::string entry_json) {
  std::lock_guard lock(mutex_);
  extra_entries_.push_back(std::move(entry_json));
}

void FakeCloud::answer(const std::string& path, CloudReply reply) {
  std::lock_guard lock(mutex_);
  fixed_.insert_or_assign(path, std::move(reply));
}

std::vector<std::string> FakeCloud::pool_keys(const CloudRequest& request) {
  const std::string_view target = request.target;
  const std::size_t start = target.find("keys=");
  if (start == std::string_view::npos) return {};
  // For "/knowledge/pool?keys=a%2Cb,c&x=1" start is 16 and '&' is at 28, so the list is the 7
  // characters "a%2Cb,c". Without an '&' the length wraps to a huge number and substr stops at the
  // end of the target.
  const std::string_view list = target.substr(start + 5, target.find('&', start) - start - 5);
  std::vector<std::string> keys;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = list.find(',', from);
    // Splits before decoding, so an escaped comma stays inside its key: "a%2Cb,c" gives "a,b" and
    // "c". An empty list gives one empty key.
    keys.push_back(percent_decode(list.substr(from, comma - from)));
    if (comma == std::string_view::npos) return keys;
    from = comma + 1;
  }
}

CloudReply FakeCloud::respond(const CloudRequest& request) {
  std::lock_guard lock(mutex_);
  if (auto fixed = fixed_.find(request.path); fixed != fixed_.end()) return fixed->second;
  if (request.path == "/auth/refresh") {
    return CloudReply(200, nlohmann::json{{"accessToken", issued_access},
                                          {"refreshToken", issued_refresh},
                                          {"expiresAt", issued_expiry}}
                               .dump());
  }
  if (request.path == "/knowledge/mirror") {
    // Parsing without exceptions yields a discarded value for a malformed body; that is not an
    // object, so the count is 0.
    const auto payload = nlohmann::json::parse(request.body, nullptr, false);
    const std::size_t count = payload.is_object() && payload.contains("artists") ? payload["artists"].size() : 0;
    return CloudReply(200, nlohmann::json{{"artistCount", count}}.dump());
  }
  if (request.path == "/knowledge/pool") {
    // The array is joined as text so that extra entries go in exactly as the test wrote them,
    // without being parsed.
    std::string body = R"({"entries":[)";
    bool first = true;
    auto add = [&](const std::string& entry) {
      if (!first) body += ',';
      first = false;
      body += entry;
    };
    for (const std::string& key : pool_keys(request)) {
      auto it = pool_.find(key);
      if (it == pool_.end()) continue;
      add(nlohmann::json{{"artistKey", key}, {"parent", it->second.parent}, {"sub", it->second.sub}}.dump());
    }
    for (const std::string& entry : extra_entries_) add(entry);
    return CloudReply(200, body + "]}");
  }
  return CloudReply(404, R"({"error":"not found"})");
}

}  // namespace tg::test
