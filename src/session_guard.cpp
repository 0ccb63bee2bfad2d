/*
 * Decides whether a command may act for a profile. The id is compared with the user in the session
 * table's row and with the user held in the in-memory gate, whose unlock expires. The active
 * Spotify profile id lives in a slot of the app state and is copied to the database on request; at
 * restore the database is tried first, then an older text file. Sanitised ids also name the
 * per-profile files into which the older shared ones are moved.
 */
#include "session_guard.hpp"

#include <sys/stat.h>

#include <system_error>

#include "core/text_file.hpp"
#include "core/text.hpp"
#include "db/mod.hpp"
#include "lib/app.hpp"
#include "lib/setup.hpp"
#include "local_auth.hpp"

namespace tg {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view no_session_text = "Aucune session active.";
constexpr std::string_view other_session_text = "Session active différente — reconnecte ce profil.";
constexpr std::string_view locked_text = "Profil verrouillé — saisis le PIN / mot de passe.";
constexpr std::string_view other_unlocked_text = "Profil verrouillé — déverrouille d’abord ce compte.";
constexpr std::string_view gate_missing_text = "Session gate indisponible.";
constexpr std::string_view gate_poisoned_text = "Session verrouillée.";

}  // namespace

// ---------------------------------------------------------------- SessionGate

bool SessionGate::unlock(std::string_view user_id) {
  // The one entry is replaced as a whole: unlocking B while A is unlocked locks A out, and
  // unlocking A again starts a full new period.
  return hold([&] {
           unlocked_ = Entry{std::string(user_id), clock_() + unlock_duration};
           return true;
         })
      .has_value();
}

void SessionGate::lock() {
  (void)hold([&] {
    unlocked_.reset();
    return true;
  });
}

// No timer ends an unlock: the first read at or after the expiry drops the entry. Reading does not
// extend the period.
std::optional<std::string> SessionGate::unlocked_user() {
  auto user = hold([&]() -> std::optional<std::string> {
    if (!unlocked_) return std::nullopt;
    // Equal counts as expired: an unlock at T is refused from T + 1,800 s on.
    if (!(clock_() < unlocked_->expiry)) {
      unlocked_.reset();
      return std::nullopt;
    }
    return unlocked_->user_id;
  });
  // The outer optional is empty when `hold` yields nothing, the inner one when nobody is unlocked.
  // Both become none, so a gate that cannot be held reads as locked.
  return user ? std::move(*user) : std::nullopt;
}

// ---------------------------------------------------------------- checks

Result<std::optional<std::string>> current_session_user(DbState& db) {
  return with_db(db, [](Connection& conn) -> Result<std::optional<std::string>> {
    auto stmt = conn.prepare("SELECT user_id FROM session WHERE id = 1");
    if (!stmt) return fail(std::move(stmt.error()));
    auto row = stmt->step();
    if (!row) return fail(std::move(row.error()));
    // No row is an ordinary answer, kept apart from a database error; `require_session_user`
    // refuses on either.
    if (!*row) return std::optional<std::string>{};
    return stmt->optional_text(0);
  });
}

Result<void> require_session_user(DbState& db, std::string_view user_id) {
  auto session = current_session_user(db);
  if (!session) return fail(std::move(session.error()));
  if (!*session) return fail(std::string(no_session_text));
  if (**session != user_id) return fail(std::string(other_session_text));
  return {};
}

Result<void> require_unlocked_profile(App& app, std::string_view user_id) {
  auto* gate = app.state<SessionGate>();
  // A missing gate refuses just as a locked one does, so a setup without it never lets a command
  // through.
  if (gate == nullptr) return fail(std::string(locked_text));
  // The gate's lock is released before the ids are compared.
  const auto unlocked = gate->unlocked_user();
  if (!unlocked) return fail(std::string(locked_text));
  if (*unlocked != user_id) return fail(std::string(other_unlocked_text));
  return {};
}

Result<void> unlock_session_gate(App& app, std::string_view user_id) {
  auto* gate = app.state<SessionGate>();
  if (gate == nullptr) return fail(std::string(gate_missing_text));
  if (!gate->unlock(user_id)) return fail(std::string(gate_poisoned_text));
  return {};
}

void lock_session_gate(App& app) {
  if (auto* gate = app.state<SessionGate>()) gate->lock();
}

Result<bool> user_has_password(DbState& db, std::string_view user_id) {
  auto stored = read_password_hash(db, user_id);
  if (!stored) return fail(std::move(stored.error()));
  // An empty stored hash counts as no password, while a failed read stays an error and is not
  // taken for "no password".
  return stored->has_value() && !(*stored)->empty();
}

// ---------------------------------------------------------------- the active Spotify profile

std::optional<std::string> get_active_spotify_profile_id(App& app) {
  return app.states.get_or_create<ActiveSpotifyProfileSlot>().get();
}

void set_active_spotify_profile_id(App& app, std::optional<std::string_view> id) {
  // The slot receives only sanitised ids, fit for a file name. None clears it, whereas an id with
  // no usable character becomes "default".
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
  // Without a database this is a success, though nothing is saved.
  if (db == nullptr) return {};
  return write_active_profile_meta(*db, id);
}

void restore_active_spotify_profile_id(App& app) {
  if (auto* db = app.state<DbState>()) {
    // A read error, a missing value and a blank one all fall through to the older file.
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
  // Saving it too lets the next start find the id in the database; if that fails, the file is
  // simply read again.
  set_active_spotify_profile_id(app, trimmed);
  (void)persist_active_spotify_profile_id(app);
}

// Characters outside ASCII letters, digits, "_" and "-" are dropped, not replaced, and `max_count`
// limits the kept ones only: "../é-a1" with a limit of 2 gives "-a". With no dot or slash left,
// the stem cannot lead out of its folder.
std::string profile_file_stem(std::string_view text, std::size_t max_count) {
  std::string stem;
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

void move_legacy_file(const fs::path& source, const fs::path& target) {
  struct stat st {};
  // An existing target wins, so repeated calls never overwrite a profile's own file.
  if (::stat(target.c_str(), &st) == 0) return;
  if (::stat(source.c_str(), &st) != 0) return;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  fs::rename(source, target, ec);
  if (!ec) return;
  // A rename fails between file systems, for instance; the copy then leaves the source in place.
  fs::copy_file(source, target, ec);
}

void relocate_legacy_profile_files(App& app, std::string_view profile_id) {
  const std::string file_name = sanitize_profile_id(profile_id) + ".json";
  auto folder = app_data_folder(app);
  if (!folder) return;
  move_legacy_file(*folder / "knowledge.json", *folder / "knowledge" / file_name);
  move_legacy_file(*folder / "spotify-auth.json", *folder / "spotify-auth" / file_name);
}

}  // namespace tg
