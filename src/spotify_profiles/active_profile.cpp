/*
 * Holds the active Spotify profile id in one slot of the app state and carries it between that
 * slot, the `meta` table and the names of per-profile files. An id enters the slot through
 * set_active_spotify_profile_id, which cleans it first, so what is read back or persisted is the
 * cleaned form. Setting and persisting are separate steps: persisting writes what the slot holds
 * at that moment, so a caller sets first.
 */
#include "spotify_profiles/active_profile.hpp"

#include <filesystem>

#include "app/app.hpp"
#include "app/data_dir.hpp"
#include "core/text.hpp"
#include "core/text_file.hpp"
#include "db/connection.hpp"

namespace tg {

std::optional<std::string> get_active_spotify_profile_id(App& app) {
  return app.states.get_or_create<ActiveSpotifyProfileSlot>().get();
}

void set_active_spotify_profile_id(App& app, std::optional<std::string_view> id) {
  app.states.get_or_create<ActiveSpotifyProfileSlot>().set(id ? std::optional(sanitize_profile_id(*id))
                                                               : std::nullopt);
}

Result<std::optional<std::string>> read_active_profile_meta(DbState& db) {
  return with_db(db, [](Connection& conn) { return meta_get(conn, active_profile_meta_key); });
}

Result<void> write_active_profile_meta(DbState& db, std::string_view id) {
  return with_db(db, [&](Connection& conn) { return meta_set(conn, active_profile_meta_key, id); });
}

Result<void> persist_active_spotify_profile_id(App& app) {
  // The slot's lock is released (a copy is taken) before the DbState lock is taken.
  const std::string id = get_active_spotify_profile_id(app).value_or("");
  auto* db = app.state<DbState>();
  if (db == nullptr) return {};
  return write_active_profile_meta(*db, id);
}

void restore_active_spotify_profile_id(App& app) {
  if (auto* db = app.state<DbState>()) {
    if (auto stored = read_active_profile_meta(*db); stored && *stored) {
      const auto trimmed = trim_white_space(**stored);
      if (!trimmed.empty()) {
        set_active_spotify_profile_id(app, trimmed);
        return;
      }
    }
  }
  // An older version kept the id in a file; it is read, never written or removed.
  auto folder = app_data_folder(app);
  if (!folder) return;
  const auto text = read_utf8_file(*folder / "active-spotify-profile.txt");
  if (!text) return;
  const auto trimmed = trim_white_space(*text);
  if (trimmed.empty()) return;
  set_active_spotify_profile_id(app, trimmed);
  // Mirrors the id found in the file, so the next restore gets it from `meta` and does not reach
  // the file. A failed write still leaves the id in memory.
  best_effort(persist_active_spotify_profile_id(app), "active Spotify profile marker");
}

std::string profile_file_stem(std::string_view text, std::size_t max_count) {
  std::string stem;
  // `max_count` limits the characters kept, not those read: "Zoé 1-x" with a limit of 4 gives
  // "Zo1-". Different texts can give the same stem, as "a b" and "ab" do.
  for (std::size_t pos = 0; pos < text.size() && stem.size() < max_count;) {
    const char32_t c = next_scalar(text, pos);
    const bool kept = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_' ||
                      c == U'-';
    if (kept) stem.push_back(static_cast<char>(c));
  }
  return stem;
}

std::string sanitize_profile_id(std::string_view text) {
  auto stem = profile_file_stem(text, 80);
  return stem.empty() ? std::string("default") : stem;
}

std::optional<std::string> usable_active_spotify_profile_id(App& app) {
  auto id = get_active_spotify_profile_id(app);
  if (!id || id->empty() || *id == legacy_profile_id) return std::nullopt;
  return id;
}

namespace {

// Renames (or, across file systems, copies) `source` to `target` unless the target exists;
// every failure is ignored.
void move_legacy_file(const std::filesystem::path& source, const std::filesystem::path& target) {
  std::error_code ec;
  if (std::filesystem::exists(target, ec) || !std::filesystem::exists(source, ec)) return;
  std::filesystem::create_directories(target.parent_path(), ec);
  std::filesystem::rename(source, target, ec);
  if (!ec) return;
  // Reached when the rename failed. The copy leaves the source in place, and a later call stops at
  // the existing target.
  std::filesystem::copy_file(source, target, ec);
}

}  // namespace

void relocate_legacy_profile_files(App& app, std::string_view profile_id) {
  // The cleaned id holds no separator or dot, so "a/../b" names "ab.json" inside the profile
  // folder.
  const std::string file_name = sanitize_profile_id(profile_id) + ".json";
  auto folder = app_data_folder(app);
  if (!folder) return;
  move_legacy_file(*folder / "knowledge.json", *folder / "knowledge" / file_name);
  move_legacy_file(*folder / "spotify-auth.json", *folder / "spotify-auth" / file_name);
}

}  // namespace tg
