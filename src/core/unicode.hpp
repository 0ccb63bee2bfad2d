#pragma once
// Unicode case mapping (ICU, root locale) and white-space splitting. Plain comparisons fold
// ASCII only (core/text.hpp); these serve the matching normalisations, which lower-case by the
// full Unicode rules so that "ÉTÉ" and "été" meet.

#include <string>
#include <string_view>
#include <vector>

namespace tg {

/// Full Unicode lower-case mapping (one character may become several; final sigma handled).
std::string unicode_lower(std::string_view text);

/// Full Unicode upper-case mapping ("ß" becomes "SS").
std::string unicode_upper(std::string_view text);

/// The Unicode Lowercase property.
bool is_lowercase(char32_t c);

/// The pieces of `text` between runs of Unicode White_Space, empty pieces dropped.
std::vector<std::string_view> split_white_space(std::string_view text);

/// The pieces of split_white_space joined with one space each (which also trims).
std::string collapse_white_space(std::string_view text);

/// True when every byte is ASCII.
bool is_ascii(std::string_view text);

}  // namespace tg
