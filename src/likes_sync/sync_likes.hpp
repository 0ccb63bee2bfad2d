#pragma once
// The likes import as the page starts it: the rebuilt dictionary is enriched and synced with the
// cloud service before the import answers. The whole chain holds the dictionary's turn once;
// none of its steps takes it again.

#include "core/result.hpp"
#include "spotify_account/status.hpp"

namespace tg {

class App;

/// Body of `spotify_sync_likes`: waits for the dictionary's turn, imports, enriches, syncs.
Result<SpotifyStatus> spotify_sync_likes(App& app);

}  // namespace tg
