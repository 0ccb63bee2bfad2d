#pragma once
// What the page sends to organise files and what it gets back, with their JSON forms and the
// argument decoders of `organize_local_library`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace tg {

/// One file to place: its full path, the genre folder label ("Rock\Hard rock"), and the title
/// and artist its new name is made of.
struct OrganizeTrack {
  std::string path;
  std::string folder;
  std::optional<std::string> title;
  std::optional<std::string> artist;

  bool operator==(const OrganizeTrack&) const = default;
};

// Read from an object (exact keys, others ignored) or from an array of two to four values.
template <>
struct RecordFields<OrganizeTrack> {
  static constexpr std::string_view name = "OrganizeTrack";
  static constexpr std::tuple fields{
      field("path", &OrganizeTrack::path),
      field("folder", &OrganizeTrack::folder),
      defaulted_field("title", &OrganizeTrack::title),
      defaulted_field("artist", &OrganizeTrack::artist),
  };
};

/// "copy" or "move".
enum class OrganizeMode { copy, move };

/// "keep" (the file name as it is), "title", "artistTitle" ("{artist} - {title}").
enum class RenameMode { keep, title, artist_title };

/// The answer of `organize_local_library`.
struct OrganizeOutcome {
  std::uint64_t copied = 0;
  std::uint64_t moved = 0;
  std::uint64_t skipped = 0;
  /// One line per problem, in the order met.
  std::vector<std::string> errors;
  /// The destination folder in canonical form.
  std::string destination;

  bool operator==(const OrganizeOutcome&) const = default;
};

std::string_view organize_mode_text(OrganizeMode mode);
std::string_view rename_mode_text(RenameMode mode);

void write_json(JsonWriter& w, OrganizeMode mode);
void write_json(JsonWriter& w, RenameMode mode);
void write_json(JsonWriter& w, const OrganizeOutcome& outcome);

template <>
struct JsonRead<OrganizeMode> {
  static Result<OrganizeMode> read(const Json& v);
};
template <>
struct JsonRead<RenameMode> {
  static Result<RenameMode> read(const Json& v);
};

inline constexpr std::string_view organize_command_name = "organize_local_library";

/// `tracks` of the call's arguments, or the invalid-arguments text.
Result<std::vector<OrganizeTrack>> decode_organize_tracks_arg(const Json& args);
/// `mode` of the call's arguments (required), or the invalid-arguments text.
Result<OrganizeMode> decode_organize_mode_arg(const Json& args);
/// `renameMode` of the call's arguments: none when missing or null, or the invalid-arguments text.
Result<std::optional<RenameMode>> decode_rename_mode_arg(const Json& args);

}  // namespace tg
