/*
 * Reads and checks the parts of a request: a cookie, the declared body length, a JSON bridge call
 * and a byte range. The functions keep no state and do not call each other; each reports a failure
 * in its own result, for the caller to turn into an answer.
 */
#include "host/serve_requests.hpp"

#include <algorithm>
#include <charconv>

namespace tg {

std::string cookie_value(std::string_view header, std::string_view name) {
  std::size_t at = 0;
  while (at < header.size()) {
    std::size_t end = header.find(';', at);
    if (end == std::string_view::npos) end = header.size();
    std::string_view part = header.substr(at, end - at);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    // The "=" must follow at once, so "tok" does not match "token=1"; the first match wins.
    if (part.starts_with(name) && part.size() > name.size() && part[name.size()] == '=')
      return std::string(part.substr(name.size() + 1));
    at = end + 1;
  }
  return {};
}

std::optional<int> body_refusal(bool has_transfer_encoding, std::string_view content_length) {
  if (has_transfer_encoding) return 411;  // the page always says how long its bodies are
  if (content_length.empty()) return std::nullopt;
  std::uint64_t declared = 0;
  const char* const end = content_length.data() + content_length.size();
  const auto [stop, error] = std::from_chars(content_length.data(), end, declared);
  // A number too big for 64 bits is also 413, while "12x" stops at the x and gets 400.
  if (error == std::errc::result_out_of_range || (error == std::errc() && stop == end && declared > serve_body_limit))
    return 413;
  if (error != std::errc() || stop != end) return 400;
  return std::nullopt;
}

Result<BridgeCall> decode_bridge_call(std::string_view body) {
  auto parsed = parse_json(body);
  if (!parsed && parsed.error() == too_deep_json_text) return fail(std::string(too_deep_json_text));
  if (!parsed) return fail(std::string(malformed_call_text));
  Json& call = *parsed;
  if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string() ||
      (call.contains("args") && !call["args"].is_object() && !call["args"].is_null()))
    return fail(std::string(malformed_call_text));
  BridgeCall decoded{call["cmd"].get<std::string>(), Json::object()};
  // Missing or null args leave the empty object made above.
  if (call.contains("args") && call["args"].is_object()) decoded.args = std::move(call["args"]);
  return decoded;
}

std::optional<ByteSpan> satisfiable_range(std::int64_t first, std::int64_t last, std::size_t size) {
  // No range fits an empty file, and size - 1 below would wrap around.
  if (size == 0) return std::nullopt;
  if (first < 0) {  // the last `last` bytes
    if (last <= 0) return std::nullopt;
    // Of 1000 bytes, the last 200 start at 800; asking for the last 5000 gives the whole file.
    const auto length = std::min(static_cast<std::size_t>(last), size);
    return ByteSpan{size - length, length};
  }
  const auto offset = static_cast<std::size_t>(first);
  if (offset >= size || (last >= 0 && last < first)) return std::nullopt;
  // An open or overlong end stops at the last byte: 900 to 4999 of 1000 bytes ends at 999, a
  // length of 100.
  const std::size_t end = last < 0 ? size - 1 : std::min(static_cast<std::size_t>(last), size - 1);
  return ByteSpan{offset, end - offset + 1};
}

}  // namespace tg
