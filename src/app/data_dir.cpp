#include "app/data_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/app.hpp"
#include "app/identity.hpp"
#include "core/text.hpp"

namespace tg {

namespace fs = std::filesystem;

namespace {

/// The way out the person has when the folder cannot serve.
constexpr std::string_view elsewhere = "ou choisissez un autre emplacement avec XDG_DATA_HOME";

/// Why the data folder `dir` cannot serve, in words the person can act on; the system's own
/// text ends the sentence so that nothing of the cause is lost.
std::string data_folder_problem(const fs::path& dir, int error) {
  const std::string folder = "« " + to_valid_utf8(dir.native()) + " »";
  const std::string cause = std::string(" (") + std::strerror(error) + ").";
  switch (error) {
    case EROFS:
      return "Le dossier de données " + folder +
             " est sur un support en lecture seule : choisissez un emplacement où écrire avec XDG_DATA_HOME" + cause;
    case EACCES:
      return "Le dossier de données " + folder + " ne peut pas être créé ou écrit faute de droits : vérifiez les droits "
             "de son dossier parent " + std::string(elsewhere) + cause;
    case ENOTDIR:
    case EEXIST:
      return "Le dossier de données " + folder + " n’est pas un dossier : déplacez ce qui porte ce nom " +
             std::string(elsewhere) + cause;
    case ENAMETOOLONG:
      return "Le chemin du dossier de données " + folder +
             " est trop long : choisissez un emplacement plus court avec XDG_DATA_HOME" + cause;
    case ENOSPC:
    case EDQUOT:
      return "Le support du dossier de données " + folder + " est plein : libérez de la place puis relancez Tunegrove" +
             cause;
    default:
      return "Le dossier de données " + folder + " ne peut pas être préparé : vérifiez cet emplacement " +
             std::string(elsewhere) + cause;
  }
}

}  // namespace

Result<fs::path> resolve_app_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
    return fs::path(xdg) / app_identifier;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/')
    return fail("app data: aucun dossier personnel n’est connu (HOME n’est pas défini) : donnez un chemin absolu à "
                "HOME ou à XDG_DATA_HOME.");
  return fs::path(home) / ".local" / "share" / app_identifier;
}

Result<fs::path> app_data_folder(const App& app) {
  if (!app.data_dir.empty()) return app.data_dir;
  return resolve_app_data_dir();
}

Result<void> create_app_data_dir(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(data_folder_problem(dir, ec.value()));
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return fail(data_folder_problem(dir, errno));
  if (!S_ISDIR(info.st_mode)) return fail(data_folder_problem(dir, ENOTDIR));
  if (::chmod(dir.c_str(), 0700) != 0) {
    const int error = errno;
    // The tokens' key and the database would be readable by the folder's owner.
    if (error == EPERM && info.st_uid != ::geteuid())
      return fail("Le dossier de données « " + to_valid_utf8(dir.native()) +
                  " » appartient à un autre utilisateur : reprenez-en la propriété " + std::string(elsewhere) + " (" +
                  std::strerror(error) + ").");
    return fail(data_folder_problem(dir, error));
  }
  // A folder whose mode allows writing may still refuse it (a read-only mount).
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return fail(data_folder_problem(dir, errno));
  return {};
}

}  // namespace tg
