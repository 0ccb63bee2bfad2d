#pragma once
// The page's data from before the database (users, session, preferences, Spotify profiles,
// analyses, import snapshots), written once per database with the rows the ordinary commands write.

#include <string_view>

#include "core/result.hpp"
#include "db/records/legacy.hpp"

namespace tg {

class App;
class DbState;

/// "1" once a payload has been written; any other value lets the migration run.
inline constexpr std::string_view frontend_migrated_marker = "frontend_migrated_v1";

/// Under one hold of the lock: the legacy-file import, then, unless the marker says it was done,
/// every row of the payload and the marker. A failing statement ends the run: rows written before
/// it stay and the marker stays unset, so a later call completes the import.
Result<LegacyMigrationResult> migrate_legacy_frontend(DbState& db, App& app, const LegacyFrontendPayload& payload);

/// Body of `db_migrate_legacy`; announces "db-changed" (meta, migrate) on success. No session is
/// checked: the page sends its payload before a profile is chosen.
Result<LegacyMigrationResult> db_migrate_legacy(App& app, DbState& db, const LegacyFrontendPayload& payload);

}  // namespace tg
