/*
 * Runs the liked-tracks import with enrichment, then cloud sync, as follow-up steps.
 */
#include "likes_sync/sync_likes.hpp"

#include "cloud/knowledge_sync.hpp"
#include "dictionary/dictionary_turn.hpp"
#include "dictionary_enrichment/knowledge_enrichment.hpp"
#include "spotify_account/likes_import.hpp"
#include "spotify_api/web_api.hpp"

namespace tg {

Result<SpotifyStatus> spotify_sync_likes(App& app) {
  const auto turn = take_dictionary_turn(app);
  // Declared after the turn, so on return the budget ends before the turn.
  const auto waits = open_spotify_wait_budget(app);
  return sync_liked_tracks(app, {enrich_knowledge, auto_cloud_sync});
}

}  // namespace tg
