/*
 * Builds the names under which organised files land, working on text alone, with no state and no
 * look at the disk. A genre label is split into levels, and a track's title and artist are joined
 * into a base; unless the mode keeps the source name, both go through sanitize_folder_name, which
 * decides what a name may contain. numbered_name works later on a finished file name, and
 * new_file_name leaves room for it in the names it builds, so a number can be added without
 * shortening them.
 */
#include "local/target_names.hpp"

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "genre/genre_tree.hpp"
#include "local/file_names.hpp"

namespace tg {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view forbidden_name_chars = "\"*/:<>?\\|";

constexpr std::string_view reserved_device_names[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
};

/// Room kept in every new name for the largest number a taken name may get.
constexpr std::size_t number_room = std::string_view(" (9999)").size();

bool is_forbidden_name_char(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  // The range test comes first because the cast keeps a single byte: U+012A would become 0x2A,
  // which is "*", and be refused.
  return c < 0x80 && forbidden_name_chars.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string_view trim_dots(std::string_view text) {
  const auto first = text.find_first_not_of('.');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of('.') - first + 1);
}

}  // namespace

// Windows drops trailing dots and spaces silently, so a name ending so would not be the name written.
std::string_view trim_dots_and_white_space(std::string_view text) {
  // One pass isn't enough when dots and spaces alternate: "a. ." becomes "a." after the first, "a"
  // after the second, and the third changes nothing and ends the loop.
  for (;;) {
    const std::string_view trimmed = trim_white_space(trim_dots(text));
    if (trimmed.size() == text.size()) return trimmed;
    text = trimmed;
  }
}

namespace {

/// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view cut_at_bytes(std::string_view text, std::size_t max_bytes) {
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    // `end` stays one character behind `pos`, so a character crossing the limit is left out whole:
    // "aé" is three bytes, and a limit of 2 returns "a".
    next_scalar(text, pos);
    if (pos > max_bytes) break;
    end = pos;
  }
  return text.substr(0, end);
}

/// The first `count` characters.
std::string_view cut_at_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t seen = 0; seen < count && pos < text.size(); ++seen) next_scalar(text, pos);
  return text.substr(0, pos);
}

bool is_reserved_device_name(std::string_view name) {
  for (std::string_view reserved : reserved_device_names)
    if (ascii_iequals(name, reserved)) return true;
  return false;
}

/// `text` with each character forbidden in a Windows file name (`"*/:<>?\|`, controls below
/// U+0020, U+007F to U+009F) turned into a space.
std::string replace_forbidden_name_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = next_scalar(text, pos);
    if (is_forbidden_name_char(c)) out.push_back(' ');
    else out.append(text.substr(start, pos - start));
  }
  return out;
}

}  // namespace

std::string sanitize_folder_name(std::string_view text, std::size_t max_bytes) {
  // Replacing comes before collapsing so that the new spaces merge with their neighbours: "a: b"
  // ends as "a b".
  const std::string collapsed = collapse_white_space(replace_forbidden_name_chars(text));
  std::string_view name = trim_dots_and_white_space(collapsed);
  // A cut may expose a dot or space at the new end, hence the second trim. Bytes need a test of
  // their own, as 80 characters can take 320 bytes in UTF-8.
  if (scalar_count(name) > max_name_chars) name = trim_dots_and_white_space(cut_at_chars(name, max_name_chars));
  if (name.size() > max_bytes) name = trim_dots_and_white_space(cut_at_bytes(name, max_bytes));
  if (name.empty()) return {};
  if (is_reserved_device_name(name)) return std::string("_").append(name);
  return std::string(name);
}

fs::path relative_genre_folder(std::string_view folder) {
  fs::path relative;
  std::size_t start = 0;
  // The bound includes folder.size(), so an empty label or a closing separator yields a last empty
  // level, which is dropped below.
  while (start <= folder.size()) {
    std::size_t end = folder.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = folder.size();
    const std::string name = sanitize_folder_name(folder.substr(start, end - start));
    // The cleaning turned any "/" into a space, so appending can't replace the path with an
    // absolute one.
    if (!name.empty() && name != "." && name != "..") relative /= name;
    start = end + 1;
  }
  if (relative.empty()) relative = std::string(sans_genre_label);
  return relative;
}

std::string genre_folder_text(const fs::path& relative) {
  std::string text;
  for (const auto& part : relative) {
    if (!text.empty()) text.push_back('\\');
    text += to_valid_utf8(part.native());
  }
  return text;
}

NameParts split_file_name(std::string_view name) {
  const auto dot = name.rfind('.');
  // "a." gets an extension that is present but empty, unlike "a"; numbered_name needs the
  // difference to put the final dot back.
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), std::nullopt};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::string numbered_name(std::string_view name, int n) {
  const NameParts parts = split_file_name(name);
  const std::string suffix = " (" + std::to_string(n) + ")";
  const std::string tail = parts.extension ? "." + *parts.extension : std::string();
  const std::size_t fixed = suffix.size() + tail.size();
  // Sizes are unsigned, so an overlong extension must give 0 here rather than wrap round. For
  // "x.mp3" and 2, `fixed` is 4 + 4 and the stem may take 247 bytes.
  const std::size_t room = fixed < max_name_bytes ? max_name_bytes - fixed : 0;
  return std::string(cut_at_bytes(parts.stem, room)) + suffix + tail;
}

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
  // With "mp3", `fixed` is 7 + 1 + 3, which leaves 244 bytes. The extension joins after the
  // cleaning, so the title "aux" is still seen as a device name and gives "_aux.mp3".
  const std::string cleaned = sanitize_folder_name(name, fixed < max_name_bytes ? max_name_bytes - fixed : 0);
  if (cleaned.empty()) return source_name;
  return cleaned + "." + ext;
}

}  // namespace tg
