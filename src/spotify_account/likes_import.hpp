#pragma once
// The likes import: the active profile's dictionary rebuilt from the artists of its liked tracks
// (or, when Spotify refuses the likes, from its top and followed artists), each artist with the
// Spotify record's genres and a genre bucket, then the enrichment and the cloud sync. Progress
// goes out as "spotify-sync-progress"; the answer is the status with the new summary.
//
// Nothing is stored unless the whole read succeeded: a session that expires while the artist
// records are read, a first liked-tracks page that announces tracks and holds none, records
// that could not be read at all or that all came without a genre (while the stored dictionary
// has some) end the import rather than replacing an enriched dictionary with one that has no
// genres. An artist whose record alone is missing or hollow keeps what the stored dictionary
// had for it.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "genre/knowledge.hpp"
#include "spotify_api/web_api_records.hpp"
#include "spotify_account/status.hpp"

namespace tg {

class App;

inline constexpr std::uint32_t top_artist_weight = 3;
inline constexpr std::uint32_t followed_artist_weight = 1;
inline constexpr int followed_requests_at_most = 20;
/// A token with less left than this is refreshed before an import starts.
inline constexpr std::int64_t import_token_margin_secs = 5 * 60;

/// The artists counted by an import, in the sequence first met.
struct ArtistTally {
  struct Entry {
    std::string name;
    std::string spotifyId;
    std::uint32_t count = 0;  // saturates
  };
  std::vector<Entry> entries;
  std::unordered_map<std::string, std::size_t> by_id;

  /// Adds `weight` to the artist `id` (made with `name` when new; an existing entry keeps its name).
  void add(const std::string& id, const std::optional<std::string>& name, std::uint32_t weight);
  std::vector<std::string> ids() const;
};

/// A liked-tracks item the import can read: a track crediting at least one artist, with an id
/// or a name (a liked local file credits artists without id).
bool is_readable_liked_track(const SavedItem& item);

/// A record that says which genres the artist has: a `genres` list that is not empty.
bool carries_genres(const SpotifyArtist& record);

/// Counts a top or followed artist with `weight`; an artist without id is left out.
void add_artist_weight(ArtistTally& tally, const SpotifyArtist& artist, std::uint32_t weight);

/// Counts each credited artist with an id of every track of a liked-tracks page; the number of
/// credits counted.
std::size_t tally_saved_tracks(ArtistTally& tally, const SavedTracks& page);

/// Stores `artist` under `key`, merging into an artist already there: likes summed
/// (saturating), a non-empty Spotify id kept, the classified side's genre preferred, raw genres
/// united. An empty key falls back to "spotify:" and the Spotify id; with no id either, nothing
/// is stored.
void store_imported_artist(Knowledge& knowledge, std::string key, KnowledgeArtist artist);

/// The most liked tracks an import reads: far above any real library, it only stops a service
/// whose pages never run out. Tests lower it on their application.
struct LikesImportLimits {
  std::uint64_t liked_tracks_at_most = 500'000;
};

/// The answer of an import whose library is larger than the ceiling: nothing was stored.
inline constexpr std::string_view too_many_liked_tracks_text =
    "Spotify annonce plus de titres likés qu’un compte ne peut en avoir : l’import s’arrête et ton dictionnaire "
    "reste tel quel.";

/// The answer of an import whose first liked-tracks page announces tracks and holds none it
/// can read: nothing was stored.
inline constexpr std::string_view unreadable_liked_tracks_text =
    "Spotify a renvoyé une liste de titres likés illisible (des titres annoncés, aucun de lisible) : ton "
    "dictionnaire est resté tel quel, réessaie dans un moment.";

/// The answer of an import whose records all came without a genre while the stored dictionary
/// has some: nothing was stored.
inline constexpr std::string_view no_artist_genre_read_text =
    "Spotify a renvoyé des fiches d’artistes sans aucun genre : ton dictionnaire est resté tel quel, réessaie "
    "dans un moment.";

/// The answer of an import whose artists all lost their records: nothing was stored.
inline constexpr std::string_view no_artist_record_read_text =
    "Spotify n’a renvoyé aucune fiche d’artiste : ton dictionnaire est resté tel quel, réessaie dans un moment.";

/// The dictionary of a finished read: one artist per key, named and classified from its record.
/// An artist whose record is missing or carries no genre keeps the genres, parent and sub that
/// `stored` (matched by Spotify id) has for it, and one whose new genres place nothing keeps its
/// stored parent and sub, so neither a failed request nor a hollow record unclassifies it.
Knowledge imported_knowledge(const ArtistTally& tally, const std::unordered_map<std::string, SpotifyArtist>& records,
                             std::uint64_t liked_count, const std::optional<std::string>& display_name,
                             std::string synced_at, const Knowledge& stored = {});

/// What runs between the import's save and its last event. The enrichment and the cloud sync
/// live on floors above the import, so the chain that starts the import hands them in.
struct ImportFollowUp {
  /// Enriches the stored dictionary with the import's token; its error ends the import (the
  /// rebuilt dictionary stays stored). Answers what the import's last progress line adds (a
  /// step that stopped early), else empty.
  std::function<Result<std::string>(App&, std::string_view access_token)> enrich;
  /// Syncs with the cloud service; whatever it does, the import goes on.
  std::function<void(App&)> sync_to_cloud;
};

/// The import itself, for whoever already holds the dictionary's turn (the follow-up steps
/// must not take it again).
Result<SpotifyStatus> sync_liked_tracks(App& app, const ImportFollowUp& follow_up);

}  // namespace tg
