#pragma once
// What the --serve bridge and the file listener read of a request before acting on it, as plain
// functions of its texts: the token cookie, a body's declared size, a bridge call's body and a
// byte range. The HTTP handling around them is in serve_transport.cpp and serve_files.cpp.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tg {

/// The bridge's bound on a request body, refused with 413 before it is read: well above the
/// largest real call (a saved scan of 50,000 tracks with long paths is about 28 MB, their
/// organise request about 15 MB).
inline constexpr std::size_t serve_body_limit = std::size_t{128} << 20;

inline constexpr std::string_view malformed_call_text = "malformed call: expected {\"cmd\":…,\"args\":{…}}";

/// The value of the cookie `name` in a Cookie header ("a=1; name=value"); empty when absent.
std::string cookie_value(std::string_view header, std::string_view name);

/// The status that refuses a body before it is read (411 when its length is not declared,
/// 413 past serve_body_limit, 400 for a length that is no number), or none.
std::optional<int> body_refusal(bool has_transfer_encoding, std::string_view content_length);

/// A call of the bridge: the command's name and its arguments (an object; absent or null
/// arguments are the empty object).
struct BridgeCall {
  std::string cmd;
  Json args;
};

/// Reads the body of a call {"cmd":…,"args":{…}}; the error is too_deep_json_text or
/// malformed_call_text.
Result<BridgeCall> decode_bridge_call(std::string_view body);

/// The bytes a single Range asks of a file of `size` bytes (httplib's form: -1 for a bound not
/// given); none when it cannot be satisfied. An end past the file is cut to its last byte.
struct ByteSpan {
  std::size_t offset = 0, length = 0;
};
std::optional<ByteSpan> satisfiable_range(std::int64_t first, std::int64_t last, std::size_t size);

}  // namespace tg
