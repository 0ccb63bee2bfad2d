/*
 * Turns the organise and rename modes into their JSON texts and back, writes the outcome as a JSON
 * object, and decodes the call's three arguments. One table per enum serves both directions:
 * writing looks a row up by value, reading looks it up by text, so the two cannot drift apart. The
 * decoders name the argument and the command, and leave the reading to `decode_arg`.
 */
#include "local/organize_records.hpp"

#include "core/command_args.hpp"

namespace tg {

namespace {

template <class E>
struct EnumText {
  E value;
  std::string_view text;
};

// A new enumerator needs a row here: without one it is written as an empty text and its name is
// refused on reading.
constexpr EnumText<OrganizeMode> organize_mode_texts[] = {
    {OrganizeMode::copy, "copy"},
    {OrganizeMode::move, "move"},
};

constexpr EnumText<RenameMode> rename_mode_texts[] = {
    {RenameMode::keep, "keep"},
    {RenameMode::title, "title"},
    {RenameMode::artist_title, "artistTitle"},
};

template <class E, std::size_t N>
std::string_view text_of(const EnumText<E> (&table)[N], E value) {
  for (const auto& row : table)
    if (row.value == value) return row.text;
  // Reached only by a value that has no row; the caller gets an empty text, not an error.
  return {};
}

/// "`a` or `b`" for two variants, "one of `a`, `b`, `c`" for more, as the page's other
/// argument errors word it.
template <class E, std::size_t N>
std::string expected_variants(const EnumText<E> (&table)[N]) {
  // The table's size picks the wording: the two modes give "`copy` or `move`", the three rename
  // modes "one of `keep`, `title`, `artistTitle`".
  std::string out = N == 2 ? "" : "one of ";
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) out += N == 2 ? " or " : ", ";
    // Appended piece by piece: g++ 12 warns (wrongly) about `"`" + std::string(...)` in optimised builds.
    out += '`';
    out += table[i].text;
    out += '`';
  }
  return out;
}

/// The variant whose text matches exactly, case included.
template <class E, std::size_t N>
Result<E> read_variant(const EnumText<E> (&table)[N], const Json& v) {
  // The type is checked first because the next line takes the value as a string; null and numbers
  // end here.
  if (!v.is_string()) return fail(invalid_type(v, "a string"));
  const auto& text = v.get_ref<const std::string&>();
  for (const auto& row : table)
    if (row.text == text) return row.value;
  return fail("unknown variant `" + text + "`, expected " + expected_variants(table));
}

}  // namespace

std::string_view organize_mode_text(OrganizeMode mode) { return text_of(organize_mode_texts, mode); }
std::string_view rename_mode_text(RenameMode mode) { return text_of(rename_mode_texts, mode); }

void write_json(JsonWriter& w, OrganizeMode mode) { w.value(organize_mode_text(mode)); }
void write_json(JsonWriter& w, RenameMode mode) { w.value(rename_mode_text(mode)); }

void write_json(JsonWriter& w, const OrganizeOutcome& outcome) {
  w.begin_object();
  w.key("copied").value(static_cast<std::int64_t>(outcome.copied));
  w.key("moved").value(static_cast<std::int64_t>(outcome.moved));
  w.key("skipped").value(static_cast<std::int64_t>(outcome.skipped));
  // The key goes out first, then the overload for the list writes its value.
  w.key("errors");
  write_json(w, outcome.errors);
  w.key("destination").value(std::string_view(outcome.destination));
  w.end_object();
}

Result<OrganizeMode> JsonRead<OrganizeMode>::read(const Json& v) { return read_variant(organize_mode_texts, v); }
Result<RenameMode> JsonRead<RenameMode>::read(const Json& v) { return read_variant(rename_mode_texts, v); }

Result<std::vector<OrganizeTrack>> decode_organize_tracks_arg(const Json& args) {
  return decode_arg<std::vector<OrganizeTrack>>(args, "tracks", organize_command_name);
}

Result<OrganizeMode> decode_organize_mode_arg(const Json& args) {
  return decode_arg<OrganizeMode>(args, "mode", organize_command_name);
}

Result<std::optional<RenameMode>> decode_rename_mode_arg(const Json& args) {
  return decode_arg<std::optional<RenameMode>>(args, "renameMode", organize_command_name);
}

}  // namespace tg
