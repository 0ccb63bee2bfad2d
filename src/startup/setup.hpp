#pragma once
// The setup step: everything commands need before the first page call is served.

#include "core/result.hpp"

namespace tg {

class App;

/// Runs the setup steps in order. An error is fatal for the caller; "sqlite init" stops here.
Result<void> setup_app(App& app);

}  // namespace tg
