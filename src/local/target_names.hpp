#pragma once
// Where an organised file lands, as names: the genre folder of a `folder` label, the new file
// name of a track, and the numbered name when that one is taken. Names are made safe for every
// file system the user may copy to (Windows' forbidden characters and device names, 80
// characters, 255 bytes). Pure text rules; `organize_files.hpp` places the bytes.
//
// The page previews the new file name with the same rule (`newFileName` in
// ui/src/lib/targetNames.ts, shown by `renamePreview`): the two must match, and
// tests/data/rename_cases.json holds the cases both sides run.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "local/organize_records.hpp"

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

/// The file name a track gets under its genre folder, before any numbering; room is kept in it
/// for the largest number a taken name may get.
std::string new_file_name(const std::filesystem::path& source, const OrganizeTrack& track, RenameMode mode);

}  // namespace tg
