/*
 * Moves one profile's dictionary between the database and the shared slot. A load picks the
 * profile, reads its dictionary, classifies pending artists and installs the result. A save writes
 * the database first and replaces the slot once that write has succeeded. Load and save share the
 * unread mark: a failed load raises it, a save refuses while it is up, and a successful load
 * lowers it. The classifying and merging functions change a snapshot and hand it to the save.
 */
#include "dictionary/active_knowledge.hpp"

#include <atomic>
#include <optional>

#include "accounts/session_gate.hpp"
#include "app/app.hpp"
#include "core/diag.hpp"
#include "core/text.hpp"
#include "db/connection.hpp"
#include "db/knowledge_store.hpp"
#include "dictionary/dictionary_turn.hpp"
#include "genre/artist_key.hpp"
#include "genre/builtin_artists.hpp"
#include "genre/spotify_genres.hpp"
#include "spotify_profiles/active_profile.hpp"
#include "spotify_profiles/profiles.hpp"

namespace tg {

namespace {

// The profile whose dictionary is loaded: the active one, else the best stored one, else legacy.
std::string choose_profile(App& app) {
  if (auto active = usable_active_spotify_profile_id(app)) return *active;
  if (DbState* db = app.state<DbState>()) {
    // An empty stored id counts as no pick and falls through to the legacy id.
    if (auto picked = pick_active_spotify_profile(*db); picked && !picked->empty()) return *picked;
  }
  return std::string(legacy_profile_id);
}

// Set while the slot holds the empty dictionary of a failed read. A step that took its snapshot
// then (or before, and stores after) would otherwise replace the stored dictionary with it.
struct KnowledgeUnread {
  std::atomic<bool> marked{false};
};

std::atomic<bool>& unread_mark(App& app) { return app.states.get_or_create<KnowledgeUnread>().marked; }

// An empty parent is what makes an artist pending. The raw genres are tried first and the name
// second, so a credit found by name does not override a usable raw genre.
bool classify_pending_artist(KnowledgeArtist& artist) {
  if (!artist.parent.empty()) return false;
  auto match = classify_spotify_genres(artist.rawGenres);
  if (!match) match = lookup_credit_genre(artist.name);
  if (!match) return false;
  artist.parent = std::string(genre_parent_of(*match));
  artist.sub = std::string(genre_sub_of(*match));
  return true;
}

}  // namespace

void load_active_knowledge(App& app) { best_effort(load_active_knowledge_checked(app), "dictionary load"); }

Result<void> load_active_knowledge_checked(App& app) {
  const std::string chosen = choose_profile(app);
  // The legacy id is a fallback for reading and is not made active here.
  if (get_active_spotify_profile_id(app) != chosen && chosen != legacy_profile_id) {
    set_active_spotify_profile_id(app, chosen);
    best_effort(persist_active_spotify_profile_id(app), "active Spotify profile marker");
  }

  KnowledgeSlot& slot = shared_knowledge(app);
  DbState* db = app.state<DbState>();
  auto loaded = db != nullptr ? read_profile_knowledge(*db, chosen) : Result<Knowledge>(fail("no database"));
  if (!loaded) {
    // Marked before the slot empties, so no store can slip in between.
    unread_mark(app).store(true);
    slot.replace(Knowledge{});
    return fail(storage_error_for_person(loaded.error(), knowledge_unread_text));
  }
  // Done before the slot is filled, so readers get the new genres even if the save below fails.
  const bool changed = classify_pending_artists(*loaded);
  slot.replace(*loaded);
  // Must be lowered before the save below, which refuses while the mark of an earlier failed load
  // is still up.
  unread_mark(app).store(false);
  if (changed) best_effort(save_active_knowledge(app, *loaded), "dictionary save after re-keying");
  return {};
}

Result<void> save_active_knowledge(App& app, const Knowledge& knowledge) {
  const auto id = usable_active_spotify_profile_id(app);
  if (!id) return fail(std::string(no_active_profile_to_save_text));
  DbState* db = app.state<DbState>();
  if (db == nullptr) return fail(std::string(db_locked_text));
  if (unread_mark(app).load()) return fail(std::string(knowledge_unread_text));
  // A refused write returns before the slot is touched, so the slot keeps what it held.
  if (auto stored = write_profile_knowledge(*db, *id, knowledge); !stored)
    return fail(storage_error_for_person(stored.error(), knowledge_not_stored_text));
  emit_db_changed(app, "knowledge", "save", *id);
  shared_knowledge(app).replace(knowledge);
  return {};
}

std::string storage_error_for_person(const std::string& raw, std::string_view sentence) {
  if (raw == db_locked_text) return raw;
  diag("storage: " + raw);
  return std::string(sentence);
}

Knowledge knowledge_snapshot(App& app) { return shared_knowledge(app).snapshot(); }

bool classify_pending_artists(Knowledge& knowledge) {
  bool changed = false;
  // `|=` does not short-circuit, so the artists after the first classified one are still tried.
  for (auto& [key, artist] : knowledge.artists) changed |= classify_pending_artist(artist);
  return changed;
}

std::uint32_t enrich_local_shortcut(App& app) {
  Knowledge knowledge = knowledge_snapshot(app);
  std::uint32_t classified = 0;
  for (auto& [key, artist] : knowledge.artists)
    if (classify_pending_artist(artist)) ++classified;
  // The count comes from the copy, so it is returned even when this save fails.
  if (classified > 0) best_effort(save_active_knowledge(app, knowledge), "dictionary save after classifying");
  return classified;
}

Result<std::uint32_t> merge_local_lookup_genres(App& app, const std::vector<LocalLookupGenre>& genres) {
  if (genres.empty()) return 0u;
  const auto turn = take_dictionary_turn(app);
  // A failed load is not reported here, but it leaves the unread mark up, and the save at the end
  // is refused while it stays up.
  load_active_knowledge(app);
  Knowledge knowledge = knowledge_snapshot(app);
  std::uint32_t count = 0;
  for (const LocalLookupGenre& found : genres) {
    const std::string parent(trim_white_space(found.parent));
    const std::string sub(trim_white_space(found.sub));
    if (parent.empty() || ascii_iequals(parent, "sans genre")) continue;
    const std::string key = normalize_artist_key(found.artist);
    if (key.empty()) continue;
    // The raw genre keeps the sub as received, even empty ("Rock/").
    const std::string raw_genre = parent + "/" + sub;
    // An empty sub is placed under the parent's own name: "Rock" without a sub gives the raw genre
    // "Rock/" but the sub "Rock".
    const std::string& placed_sub = sub.empty() ? parent : sub;
    auto it = knowledge.artists.find(key);
    if (it != knowledge.artists.end()) {
      KnowledgeArtist& artist = it->second;
      // The first finding for an artist wins: once it has set the parent, a later one with the
      // same key stops here and is not counted.
      if (!artist.parent.empty()) continue;
      artist.parent = parent;
      artist.sub = placed_sub;
      if (artist.rawGenres.empty()) artist.rawGenres.push_back(raw_genre);
    } else {
      knowledge.artists.emplace(
          key, KnowledgeArtist{std::string(trim_white_space(found.artist)), "", 0, {raw_genre}, parent, placed_sub});
    }
    ++count;
  }
  if (count > 0) {
    if (auto saved = save_active_knowledge(app, knowledge); !saved) return fail(std::move(saved.error()));
  }
  return count;
}

}  // namespace tg
