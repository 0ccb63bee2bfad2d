#pragma once
// Placing audio files into genre folders: a copy or move that never replaces a file already
// there. The names come from `target_names.hpp`.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tg {

enum class PlaceMode { copy, move };

/// A copy is written as ".tunegrove-{pid}-{n}.part" in its target folder and put at its real name
/// only once complete, so that a crash never leaves half a track under a real name. The name is
/// hidden and has no audio extension: no scan lists such a file as a track.
inline constexpr std::string_view partial_copy_prefix = ".tunegrove-";
inline constexpr std::string_view partial_copy_suffix = ".part";

/// The name is one of a partial copy.
bool is_partial_copy_name(std::string_view name);

/// Removes from the folder open as `folder` the partial copies whose writer is gone (a run killed
/// midway); one that a live run is writing is locked and stays. Called before a run writes into a
/// folder.
void remove_partial_copies(int folder);
/// The same for a folder known by its path.
void remove_partial_copies(const std::filesystem::path& folder);

/// The system's text for `error` (an errno) in an organise line; where the person can act on it (a
/// full disk) a French sentence comes first, the system's text after it in brackets.
std::string placement_error_text(int error);

/// Writes `source` into `folder` as `name` or, when that name is taken, as the first free
/// numbered name; a taken name that already holds the very same bytes counts as the file being
/// there (nothing is written). Nothing that exists is ever replaced: the copy is written under a
/// partial name and put at its name without replacing, the move renames without replacing (or,
/// when the file system refuses that or the folder lies on another device, copies as above,
/// flushed, and deletes the source once the copy is at its name), and a target that appears
/// meanwhile makes it take the next number. A copy that fails midway removes what it wrote.
/// `before_write` (tests use it to enter the race window) sees each chosen name just before the
/// write. Gives the target, or the system's error text; after a move whose source could not be
/// deleted the copy stays at the target.
Result<std::filesystem::path> place_file(const std::filesystem::path& source, const std::filesystem::path& folder,
                                         std::string_view name, PlaceMode mode,
                                         const std::function<void(const std::filesystem::path&)>& before_write = {});

/// A source already open for reading (by the path guard, which checked it): every copy attempt
/// reads this descriptor from its start, so the file written is the file that was checked.
struct OpenSource {
  /// Renamed, or deleted after the copy, by a move.
  const std::filesystem::path& path;
  int descriptor;
  const struct stat& metadata;
};

/// The folder a file is written into: every name is made, looked up and replaced relative to its
/// descriptor, so a link put at the folder's path meanwhile leads nowhere; `path` only names it.
struct TargetFolder {
  const std::filesystem::path& path;
  int descriptor;
};

/// Where `place_file` put an open source; `already_there` when a name was taken by the source
/// itself (the same file, never a link to it) or by a file of the same bytes, and nothing was
/// written.
struct Placement {
  std::filesystem::path target;
  bool already_there = false;
};

/// `place_file` from an open source into a folder already open (a name that is a link is taken,
/// never followed).
Result<Placement> place_file(const OpenSource& source, const TargetFolder& folder, std::string_view name,
                             PlaceMode mode);

}  // namespace tg
