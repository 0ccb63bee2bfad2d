#pragma once
// Diagnostics for what the user does not see: single lines on standard error.

#include <string_view>

namespace tg {

/// Writes one line "[tunegrove] <text>" to standard error.
void diag(std::string_view text);

/// Writes one line to standard error and ends the process at once with `exit_code`,
/// without unwinding into whatever loop is running.
[[noreturn]] void fatal_stop(std::string_view text, int exit_code = 1);

}  // namespace tg
