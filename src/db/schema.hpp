#pragma once
// The tables and indexes of "tunegrove.db", and how an older file is brought up to the current
// layout (version in the `user_version` pragma).

#include <string_view>

#include "core/result.hpp"
#include "db/connection.hpp"

namespace tg {

/// The layout every statement of the program relies on.
inline constexpr int current_schema_version = 3;

/// Brings the file on `conn` to the current version; a newer file is left alone. Runs before
/// DbState is shared, so it takes no lock.
Result<void> migrate_schema(Connection& conn);

/// The `user_version` pragma.
Result<int> read_user_version(Connection& conn);

}  // namespace tg
