#include "startup/setup.hpp"

#include "accounts/session_gate.hpp"
#include "app/app.hpp"
#include "app/data_dir.hpp"
#include "core/diag.hpp"
#include "db/connection.hpp"
#include "genre/knowledge.hpp"
#include "security/secret_box.hpp"
#include "spotify_profiles/active_profile.hpp"
#include "startup/legacy_files.hpp"

namespace tg {

Result<void> setup_app(App& app) {
  // 1. Resolve the application data folder.
  auto dir = resolve_app_data_dir();
  if (!dir) return fail(dir.error());
  // 2. Create it with its parents.
  if (auto created = create_app_data_dir(*dir); !created) return created;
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
  best_effort(encrypt_tokens_at_rest(app), "start-up: sealing stored tokens");
  // 7. The active Spotify profile.
  restore_active_spotify_profile_id(app);
  // 8. Its artist dictionary.
  load_active_knowledge(app);
  return {};
}

}  // namespace tg
