#pragma once
// Errors as values: a command's failure is one French sentence for the user.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#if !defined(__cpp_lib_expected)
#include "core/expected_compat.hpp"
#endif

#include "core/diag.hpp"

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

/// A step the caller goes on without (a cache write, a summary refresh, a marker kept for the
/// next start): its failure is dropped on purpose, and leaves one diagnostic line naming `what`.
template <class T>
void best_effort(const Result<T>& result, std::string_view what) {
  if (!result) diag(std::string(what) + ": " + result.error());
}

}  // namespace tg
