/*
 * Turns the path guard's answer into plain success or its error.
 */
#include "local/library_access.hpp"

#include "security/path_guard.hpp"

namespace tg {

Result<void> ensure_library_access(App& app, const std::string& root) {
  auto granted = authorize_folder_access(app, root);
  if (!granted) return fail(std::move(granted.error()));
  // The path held in `granted` is dropped here.
  return {};
}

}  // namespace tg
