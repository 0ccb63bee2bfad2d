#pragma once
// What every Spotify command answers: whether the active profile is linked, which client id it
// uses, which avatar to show, and the summary of its artist dictionary. Building it never
// fails: every lookup that fails reads as false, absent or empty.

#include <optional>
#include <string>

#include "core/result.hpp"
#include "core/record.hpp"
#include "dictionary/summary.hpp"

namespace tg {

class App;
class DbState;

struct SpotifyStatus {
  bool connected = false;      // the stored record has an access or a refresh token
  bool hasStoredAuth = false;  // the row holds a stored token (even one that no longer opens)
  std::optional<std::string> clientId;
  std::optional<std::string> avatarUrl;
  KnowledgeSummary knowledge;
};

template <>
struct RecordFields<SpotifyStatus> {
  static constexpr std::string_view name = "SpotifyStatus";
  static constexpr bool write_only = true;
  static constexpr std::tuple fields{
      field("connected", &SpotifyStatus::connected),
      field("hasStoredAuth", &SpotifyStatus::hasStoredAuth),
      field("clientId", &SpotifyStatus::clientId),
      field("avatarUrl", &SpotifyStatus::avatarUrl),
      field("knowledge", &SpotifyStatus::knowledge),
  };
};

/// Reloads the dictionary, reads the active profile's record (which may make a resumable
/// profile active) and summarises the dictionary with its groups, without names.
SpotifyStatus build_spotify_status(App& app);

/// The same, with the dictionary's counts only (no groups).
SpotifyStatus build_spotify_status_summary(App& app);

/// Body of `spotify_status`.
SpotifyStatus spotify_status(App& app);

/// Body of `spotify_status_summary`.
SpotifyStatus spotify_status_summary(App& app);

/// The session check of the Spotify commands: a recorded session user must be unlocked in this
/// run; without one they go on.
Result<void> require_spotify_session(App& app, DbState& db);

/// Body of `spotify_disconnect`: empties the active profile's client id and tokens (its display
/// name and avatar stay stored) and answers the status. A session user must be unlocked. With no
/// active profile there is nothing to clear; a store that fails answers its error.
Result<SpotifyStatus> spotify_disconnect(App& app, DbState& db);

}  // namespace tg
