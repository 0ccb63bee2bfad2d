#pragma once
// A local user's history of library analyses: one `library_scans` row per analysis and one
// `tracks` row per audio file of it. The caller holds the database lock.

#include "db/connection.hpp"

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/records/scan.hpp"

namespace tg {

/// Stores one analysis (header and tracks) in one transaction.
Result<void> save_scan_tx(Connection& conn, const DbSaveScanPayload& payload);

/// The analysis with its tracks regrouped by genre folder, or none.
Result<std::optional<DbScanResult>> read_scan(Connection& conn, const std::string& scan_id);

/// The user's analyses, newest first.
Result<std::vector<DbLibraryScan>> list_scans(Connection& conn, const std::string& user_id);

/// The analysis and its tracks, in one transaction.
Result<void> delete_scan_tx(Connection& conn, const std::string& scan_id);

/// That analysis becomes the user's only active one.
Result<void> set_active_scan(Connection& conn, const std::string& user_id, const std::string& scan_id);

}  // namespace tg
