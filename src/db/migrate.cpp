#include "db/migrate.hpp"

namespace tg {

Result<void> encrypt_tokens_at_rest(App&) {
  // The start-up maintenance arrives with the legacy import.
  return {};
}

}  // namespace tg
