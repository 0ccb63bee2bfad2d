#pragma once
// A user's favourites and named settings presets, shown on the account screen.

#include <cstdint>
#include <string>
#include <vector>

#include "core/record.hpp"

namespace tg {

/// One thing a user marked as a favourite: one `favorites` row. `meta` is free JSON, where
/// null is a value.
struct DbFavorite {
  std::string id;
  std::string user_id;
  std::string kind;
  std::string ref_key;
  std::string title;
  Json meta = Json::object();
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  bool operator==(const DbFavorite&) const = default;
};

template <>
struct RecordFields<DbFavorite> {
  static constexpr std::string_view name = "DbFavorite";
  static constexpr std::tuple fields{
      field("id", &DbFavorite::id),
      field("userId", &DbFavorite::user_id),
      field("kind", &DbFavorite::kind),
      field("refKey", &DbFavorite::ref_key),
      field("title", &DbFavorite::title),
      field("meta", &DbFavorite::meta),
      field("createdAt", &DbFavorite::created_at),
      field("updatedAt", &DbFavorite::updated_at),
  };
};

/// One named snapshot of a user's interface preferences: one `account_presets` row.
struct DbAccountPreset {
  std::string id;
  std::string user_id;
  std::string name;
  Json prefs = Json::object();
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  bool operator==(const DbAccountPreset&) const = default;
};

template <>
struct RecordFields<DbAccountPreset> {
  static constexpr std::string_view name = "DbAccountPreset";
  static constexpr std::tuple fields{
      field("id", &DbAccountPreset::id),
      field("userId", &DbAccountPreset::user_id),
      field("name", &DbAccountPreset::name),
      field("prefs", &DbAccountPreset::prefs),
      field("createdAt", &DbAccountPreset::created_at),
      field("updatedAt", &DbAccountPreset::updated_at),
  };
};

}  // namespace tg
