#pragma once
// Granting the page access to a library folder without scanning it (a stored analysis reopened
// in a new run).

#include <string>

#include "core/result.hpp"

namespace tg {

class App;

/// The command `ensure_library_access`: the path guard accepts `root` and grants it.
Result<void> ensure_library_access(App& app, const std::string& root);

}  // namespace tg
