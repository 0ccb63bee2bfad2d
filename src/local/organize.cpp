#include "local/organize.hpp"

#include <sys/stat.h>

#include <functional>
#include <map>
#include <system_error>

#include "accounts/session_gate.hpp"
#include "app/app.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "db/connection.hpp"
#include "local/file_names.hpp"
#include "local/organize_files.hpp"
#include "security/path_guard.hpp"

namespace tg {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view no_session_text = "Aucune session active.";

/// Room kept in every new name for the largest number a taken name may get.
constexpr std::size_t number_room = std::string_view(" (9999)").size();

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

/// The taken target resolves to the source's own canonical file.
bool resolves_to_source(const GuardedFile& source, const fs::path& target) {
  auto resolved = canonical_path(target);
  return source.canonical() && resolved && *source.canonical() == *resolved;
}

std::string system_error_text(const std::error_code& ec) { return ec.message(); }

/// A missing destination path without its trailing separators ("/music/new/" names "/music/new").
fs::path without_trailing_separators(std::string_view destination) {
  std::string text(destination);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

/// One track: its problem line, or none when it was placed or skipped.
struct TrackRun {
  const GuardedRoot& root;
  const fs::path& destination;
  OrganizeMode mode;
  RenameMode rename_mode;
  OrganizeOutcome& outcome;
  /// Genre folders made (or found) earlier in this run, by `folder` label: most tracks share a few.
  std::map<std::string, fs::path, std::less<>> made_folders;

  std::optional<std::string> place(const OrganizeTrack& track) {
    const fs::path source(track.path);
    const std::optional<std::string> source_name = file_name_of(source);
    const std::string name = source_name ? to_valid_utf8(*source_name) : track.path;

    // One lookup serves every check below and the copy; the root was resolved once for the run.
    const GuardedFile file(source, root);
    if (!path_is_within(root.path(), file)) {
      if (is_existing_file(file)) return "Fichier hors dossier source : " + name;
      return "Fichier introuvable (déjà déplacé ?) : " + name;
    }
    if (const auto refused = classify_file_safety(file))
      return name + " : refusé (" + std::string(file_rejection_label(*refused)) + ")";
    if (!is_existing_file(file)) return "Fichier introuvable : " + name;

    auto made = made_folders.find(track.folder);
    if (made == made_folders.end()) {
      const fs::path relative = relative_genre_folder(track.folder);
      if (!has_only_plain_names(relative)) return "Chemin dossier invalide : " + track.folder;
      fs::path folder = destination / relative;
      if (is_sensitive_path(folder)) return "Destination sensible refusée : " + track.folder;
      std::error_code ec;
      fs::create_directories(folder, ec);
      if (ec) return "Impossible de créer « " + genre_folder_text(relative) + " » : " + system_error_text(ec);
      // What a run killed midway left in the folder goes before this run writes there.
      remove_partial_copies(folder);
      made = made_folders.emplace(track.folder, std::move(folder)).first;
    }
    const fs::path& folder = made->second;
    if (!source_name) return "Nom de fichier invalide : " + track.path;

    const std::string new_name = new_file_name(source, track, rename_mode);
    if (source == folder / new_name) {
      ++outcome.skipped;
      return std::nullopt;
    }
    // The accepted file is open already (its first bytes were read): the copy reads that very file.
    const int descriptor = file.read_descriptor();
    if (descriptor < 0) return "Fichier introuvable : " + name;
    auto placed = place_file(OpenSource{source, descriptor, *file.metadata()}, folder, new_name,
                             mode == OrganizeMode::move ? PlaceMode::move : PlaceMode::copy,
                             [&](const fs::path& taken) { return resolves_to_source(file, taken); });
    if (!placed) return name + " : " + placed.error();
    ++(placed->already_there ? outcome.skipped : mode == OrganizeMode::move ? outcome.moved : outcome.copied);
    return std::nullopt;
  }
};

}  // namespace

std::string new_file_name(const fs::path& source, const OrganizeTrack& track, RenameMode mode) {
  const std::string source_name = source.filename().native();
  if (mode == RenameMode::keep) return source_name;

  const NameParts parts = split_file_name(source_name);
  const std::string ext = parts.extension && !parts.extension->empty() ? *parts.extension : "mp3";

  const std::string_view title = track.title ? trim_white_space(*track.title) : std::string_view();
  std::string base(title.empty() ? std::string_view(parts.stem) : title);
  base = trim_dots_and_white_space(strip_track_number(strip_title_markers(strip_leading_junk(base))));
  // A title made only of markers or a track number: the file's own name, markers kept.
  if (base.empty()) base = trim_dots_and_white_space(strip_track_number(strip_leading_junk(parts.stem)));

  std::string name = base;
  if (mode == RenameMode::artist_title && track.artist) {
    const std::string artist = collapse_white_space(*track.artist);
    if (!artist.empty()) name = artist + " - " + base;
  }

  // The cleaned name, its extension and any later " (n)" together stay within one name's bytes.
  const std::size_t fixed = number_room + 1 + ext.size();
  const std::string cleaned = sanitize_folder_name(name, fixed < max_name_bytes ? max_name_bytes - fixed : 0);
  if (cleaned.empty()) return source_name;
  return cleaned + "." + ext;
}

namespace {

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
  TrackRun run{guarded_root, *canonical_destination, mode, rename_mode, outcome, {}};
  for (const auto& track : tracks) {
    if (outcome.errors.size() >= organize_error_limit) {
      outcome.errors.emplace_back(too_many_errors_text);
      break;
    }
    if (auto problem = run.place(track)) outcome.errors.push_back(std::move(*problem));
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
