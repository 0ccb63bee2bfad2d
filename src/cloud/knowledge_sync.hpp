#pragma once
// The synchronisation of the active Spotify profile's dictionary with the cloud knowledge
// service, for one local user: the session and unlock checks, the token refresh, the mirror
// upload, the pool query for the artists without a genre, the merge of its answers, a second
// upload when anything was filled, and the sync stamp on the link.
//
// Nothing is rolled back: tokens stored by a refresh and artists filled by the merge stay when a
// later step fails. A dictionary that could not be read is neither sent nor stored: the sync
// stops with the storage error. No lock is held across a request.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/cloud_client.hpp"
#include "cloud/cloud_link.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace tg {

class App;

inline constexpr std::string_view cloud_not_linked_text = "Compte cloud non lié.";
inline constexpr std::string_view cloud_session_expired_text = "Session cloud expirée — reconnecte-toi.";
inline constexpr std::string_view no_spotify_profile_text = "Aucun profil Spotify actif.";

/// An access token is refreshed this long before its expiry.
inline constexpr std::int64_t cloud_refresh_margin_ms = 30000;

/// The answer of `knowledge_cloud_sync`.
struct CloudSyncResult {
  std::uint64_t pushed = 0;     // artistCount of the first upload
  std::uint32_t filled = 0;     // artists that received a genre from the pool
  std::int64_t lastSyncAt = 0;  // the stamp written to the link
  std::string profileId;
};

template <>
struct RecordFields<CloudSyncResult> {
  static constexpr std::string_view name = "CloudSyncResult";
  static constexpr bool write_only = true;
  static constexpr std::tuple fields{
      field("pushed", &CloudSyncResult::pushed),
      field("filled", &CloudSyncResult::filled),
      field("lastSyncAt", &CloudSyncResult::lastSyncAt),
      field("profileId", &CloudSyncResult::profileId),
  };
};

/// Whether the access token must be refreshed at `now_ms`: it is empty, or its stored expiry is
/// at most now + 30 s.
bool cloud_token_needs_refresh(const CloudCredentials& credentials, std::int64_t now_ms);

/// The longest parent or sub-genre text a pool entry may carry.
inline constexpr std::size_t max_pool_genre_bytes = 64;

/// Whether a pool entry's genre (trimmed) is a place of the genre tree: a canonical parent, and a
/// sub that is empty, the parent itself or one of its sub-genres. Pool genres become folder
/// names on disk, so nothing else is taken from the service.
bool acceptable_pool_genre(std::string_view parent, std::string_view sub);

/// Gives the dictionary's artists without a parent the pool's genres (known keys only, each
/// artist once, acceptable genres only) and stores the dictionary when any was filled; the
/// number filled, or the load's or the save's error. An empty list touches nothing.
Result<std::uint32_t> merge_pool_entries(App& app, const std::vector<PoolEntry>& entries);

/// The sync itself, for whoever already holds the dictionary's turn.
Result<CloudSyncResult> sync_cloud_knowledge(App& app, const std::string& user_id);

/// Body of `knowledge_cloud_sync` {userId}: waits for the dictionary's turn, then syncs.
Result<CloudSyncResult> knowledge_cloud_sync(App& app, const std::string& user_id);

/// The sync that ends a likes import and an enrichment (which hold the dictionary's turn): runs
/// sync_cloud_knowledge for the session's user when that user has a cloud link, waits for it and
/// drops its outcome. Never
/// fails, emits nothing of its own; without a session user or a link it sends nothing.
void auto_cloud_sync(App& app);

}  // namespace tg
