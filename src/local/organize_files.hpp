#pragma once
// Placing audio files into genre folders: names made safe for every file system the user may
// copy to (Windows' forbidden characters and device names, 80 characters, 255 bytes), and a
// copy or move that never replaces a file already there.

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace tg {

/// The longest name, in bytes, that Linux file systems accept for one path component.
inline constexpr std::size_t max_name_bytes = 255;

/// Names at most this many characters long, so that a tree stays readable and short enough
/// for Windows paths.
inline constexpr std::size_t max_name_chars = 80;

/// The highest number tried for a taken name: "{stem} (2).{ext}" … "{stem} (9999).{ext}".
inline constexpr int highest_name_number = 9999;

/// `text` without dots and white space at either end ("a. ." gives "a").
std::string_view trim_dots_and_white_space(std::string_view text);

/// One name of a path, safe everywhere: forbidden characters as spaces, white space collapsed,
/// dots and white space trimmed, at most 80 characters and `max_bytes` bytes (cut at a character
/// boundary), a reserved device name ("aux") prefixed with "_". Possibly empty.
std::string sanitize_folder_name(std::string_view text, std::size_t max_bytes = max_name_bytes);

/// The relative genre folder of a `folder` label ("Rock\Hard rock" or "Rock/Hard rock"): each
/// level cleaned, empty, "." and ".." levels dropped, "Sans genre" when none is left.
std::filesystem::path relative_genre_folder(std::string_view folder);

/// The relative folder as the user reads it: its names joined with "\".
std::string genre_folder_text(const std::filesystem::path& relative);

/// A file name split at its last "."; a name whose only "." leads it has no extension.
struct NameParts {
  std::string stem;
  std::optional<std::string> extension;
};
NameParts split_file_name(std::string_view name);

/// "{stem} ({n}).{ext}" (or "{stem} ({n})"), the stem cut at a character boundary so that the
/// whole name stays within 255 bytes.
std::string numbered_name(std::string_view name, int n);

enum class PlaceMode { copy, move };

/// A copy is written as ".tunegrove-{pid}-{n}.part" in its target folder and put at its real name
/// only once complete, so that a crash never leaves half a track under a real name. The name is
/// hidden and has no audio extension: no scan lists such a file as a track.
inline constexpr std::string_view partial_copy_prefix = ".tunegrove-";
inline constexpr std::string_view partial_copy_suffix = ".part";

/// The name is one of a partial copy.
bool is_partial_copy_name(std::string_view name);

/// Removes from `folder` the partial copies whose writer is gone (a run killed midway); one that
/// a live run is writing is locked and stays. Called before a run writes into a folder.
void remove_partial_copies(const std::filesystem::path& folder);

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

/// Where `place_file` put an open source; `already_there` when a name was taken by the source
/// itself or by a file of the same bytes, and nothing was written.
struct Placement {
  std::filesystem::path target;
  bool already_there = false;
};

/// `place_file` from an open source; when a name is taken, `is_source` decides whether the file
/// there is the source itself before its bytes are compared.
Result<Placement> place_file(const OpenSource& source, const std::filesystem::path& folder, std::string_view name,
                             PlaceMode mode, const std::function<bool(const std::filesystem::path&)>& is_source);

}  // namespace tg
