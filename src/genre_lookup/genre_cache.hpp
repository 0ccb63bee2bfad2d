#pragma once
// The genre cache: what the online lookup learned per artist, kept across runs in the table
// `genre_cache` (cache key → genre text; the empty text records a lookup that found nothing).
//
// A run reads the whole table once at its start and, when it asked the catalogues, writes back
// at its end only the keys it changed. Two runs may overlap (the local enrichment and the
// dictionary enrichment), so a run never rewrites the table whole: that would erase what the
// other run stored in the meantime.

#include <map>
#include <string>

#include "core/result.hpp"

namespace tg {

class App;
class DbState;

/// Cache key → genre text.
using GenreCacheMap = std::map<std::string, std::string>;

/// Every row of `genre_cache`, or the database's text ("Base de données verrouillée." when the
/// lock is poisoned).
Result<GenreCacheMap> read_genre_cache_rows(DbState& db);

/// read_genre_cache_rows on the application's database; any failure reads as the empty cache.
GenreCacheMap load_genre_cache(App& app);

/// Stores `changes` in one transaction, inserting new keys and updating stored ones; rows of
/// other keys stay. A genre already stored is never replaced by the empty text, which only
/// means that this run found nothing. A failure rolls everything back and gives its text.
Result<void> write_genre_cache_changes(DbState& db, const GenreCacheMap& changes);

}  // namespace tg
