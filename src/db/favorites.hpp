#pragma once
// Two small per-user collections: favourites (a kind and a reference key, a title and free JSON
// details) and settings presets (a name and the settings as free JSON). The caller holds the
// database lock.

#include "db/connection.hpp"

#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/records/favorite.hpp"

namespace tg {

/// The user's favourites, most recently updated first.
Result<std::vector<DbFavorite>> list_favorites(Connection& conn, const std::string& user_id);
/// The record with the creation and update times as stored.
Result<DbFavorite> upsert_favorite(Connection& conn, const DbFavorite& favorite);
Result<void> delete_favorite(Connection& conn, const std::string& favorite_id);

/// The user's presets, most recently updated first.
Result<std::vector<DbAccountPreset>> list_account_presets(Connection& conn, const std::string& user_id);
/// The record with the creation and update times as stored.
Result<DbAccountPreset> upsert_account_preset(Connection& conn, const DbAccountPreset& preset);
/// Whether a row was deleted.
Result<bool> delete_account_preset(Connection& conn, const std::string& preset_id);

}  // namespace tg
