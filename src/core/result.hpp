#pragma once
// Errors as values: a command's failure is one French sentence for the user.

#include <expected>
#include <string>
#include <utility>

namespace tg {

/// A value or the error text that explains why there is none.
template <class T = void>
using Result = std::expected<T, std::string>;

/// The failing side of a Result, built from any text.
inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

}  // namespace tg
