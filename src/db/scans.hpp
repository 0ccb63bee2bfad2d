#pragma once
// A local user's history of library analyses: one `library_scans` row per analysis and one
// `tracks` row per audio file of it.

#include "db/connection.hpp"

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/records/scan.hpp"

namespace tg {

class App;
class DbState;

/// Stores one analysis (header and tracks) in one transaction; the caller holds the database lock.
Result<void> save_scan_tx(Connection& conn, const DbSaveScanPayload& payload);

/// Body of `db_save_scan`: answers the payload's scan as sent.
Result<DbLibraryScan> db_save_scan(App& app, DbState& db, const DbSaveScanPayload& payload);

/// Body of `db_get_scan`: the analysis with its tracks regrouped by genre folder, or none.
Result<std::optional<DbScanResult>> get_scan(DbState& db, const std::string& scan_id);

/// Body of `db_list_scans`: the user's analyses, newest first.
Result<std::vector<DbLibraryScan>> db_list_scans(DbState& db, const std::string& user_id);

/// Body of `db_delete_scan`: the analysis and its tracks, in one transaction.
Result<void> db_delete_scan(App& app, DbState& db, const std::string& scan_id);

/// Body of `db_set_active_scan`: that analysis becomes the user's only active one.
Result<void> db_set_active_scan(App& app, DbState& db, const std::string& user_id, const std::string& scan_id);

}  // namespace tg
