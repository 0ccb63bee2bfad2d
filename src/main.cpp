// The process entry. The window form lives in a module of its own (shell/window_entry.hpp), loaded
// here only when the window opens: --stdio, --serve and the others start without its toolkit.

#include <dlfcn.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/diag.hpp"
#include "host/run.hpp"
#include "shell/window_entry.hpp"

namespace tg {

namespace {

namespace fs = std::filesystem;

/// The window's module: beside the executable in the build tree, else where the install puts it,
/// found from the executable's own folder so that the install may go anywhere. None when neither
/// is there; `looked_at` names the places tried.
std::optional<fs::path> find_window_module(std::string& looked_at) {
  std::error_code error;
  const fs::path folder = fs::read_symlink("/proc/self/exe", error).parent_path();
  for (const fs::path& place : {folder / window_module_file, folder / TUNEGROVE_MODULE_FROM_BIN / window_module_file}) {
    const fs::path module = place.lexically_normal();
    if (fs::is_regular_file(module, error)) return module;
    looked_at += (looked_at.empty() ? "" : " ni ") + module.string();
  }
  return std::nullopt;
}

}  // namespace

int run_window(const AppContext& context) {
  std::string looked_at;
  const auto module = find_window_module(looked_at);
  if (!module) {
    diag("la fenêtre ne peut pas s’ouvrir : son module est introuvable (ni " + looked_at +
         ") ; --serve ou --stdio marchent sans lui");
    return 1;
  }
  // Loaded as the executable's own libraries were: bound as called, its symbols seen by all.
  void* handle = dlopen(module->c_str(), RTLD_LAZY | RTLD_GLOBAL);
  auto entry = handle ? reinterpret_cast<WindowEntry>(dlsym(handle, window_entry_name)) : nullptr;
  if (entry == nullptr) {
    const char* why = dlerror();
    diag("la fenêtre ne peut pas s’ouvrir : le module " + module->string() + " ne se charge pas (" +
         (why ? why : "entrée absente") + ")");
    return 1;
  }
  return entry(&context);
}

}  // namespace tg

int main(int argc, char** argv) { return tg::run(argc, argv); }
