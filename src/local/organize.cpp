#include "local/organize.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <system_error>

#include "accounts/session_gate.hpp"
#include "app/app.hpp"
#include "core/diag.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "db/connection.hpp"
#include "local/organize_files.hpp"
#include "local/target_names.hpp"
#include "security/path_guard.hpp"

namespace tg {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view no_session_text = "Aucune session active.";

/// The last name of the path (trailing separators ignored); none for a root or a "..".
std::optional<std::string> file_name_of(const fs::path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const fs::path name = fs::path(text).filename();
  if (name.empty() || name == "." || name == ".." || name == "/") return std::nullopt;
  return name.native();
}

/// The file exists and is a regular file (its metadata read following links).
bool is_existing_file(const GuardedFile& file) {
  const struct stat* info = file.metadata();
  return info != nullptr && S_ISREG(info->st_mode);
}

bool has_only_plain_names(const fs::path& relative) {
  if (relative.empty() || relative.has_root_path()) return false;
  for (const auto& part : relative)
    if (part.empty() || part == "." || part == "..") return false;
  return true;
}

/// Nothing at all bears the path, not even a link: the file is gone (a run killed midway moved it).
bool is_gone(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

std::string system_error_text(const std::error_code& ec) { return placement_error_text(ec.value()); }

/// A missing destination path without its trailing separators ("/music/new/" names "/music/new").
fs::path without_trailing_separators(std::string_view destination) {
  std::string text(destination);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

/// One track: its problem line, or none when it was placed or skipped.
struct TrackRun {
  const GuardedRoot& root;
  /// The destination, open: every genre folder is reached from it, no link followed on the way.
  const TargetFolder& destination;
  OrganizeMode mode;
  RenameMode rename_mode;
  OrganizeOutcome& outcome;
  /// Genre folders whose leftovers of a killed run were already removed in this run.
  std::set<fs::path> cleaned_folders;

  std::optional<std::string> place(const OrganizeTrack& track) {
    const fs::path source(track.path);
    const std::optional<std::string> source_name = file_name_of(source);
    const std::string name = source_name ? to_valid_utf8(*source_name) : track.path;

    // One lookup serves every check below and the copy; the root was resolved once for the run.
    const GuardedFile file(source, root);
    if (!path_is_within(root.path(), file)) {
      if (is_existing_file(file)) return "Fichier hors dossier source : " + name;
      // Run again after a move was killed midway: a file already at its planned name was moved.
      if (source_name && is_gone(source) && was_in_root(source) && is_at_planned_target(source, track)) {
        ++outcome.skipped;
        return std::nullopt;
      }
      return "Fichier introuvable (déjà déplacé ?) : " + name;
    }
    if (const auto refused = classify_file_safety(file))
      return name + " : refusé (" + std::string(file_rejection_label(*refused)) + ")";
    if (!is_existing_file(file)) return "Fichier introuvable : " + name;

    const fs::path relative = relative_genre_folder(track.folder);
    if (!has_only_plain_names(relative)) return "Chemin dossier invalide : " + track.folder;
    const fs::path folder_path = destination.path / relative;
    if (is_sensitive_path(folder_path)) return "Destination sensible refusée : " + track.folder;
    BeneathFolder folder = open_folder_beneath(destination.descriptor, relative, true);
    // A genre folder that is a link would lead the files anywhere (another folder, a key folder,
    // the program's own data): refused as a sensitive place, whatever it points at.
    if (folder.link_on_the_way) return "Destination sensible refusée : " + track.folder;
    if (!folder.folder.is_open())
      return "Impossible de créer « " + genre_folder_text(relative) + " » : " + placement_error_text(folder.error);
    // What a run killed midway left in the folder goes before this run writes there.
    if (cleaned_folders.insert(relative).second) remove_partial_copies(folder.folder.get());
    if (!source_name) return "Nom de fichier invalide : " + track.path;

    const std::string new_name = new_file_name(source, track, rename_mode);
    if (source == folder_path / new_name) {
      ++outcome.skipped;
      return std::nullopt;
    }
    // The accepted file is open already (its first bytes were read): the copy reads that very file.
    const int descriptor = file.read_descriptor();
    if (descriptor < 0) return "Fichier introuvable : " + name;
    auto placed = place_file(OpenSource{source, descriptor, *file.metadata()},
                             TargetFolder{folder_path, folder.folder.get()}, new_name,
                             mode == OrganizeMode::move ? PlaceMode::move : PlaceMode::copy);
    if (!placed) return name + " : " + placed.error();
    ++(placed->already_there ? outcome.skipped : mode == OrganizeMode::move ? outcome.moved : outcome.copied);
    return std::nullopt;
  }

  /// The gone file was one of the root's: its folder lies in the root, or, when that folder is
  /// gone too, its path as written does.
  bool was_in_root(const fs::path& source) const {
    if (path_is_within(root.path(), source.parent_path())) return true;
    const fs::path relative = source.lexically_normal().lexically_relative(root.path());
    return !relative.empty() && *relative.begin() != "..";
  }

  /// The track's planned target (its genre folder and new name, before any numbering) is a regular
  /// file, reached without following a link. The source being gone, its bytes cannot be compared:
  /// that name was given to it by the run that moved it.
  bool is_at_planned_target(const fs::path& source, const OrganizeTrack& track) const {
    const fs::path relative = relative_genre_folder(track.folder);
    if (!has_only_plain_names(relative)) return false;
    const BeneathFolder folder = open_folder_beneath(destination.descriptor, relative, false);
    if (!folder.folder.is_open()) return false;
    struct stat info {};
    const std::string planned = new_file_name(source, track, rename_mode);
    return ::fstatat(folder.folder.get(), planned.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
  }
};

#ifdef TUNEGROVE_DEBUG_BUILD
/// Test builds only: TUNEGROVE_TEST_ORGANIZE_PAUSE_AFTER=N stops a run once N files are copied or
/// moved, says so on standard error and waits there for good, so that a test can kill the process
/// between two files.
void pause_run_for_tests(const OrganizeOutcome& outcome) {
  const char* text = std::getenv("TUNEGROVE_TEST_ORGANIZE_PAUSE_AFTER");
  if (text == nullptr) return;
  const long long pause_after = std::atoll(text);
  if (pause_after <= 0 || outcome.copied + outcome.moved != static_cast<unsigned long long>(pause_after)) return;
  diag("test: organisation en pause");
  for (;;) ::pause();
}
#endif

/// The canonical destination, granted; a missing destination whose parent the guard accepts is
/// created first (the parent stays granted).
Result<fs::path> prepare_destination_folder(App& app, std::string_view destination) {
  if (is_sensitive_path(fs::path(destination))) return fail(std::string(sensitive_destination_text));
  std::error_code ec;
  const auto status = fs::status(fs::path(destination), ec);
  if (!ec && fs::exists(status)) return authorize_folder_access(app, destination);

  const fs::path target = without_trailing_separators(destination);
  const fs::path parent = target.parent_path();
  if (destination.empty() || parent.empty() || parent == target) return fail(std::string(invalid_destination_text));
  if (auto granted = authorize_folder_access(app, parent.native()); !granted) return granted;
  fs::create_directories(target, ec);
  if (ec) return fail("Impossible de créer le dossier : " + system_error_text(ec));
  return authorize_folder_access(app, destination);
}

}  // namespace

Result<OrganizeOutcome> organize_files(const std::string& root, const std::string& destination,
                                       const std::vector<OrganizeTrack>& tracks, OrganizeMode mode,
                                       RenameMode rename_mode) {
  // The folders may have changed since the command checked them.
  auto canonical_root = validate_import_folder(fs::path(root));
  if (!canonical_root) return fail(std::move(canonical_root.error()));
  auto canonical_destination = validate_import_folder(fs::path(destination));
  if (!canonical_destination) return fail(std::move(canonical_destination.error()));

  OrganizeOutcome outcome;
  outcome.destination = path_text(*canonical_destination);
  // Opened once: each source below it is found from it in a single resolution.
  const GuardedRoot guarded_root(*canonical_root);
  // Opened once, by the same walk that refuses links: the genre folders are found from it.
  const BeneathFolder destination_folder = open_canonical_folder(*canonical_destination);
  if (!destination_folder.folder.is_open()) return fail(std::string(not_a_folder_text));
  const TargetFolder target{*canonical_destination, destination_folder.folder.get()};
  TrackRun run{guarded_root, target, mode, rename_mode, outcome, {}};
  for (const auto& track : tracks) {
    if (outcome.errors.size() >= organize_error_limit) {
      outcome.errors.emplace_back(too_many_errors_text);
      break;
    }
    if (auto problem = run.place(track)) outcome.errors.push_back(std::move(*problem));
#ifdef TUNEGROVE_DEBUG_BUILD
    pause_run_for_tests(outcome);
#endif
  }
  return outcome;
}

Result<OrganizeOutcome> organize_local_library(App& app, const std::string& root, const std::string& destination,
                                               OrganizeMode mode, std::optional<RenameMode> rename_mode,
                                               const std::vector<OrganizeTrack>& tracks) {
  auto* db = app.state<DbState>();
  if (db == nullptr) return fail(std::string(no_session_text));
  auto user = current_session_user(*db);
  if (!user) return fail(std::move(user.error()));
  if (!*user) return fail(std::string(no_session_text));
  if (auto unlocked = require_unlocked_profile(app, **user); !unlocked) return fail(std::move(unlocked.error()));

  auto canonical_root = authorize_folder_access(app, root);
  if (!canonical_root) return fail(std::move(canonical_root.error()));
  auto canonical_destination = prepare_destination_folder(app, destination);
  if (!canonical_destination) return fail(std::move(canonical_destination.error()));

  const std::string root_text = path_text(*canonical_root);
  const std::string destination_text = path_text(*canonical_destination);
  const RenameMode renaming = rename_mode.value_or(RenameMode::artist_title);
  return app.runtime.block_on(
      [&] { return organize_files(root_text, destination_text, tracks, mode, renaming); });
}

}  // namespace tg
