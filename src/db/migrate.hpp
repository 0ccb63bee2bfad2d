#pragma once
// Start-up maintenance of the database.

#include "core/result.hpp"

namespace tg {

class App;

/// Setup step 6: imports legacy files once, seals tokens still in clear, heals Spotify profiles.
Result<void> encrypt_tokens_at_rest(App& app);

}  // namespace tg
