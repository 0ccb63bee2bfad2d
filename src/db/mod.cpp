#include "db/mod.hpp"

namespace tg {

Result<void> open_database(App&) {
  // The connection arrives with the database core.
  return {};
}

}  // namespace tg
