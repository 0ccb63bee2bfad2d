#pragma once
// Two small per-user collections: favourites (a kind and a reference key, a title and free JSON
// details) and settings presets (a name and the settings as free JSON).

#include <string>
#include <vector>

#include "core/result.hpp"
#include "db/records/favorite.hpp"

namespace tg {

class App;
class DbState;

/// Body of `db_list_favorites`: the user's favourites, most recently updated first.
Result<std::vector<DbFavorite>> db_list_favorites(DbState& db, const std::string& user_id);

/// Body of `db_upsert_favorite`: the record with the creation and update times as stored.
Result<DbFavorite> db_upsert_favorite(App& app, DbState& db, const DbFavorite& favorite);

/// Body of `db_delete_favorite`: no error when nothing matched.
Result<void> db_delete_favorite(App& app, DbState& db, const std::string& favorite_id);

/// Body of `db_list_account_presets`: the user's presets, most recently updated first.
Result<std::vector<DbAccountPreset>> db_list_account_presets(DbState& db, const std::string& user_id);

/// Body of `db_upsert_account_preset`: the record with the creation and update times as stored.
Result<DbAccountPreset> db_upsert_account_preset(App& app, DbState& db, const DbAccountPreset& preset);

/// Body of `db_delete_account_preset`: "Preset introuvable." when nothing matched.
Result<void> db_delete_account_preset(App& app, DbState& db, const std::string& preset_id);

}  // namespace tg
