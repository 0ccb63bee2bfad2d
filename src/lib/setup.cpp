/*
 * Prepares an App for use: finds and creates its private data folder, then sets up the token key,
 * database, managed states and active profile. setup_app runs these steps in a fixed order,
 * storing the folder in app.data_dir before the key step takes it. Folder errors return to the
 * caller, while a database error goes to fatal_stop.
 */
#include "lib/setup.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cloud_knowledge/knowledge.hpp"
#include "core/diag.hpp"
#include "db/migrate.hpp"
#include "db/mod.hpp"
#include "lib/app.hpp"
#include "lib/app_context.hpp"
#include "security/secret_box.hpp"
#include "session_guard.hpp"

namespace tg {

namespace fs = std::filesystem;

Result<fs::path> resolve_app_data_dir() {
  // Only an absolute path counts: XDG_DATA_HOME=data is passed over like an unset one, and HOME
  // decides.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
    return fs::path(xdg) / app_identifier;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return fail("app data: unknown path: HOME is not set");
  return fs::path(home) / ".local" / "share" / app_identifier;
}

Result<fs::path> app_data_folder(const App& app) {
  // Until setup_app stores data_dir, each call resolves the folder from the environment.
  if (!app.data_dir.empty()) return app.data_dir;
  return resolve_app_data_dir();
}

Result<void> create_app_data_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  if (!fs::is_directory(dir, ec)) return fail(std::strerror(ENOTDIR));
  // Narrows an already existing folder too, and gives owner-only access whatever the umask.
  if (::chmod(dir.c_str(), 0700) != 0) return fail(std::strerror(errno));
  return {};
}

Result<void> setup_app(App& app) {
  // 1. Resolve the application data folder.
  auto dir = resolve_app_data_dir();
  if (!dir) return fail(dir.error());
  // 2. Create it with its parents.
  if (auto created = create_app_data_dir(*dir); !created) return created;
  // Stored only after creation succeeded, so a failed folder step leaves data_dir unchanged.
  app.data_dir = *dir;
  // 3. The token key.
  init_token_key(app.data_dir);
  // 4. The database.
  auto db = open_database(app);
  if (!db) fatal_stop("sqlite init: " + db.error());
  // 5. DbState, then the empty session gate.
  app.states.manage(std::move(*db));
  app.states.manage(std::make_shared<SessionGate>());
  // 6. Start-up maintenance; its failure is dropped.
  (void)encrypt_tokens_at_rest(app);
  // 7. The active Spotify profile.
  restore_active_spotify_profile_id(app);
  // 8. Its artist dictionary.
  load_active_knowledge(app);
  return {};
}

}  // namespace tg
