/*
 * Runs the scan history commands against the database, each handing its query or transaction to
 * with_db as a lambda over the connection. The two readers return that result as it is. Saving,
 * deleting and activating emit a "library_scans" change event afterwards, and only on success, so
 * a failed write returns its error and announces nothing.
 */
#include "local/scan_history.hpp"

#include "db/connection.hpp"
#include "db/scans.hpp"

namespace tg {

// The answer is the scan record from the payload, not a row read back after the write.
Result<DbLibraryScan> db_save_scan(App& app, DbState& db, const DbSaveScanPayload& payload) {
  auto saved = with_db(db, [&](Connection& conn) { return save_scan_tx(conn, payload); });
  if (!saved) return fail(std::move(saved.error()));
  emit_db_changed(app, "library_scans", "save", payload.scan.id);
  return payload.scan;
}

Result<std::optional<DbScanResult>> get_scan(DbState& db, const std::string& scan_id) {
  return with_db(db, [&](Connection& conn) { return read_scan(conn, scan_id); });
}

Result<std::vector<DbLibraryScan>> db_list_scans(DbState& db, const std::string& user_id) {
  return with_db(db, [&](Connection& conn) { return list_scans(conn, user_id); });
}

Result<void> db_delete_scan(App& app, DbState& db, const std::string& scan_id) {
  auto deleted = with_db(db, [&](Connection& conn) { return delete_scan_tx(conn, scan_id); });
  if (!deleted) return deleted;
  emit_db_changed(app, "library_scans", "delete", scan_id);
  return {};
}

Result<void> db_set_active_scan(App& app, DbState& db, const std::string& user_id, const std::string& scan_id) {
  auto updated = with_db(db, [&](Connection& conn) { return set_active_scan(conn, user_id, scan_id); });
  if (!updated) return updated;
  emit_db_changed(app, "library_scans", "activate", scan_id);
  return {};
}

}  // namespace tg
