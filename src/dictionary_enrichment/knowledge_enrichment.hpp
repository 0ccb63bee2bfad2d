#pragma once
// The enrichment of the active profile's dictionary: the artists without a genre ("pending",
// an empty parent) are given one by a local shortcut, then by four network steps run one after
// the other (the Spotify records, the related artists and a vote over the dictionary, the iTunes
// and Deezer catalogues, MusicBrainz), and the dictionary is re-keyed by name at the end.
//
// Every step works on its own snapshot and stores it before the next one starts, so an
// interrupted run keeps what the finished steps found; a failed store ends the run with its
// text. A failing request never does: its artists simply stay pending, and a step that read
// nothing stores nothing. Artists that have a
// parent are never reclassified, and an artist's own raw genres are never replaced by the
// genres of its related artists. No lock is held across a request; the callers hold the
// dictionary's turn.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "genre/genre_tree.hpp"
#include "genre/knowledge.hpp"
#include "spotify_account/status.hpp"

namespace tg {

class App;

/// The in-flight limit of the single record requests, as the first step's label names it.
inline constexpr std::uint32_t card_singles_label_limit = 28;

/// A pending artist with a Spotify id, for the record and related-artists steps.
struct SpotifyCandidate {
  std::string spotifyId;
  std::string name;
  std::uint32_t likes = 0;

  bool operator==(const SpotifyCandidate&) const = default;
};

/// The pending artists with a Spotify id: most liked first, equal likes by Spotify id (the
/// record step) or by name (the related step), byte order. Repeated ids stay.
std::vector<SpotifyCandidate> card_candidates(const Knowledge& knowledge);
std::vector<SpotifyCandidate> related_candidates(const Knowledge& knowledge);

/// A classified artist as a voter: its genre and weight (its likes, at least 1).
struct ClassifiedVoter {
  std::string parent;
  std::string sub;
  std::uint32_t weight = 1;
};
using ClassifiedIndex = std::map<std::string, ClassifiedVoter, std::less<>>;

/// Every artist with a Spotify id and a parent, by Spotify id (a later one replaces an earlier).
ClassifiedIndex index_classified_artists(const Knowledge& knowledge);

/// The (parent, sub) that the known `ids` weigh most for (an id listed twice counts twice);
/// equal sums go to the smaller parent, byte order. Nothing when no id is known.
std::optional<std::pair<std::string, std::string>> vote_related_genre(const ClassifiedIndex& index,
                                                                       const std::vector<std::string>& ids);

/// The bucket a catalogue's genre text gives an artist, read as the tag of a file "track.mp3"
/// by that artist; nothing when the classifier finds no genre.
std::optional<GenreMatch> track_genre_of(App& app, std::string_view genre_text, std::string_view artist);

/// Turns a found genre text into a bucket for the named artist; nothing when it places nothing.
using FoundGenrePlacer = std::function<std::optional<GenreMatch>(const std::string& text, const std::string& artist)>;

/// Gives each pending artist whose cleaned name, ASCII-lower-cased, is a key of `found` the
/// bucket `place` makes of that text, adding the text as its raw genre when it had none; the
/// number of artists placed.
std::uint32_t apply_found_genres(Knowledge& knowledge, const std::map<std::string, std::string>& found,
                                 const FoundGenrePlacer& place);

/// Moves every artist to the key of its name. Two that meet under one key are merged as the
/// import merges them (likes summed, the classified genre kept, raw genres united), never one
/// dropped for the other; an artist whose name gives no key keeps its Spotify-id or old key.
void rekey_knowledge_by_name(Knowledge& knowledge);

/// Step 1: the pending artists' Spotify records fetched again; new genres and names applied;
/// each pending artist tried with the classifiers.
Result<void> enrich_from_spotify_cards(App& app, std::string_view access_token);

/// Step 2: the genres most frequent among each candidate's related artists (18 requests in
/// flight), else a vote of the related artists the dictionary has classified.
Result<void> enrich_from_related_artists(App& app, std::string_view access_token);

/// Step 3: the pending artists' cleaned names looked up on iTunes and Deezer.
Result<void> enrich_from_catalogs(App& app);

/// The whole pipeline: shortcut, steps 1 to 4, the re-key and the summary refresh. Its only
/// errors are the stores' and a spent wait budget (the step that met it stores nothing). Answers
/// what the last progress line must still say (a step that stopped early), else empty: the step's
/// own line is soon replaced on screen by the next one.
Result<std::string> enrich_knowledge(App& app, std::string_view access_token);

/// Body of `spotify_enrich_knowledge`: waits for the dictionary's turn; a dictionary that
/// cannot be read ends it with the storage error before anything is sent or stored.
Result<SpotifyStatus> spotify_enrich_knowledge(App& app);

}  // namespace tg
