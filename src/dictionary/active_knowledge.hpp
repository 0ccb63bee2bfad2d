#pragma once
// The active Spotify profile's dictionary between the database and the in-memory slot: which
// profile is active, loading its dictionary into the slot, storing a changed copy back, giving
// pending artists a genre, and teaching it what the local genre lookup found.
//
// Every change follows one pattern: copy the slot, change the copy, store the whole copy for the
// active profile, announce it, install it. The slot's lock and the database lock are never held
// together, and neither is held across network work.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "genre/knowledge.hpp"
#include "spotify_profiles/active_profile.hpp"

namespace tg {

class App;

inline constexpr std::string_view no_active_profile_to_save_text =
    "Aucun profil Spotify actif pour sauvegarder le dictionnaire.";

/// The answer of dictionary work whose read of the stored dictionary failed, and of any store
/// tried before a later read succeeds: the slot then holds the empty dictionary, which must
/// never be stored over the real one.
inline constexpr std::string_view knowledge_unread_text =
    "Le dictionnaire enregistré n’a pas pu être relu : rien n’a été modifié, réessaie dans un moment.";
/// The answer of a store that the database refused (other than its locked state).
inline constexpr std::string_view knowledge_not_stored_text =
    "Le dictionnaire n’a pas pu être enregistré : celui qui est stocké reste tel quel.";

/// What a person reads of the storage error `raw`: the locked database's own sentence, else
/// `sentence` (the raw text, which is the database library's English, goes to the log).
std::string storage_error_for_person(const std::string& raw, std::string_view sentence);

/// A genre the local genre lookup found for an artist of a local track.
struct LocalLookupGenre {
  std::string artist;  // as clean_artist_name left it
  std::string parent;  // first element of the match's path
  std::string sub;     // last element of the match's path

  bool operator==(const LocalLookupGenre&) const = default;
};

/// load_active_knowledge that tells a failed read (knowledge_unread_text, or the locked
/// database's text). The slot then holds the empty dictionary and is marked unread until a
/// read succeeds: no store goes through meanwhile, whoever took the snapshot.
Result<void> load_active_knowledge_checked(App& app);

/// Stores `knowledge` as the active profile's dictionary, announces db-changed knowledge/save and
/// installs a copy in the slot. Without an active profile other than "legacy": the refusal text;
/// while the slot is marked unread: knowledge_unread_text.
Result<void> save_active_knowledge(App& app, const Knowledge& knowledge);

/// A complete copy of the slot's dictionary.
Knowledge knowledge_snapshot(App& app);

/// Gives each artist without a parent the genre of its raw genres, or else of its name; true
/// when any artist received one. Classified artists are never touched.
bool classify_pending_artists(Knowledge& knowledge);

/// Classifies the pending artists of a copy of the slot, saves it when any was classified
/// (a failure is dropped) and gives how many were.
std::uint32_t enrich_local_shortcut(App& app);

/// Fills artists without a parent and adds unknown artists from the local lookup's findings;
/// the number filled or added, or the save's error text. An empty list touches nothing.
Result<std::uint32_t> merge_local_lookup_genres(App& app, const std::vector<LocalLookupGenre>& genres);

}  // namespace tg
