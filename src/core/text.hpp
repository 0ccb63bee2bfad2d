#pragma once
// Text helpers shared by every module. Texts are UTF-8 std::string; Linux file names are
// bytes, so every reader of outside text goes through to_valid_utf8 before it is shown or written.

#include <cstddef>
#include <string>
#include <string_view>

namespace tg {

inline constexpr char32_t replacement_character = U'\uFFFD';

/// Decodes the scalar value starting at `pos` and advances `pos` past it; an invalid or
/// truncated sequence gives U+FFFD and advances by one byte.
char32_t next_scalar(std::string_view text, std::size_t& pos);

/// Appends the UTF-8 form of `c`.
void append_utf8(std::string& out, char32_t c);

/// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

/// The text with each invalid byte sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

/// Number of Unicode scalar values (invalid bytes count one each).
std::size_t scalar_count(std::string_view text);

/// The Unicode White_Space property (not the C locale's isspace).
bool is_white_space(char32_t c);

/// `text` without leading and trailing Unicode White_Space.
std::string_view trim_white_space(std::string_view text);

/// ASCII-only case folding: A-Z become a-z, every other byte is kept.
std::string ascii_lower(std::string_view text);

/// True when the two texts are equal once ASCII letters are compared without case.
bool ascii_iequals(std::string_view a, std::string_view b);

/// The most characters of an outside text that an error text quotes.
inline constexpr std::size_t quoted_text_characters = 300;

/// An outside text (a service's answer body, a caller's argument) as an error text may quote
/// it: valid UTF-8, every credential masked with "…" (what follows "Bearer " or "Basic ", the
/// values of access_token, refresh_token, authorization and the like), and cut after
/// quoted_text_characters characters with "…". Services echo requests and send whole HTML
/// pages; neither a token nor megabytes may reach the screen.
std::string quoted_outside_text(std::string_view text);

}  // namespace tg
