#pragma once
// Errors as values: a command's failure is one French sentence for the user.

#include <expected>
#include <string>
#include <utility>

#if !defined(__cpp_lib_expected)
#include "core/expected_compat.hpp"
#endif

namespace tg {

#if defined(__cpp_lib_expected)
namespace expected_lib = std;
#else
namespace expected_lib = compat;
#endif

/// A value or the error text that explains why there is none.
template <class T = void>
using Result = expected_lib::expected<T, std::string>;

/// The failing side of a Result, built from any text.
inline expected_lib::unexpected<std::string> fail(std::string text) {
  return expected_lib::unexpected<std::string>(std::move(text));
}

}  // namespace tg
