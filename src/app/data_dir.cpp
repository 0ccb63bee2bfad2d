#include "app/data_dir.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/app.hpp"
#include "app/identity.hpp"

namespace tg {

namespace fs = std::filesystem;

Result<fs::path> resolve_app_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
    return fs::path(xdg) / app_identifier;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return fail("app data: unknown path: HOME is not set");
  return fs::path(home) / ".local" / "share" / app_identifier;
}

Result<fs::path> app_data_folder(const App& app) {
  if (!app.data_dir.empty()) return app.data_dir;
  return resolve_app_data_dir();
}

Result<void> create_app_data_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  if (!fs::is_directory(dir, ec)) return fail(std::strerror(ENOTDIR));
  if (::chmod(dir.c_str(), 0700) != 0) return fail(std::strerror(errno));
  return {};
}

}  // namespace tg
