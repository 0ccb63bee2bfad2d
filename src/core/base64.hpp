#pragma once
// Base64 in the two forms the program exchanges: standard with "=" padding (sealed tokens, key
// text, data URLs) and URL-safe without padding (PKCE, web tokens). Decoding is strict: only the
// canonical text of some bytes decodes (no white space, no line ends, zero unused bits).

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tg {

/// Standard alphabet (A–Z, a–z, 0–9, "+", "/"), padded with "=" to a multiple of 4.
std::string base64_encode(std::string_view bytes);

/// The bytes of a canonical standard padded text; otherwise the decoder's English error text
/// ("Invalid symbol 10, offset 44.", "Invalid padding", ...).
Result<std::string> base64_decode(std::string_view text);

/// URL-safe alphabet ("-" and "_" in place of "+" and "/"), no padding.
std::string base64url_encode_unpadded(std::string_view bytes);

/// The bytes of a canonical URL-safe unpadded text; otherwise the decoder's error text.
Result<std::string> base64url_decode_unpadded(std::string_view text);

}  // namespace tg
