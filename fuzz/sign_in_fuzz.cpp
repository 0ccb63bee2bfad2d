// The browser's redirect at the end of the Spotify sign-in, as the loopback listener receives
// it: the request head's first line, whether it is the callback, its query and what the sign-in
// makes of it.

#include "core/text.hpp"
#include "fuzz_input.hpp"
#include "net/loopback_listener.hpp"
#include "spotify_api/oauth_callback.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view head = tg::fuzz::text_of(data, size);
  const auto line = tg::parse_request_line(head);
  // A head without a usable first line is still read as a bare target.
  const std::string_view target = line ? std::string_view(line->target) : head;
  if (line) tg::fuzz::require(line->line.find("\r\n") == std::string::npos, "the request line is one line");

  (void)tg::is_oauth_callback(line ? std::string_view(line->method) : "GET", target);
  const tg::OAuthCallbackQuery query = tg::parse_callback_query(target);
  for (const auto* value : {&query.code, &query.state, &query.error})
    if (*value) tg::fuzz::require(tg::is_valid_utf8(**value), "decoded query values are UTF-8");
  const tg::OAuthCallbackOutcome outcome = tg::judge_oauth_callback(query, "S");
  tg::fuzz::require(!outcome.success_page || outcome.code.has_value(), "the success page only with a code");
  return 0;
}
