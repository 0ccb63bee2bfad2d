/*
 * Fills the context from the compile-time name, version and identifier.
 */
#include "lib/app_context.hpp"

namespace tg {

AppContext build_app_context() {
  return AppContext{product_name, TUNEGROVE_VERSION, app_identifier};
}

}  // namespace tg
