#pragma once
// The database connection shared by every command.

#include "core/result.hpp"

namespace tg {

class App;

/// Setup steps 4 and 5: opens "tunegrove.db", brings the schema up to date and registers DbState.
Result<void> open_database(App& app);

}  // namespace tg
