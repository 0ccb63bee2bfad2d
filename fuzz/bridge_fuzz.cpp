// What the --serve bridge reads of a request before acting on it: the token cookie, the declared
// body length, the body of a call, and a byte range of a granted file.

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_input.hpp"
#include "host/serve_requests.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tg::fuzz::text_of(data, size);
  (void)tg::cookie_value(text, "tunegrove_token");
  if (const auto status = tg::body_refusal(false, text))
    tg::fuzz::require(*status == 400 || *status == 413, "a declared length is refused only as malformed or too large");
  if (const auto call = tg::decode_bridge_call(text)) tg::fuzz::require(call->args.is_object(), "arguments are an object");

  FuzzedDataProvider bytes(data, size);
  const auto first = bytes.ConsumeIntegral<std::int64_t>();
  const auto last = bytes.ConsumeIntegral<std::int64_t>();
  const auto file_size = bytes.ConsumeIntegral<std::size_t>();
  if (const auto span = tg::satisfiable_range(first, last, file_size))
    tg::fuzz::require(span->length > 0 && span->offset < file_size && span->length <= file_size - span->offset,
                      "a range lies inside the file");
  return 0;
}
