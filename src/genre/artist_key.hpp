#pragma once
// Artist names in the one comparison form the whole system keys artists by, and the cutting of
// an artist field into its credited names.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tg {

/// The artist key: full Unicode lower case, 17 accented letters folded, "&" read as " and ",
/// , ; / | + - _ . ' read as spaces, white space collapsed to single spaces and trimmed.
std::string normalize_artist_key(std::string_view text);

/// The credited names of one artist field (channel suffix removed), longest first; never empty:
/// the first element is the whole credit.
std::vector<std::string> split_artist_credit(std::string_view credit);

/// The primary artist of a credit, trimmed; the empty text for a blank credit.
std::string clean_artist_name(std::string_view credit);

/// True when the key, as a whole, is one of the short artist names that are also everyday words.
bool is_ambiguous_artist_name(std::string_view key);

/// The ambiguous short names, lower-case ASCII.
std::span<const std::string_view> ambiguous_artist_names();

}  // namespace tg
