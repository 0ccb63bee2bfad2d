#pragma once
// The per-user application data folder.

#include <filesystem>

#include "core/result.hpp"

namespace tg {

class App;

/// The per-user application data folder: $XDG_DATA_HOME (when absolute) or ~/.local/share,
/// joined with the application identifier.
Result<std::filesystem::path> resolve_app_data_dir();

/// The data folder set up for `app`, or the one setup would resolve when setup has not run.
Result<std::filesystem::path> app_data_folder(const App& app);

/// Creates `dir` with its missing parents; the folder itself is made private (0700) and must take
/// writes. An error is one French sentence naming the folder and what to do, the system's own
/// text at its end in parentheses.
Result<void> create_app_data_dir(const std::filesystem::path& dir);

}  // namespace tg
