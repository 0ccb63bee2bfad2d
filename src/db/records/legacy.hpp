#pragma once
// What the page kept in its own storage before the database existed, sent once as one
// payload, and the answer of that migration.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/record.hpp"
#include "db/records/scan.hpp"
#include "db/records/spotify.hpp"
#include "db/records/user.hpp"

namespace tg {

/// One user's Spotify profiles and which of them was active.
struct LegacyProfiles {
  std::optional<std::string> active_id;
  std::vector<DbSpotifyProfile> profiles;

  bool operator==(const LegacyProfiles&) const = default;
};

template <>
struct RecordFields<LegacyProfiles> {
  static constexpr std::string_view name = "LegacyProfiles";
  static constexpr std::tuple fields{
      field("activeId", &LegacyProfiles::active_id),
      field("profiles", &LegacyProfiles::profiles),
  };
};

/// One user's saved analyses with their results, and which of them was active.
struct LegacyLibraries {
  std::optional<std::string> active_id;
  std::vector<DbSaveScanPayload> scans;

  bool operator==(const LegacyLibraries&) const = default;
};

template <>
struct RecordFields<LegacyLibraries> {
  static constexpr std::string_view name = "LegacyLibraries";
  static constexpr std::tuple fields{
      field("activeId", &LegacyLibraries::active_id),
      field("scans", &LegacyLibraries::scans),
  };
};

/// One user's Spotify import snapshots, and which of them was active.
struct LegacyImports {
  std::optional<std::string> active_id;
  std::vector<DbSpotifyImport> imports;

  bool operator==(const LegacyImports&) const = default;
};

template <>
struct RecordFields<LegacyImports> {
  static constexpr std::string_view name = "LegacyImports";
  static constexpr std::tuple fields{
      field("activeId", &LegacyImports::active_id),
      field("imports", &LegacyImports::imports),
  };
};

/// The page's legacy data. Map keys are the user ids the page chose ("legacy" when it knew no
/// user); they need not name a stored user.
struct LegacyFrontendPayload {
  std::vector<DbUser> users;
  std::optional<std::string> session_user_id;
  std::map<std::string, Json> prefs_by_user;
  std::map<std::string, LegacyProfiles> profiles_by_user;
  std::map<std::string, LegacyLibraries> libraries_by_user;
  std::map<std::string, LegacyImports> imports_by_user;

  bool operator==(const LegacyFrontendPayload&) const = default;
};

template <>
struct RecordFields<LegacyFrontendPayload> {
  static constexpr std::string_view name = "LegacyFrontendPayload";
  static constexpr std::tuple fields{
      field("users", &LegacyFrontendPayload::users),
      field("sessionUserId", &LegacyFrontendPayload::session_user_id),
      field("prefsByUser", &LegacyFrontendPayload::prefs_by_user),
      field("profilesByUser", &LegacyFrontendPayload::profiles_by_user),
      field("librariesByUser", &LegacyFrontendPayload::libraries_by_user),
      field("importsByUser", &LegacyFrontendPayload::imports_by_user),
  };
};

/// The answer of the migration: whether this call wrote the payload, and whether the import of
/// legacy files ran to its end in this call.
struct LegacyMigrationResult {
  bool migrated = false;
  bool disk_imported = false;

  bool operator==(const LegacyMigrationResult&) const = default;
};

template <>
struct RecordFields<LegacyMigrationResult> {
  static constexpr std::string_view name = "LegacyMigrationResult";
  static constexpr std::tuple fields{
      field("migrated", &LegacyMigrationResult::migrated),
      field("diskImported", &LegacyMigrationResult::disk_imported),
  };
};

inline Result<LegacyProfiles> decode_legacy_profiles(const Json& v) { return read_json<LegacyProfiles>(v); }
inline Result<LegacyLibraries> decode_legacy_libraries(const Json& v) { return read_json<LegacyLibraries>(v); }
inline Result<LegacyImports> decode_legacy_imports(const Json& v) { return read_json<LegacyImports>(v); }
/// A JSON object to a map from each key to its value as free JSON (preferences, too).
inline Result<std::map<std::string, Json>> decode_json_value_map(const Json& v) {
  return read_json<std::map<std::string, Json>>(v);
}
inline Result<std::map<std::string, LegacyProfiles>> decode_profiles_by_user(const Json& v) {
  return read_json<std::map<std::string, LegacyProfiles>>(v);
}
inline Result<std::map<std::string, LegacyLibraries>> decode_libraries_by_user(const Json& v) {
  return read_json<std::map<std::string, LegacyLibraries>>(v);
}
inline Result<std::map<std::string, LegacyImports>> decode_imports_by_user(const Json& v) {
  return read_json<std::map<std::string, LegacyImports>>(v);
}

}  // namespace tg
