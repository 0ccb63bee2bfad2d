#pragma once
// Stored Spotify profiles and likes-import snapshots. A profile's tokens have no field here:
// they never reach JSON, and a key a caller adds for them is skipped like any unknown key.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"

namespace tg {

/// The public face of one `spotify_profiles` row.
struct DbSpotifyProfile {
  std::string id;
  std::string user_id;
  std::string name;
  std::string client_id;
  std::int64_t created_at = 0;
  std::int64_t last_used_at = 0;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  std::optional<std::int64_t> last_synced_at;
  std::int64_t liked_count = 0;
  std::int64_t artist_count = 0;
  std::int64_t group_count = 0;
  bool is_active = false;

  bool operator==(const DbSpotifyProfile&) const = default;
};

template <>
struct RecordFields<DbSpotifyProfile> {
  static constexpr std::string_view name = "DbSpotifyProfile";
  static constexpr std::tuple fields{
      field("id", &DbSpotifyProfile::id),
      field("userId", &DbSpotifyProfile::user_id),
      field("name", &DbSpotifyProfile::name),
      field("clientId", &DbSpotifyProfile::client_id),
      field("createdAt", &DbSpotifyProfile::created_at),
      field("lastUsedAt", &DbSpotifyProfile::last_used_at),
      field("displayName", &DbSpotifyProfile::display_name),
      field("avatarUrl", &DbSpotifyProfile::avatar_url),
      field("lastSyncedAt", &DbSpotifyProfile::last_synced_at),
      field("likedCount", &DbSpotifyProfile::liked_count),
      field("artistCount", &DbSpotifyProfile::artist_count),
      field("groupCount", &DbSpotifyProfile::group_count),
      field("isActive", &DbSpotifyProfile::is_active),
  };
};

/// One genre group kept with an import snapshot.
struct DbImportGenrePeek {
  std::string genre;
  std::string folder;
  std::int64_t artist_count = 0;
  std::int64_t likes = 0;

  bool operator==(const DbImportGenrePeek&) const = default;
};

template <>
struct RecordFields<DbImportGenrePeek> {
  static constexpr std::string_view name = "DbImportGenrePeek";
  static constexpr std::tuple fields{
      field("genre", &DbImportGenrePeek::genre),
      field("folder", &DbImportGenrePeek::folder),
      field("artistCount", &DbImportGenrePeek::artist_count),
      field("likes", &DbImportGenrePeek::likes),
  };
};

/// One saved likes-import snapshot: one `spotify_imports` row. `synced_at` is the dictionary's
/// own text, kept unchanged.
struct DbSpotifyImport {
  std::string id;
  std::string user_id;
  std::string profile_id;
  std::string profile_name;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  std::int64_t saved_at = 0;
  std::optional<std::string> synced_at;
  std::int64_t liked_count = 0;
  std::int64_t artist_count = 0;
  std::int64_t classified_artists = 0;
  std::int64_t group_count = 0;
  std::vector<DbImportGenrePeek> top_genres;
  bool is_active = false;

  bool operator==(const DbSpotifyImport&) const = default;
};

template <>
struct RecordFields<DbSpotifyImport> {
  static constexpr std::string_view name = "DbSpotifyImport";
  static constexpr std::tuple fields{
      field("id", &DbSpotifyImport::id),
      field("userId", &DbSpotifyImport::user_id),
      field("profileId", &DbSpotifyImport::profile_id),
      field("profileName", &DbSpotifyImport::profile_name),
      field("displayName", &DbSpotifyImport::display_name),
      field("avatarUrl", &DbSpotifyImport::avatar_url),
      field("savedAt", &DbSpotifyImport::saved_at),
      field("syncedAt", &DbSpotifyImport::synced_at),
      field("likedCount", &DbSpotifyImport::liked_count),
      field("artistCount", &DbSpotifyImport::artist_count),
      field("classifiedArtists", &DbSpotifyImport::classified_artists),
      field("groupCount", &DbSpotifyImport::group_count),
      field("topGenres", &DbSpotifyImport::top_genres),
      field("isActive", &DbSpotifyImport::is_active),
  };
};

/// The `top_genres` column of `spotify_imports` read back; the row reader makes an error an empty list.
inline Result<std::vector<DbImportGenrePeek>> read_import_top_genres_text(std::string_view text) {
  return read_record_text<std::vector<DbImportGenrePeek>>(text);
}

}  // namespace tg
