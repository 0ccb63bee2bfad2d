/*
 * Reads a title, an artist and a tempo out of file names and loose text. parse_track_file_name
 * drops the extension, then leading junk, then a track number, then outer dots and spaces, and
 * splits what is left at a dash or, failing that, at a connecting word. The order matters, since a
 * track number is recognised only at the start. Dashes and spaces may take several bytes in UTF-8,
 * so trimming steps by whole scalars.
 */
#include "local/file_names.hpp"

#include <algorithm>
#include <charconv>
#include <span>

#include "core/text.hpp"
#include "core/unicode.hpp"

namespace tg {

namespace {

constexpr char32_t leading_junk[] = {U' ', U'\t', U'-', U'.', U'_', U'\u2013', U'\u2014', U'\u00A0'};
constexpr char32_t number_separators[] = {U' ', U'\t', U'-', U'.', U':', U'_', U'\u2013', U'\u2014'};

constexpr std::string_view title_markers[] = {"(official video)", "(official audio)", "(lyrics)",
                                              "(lyric video)",    "(visualizer)",     "(hd)",
                                              "(hq)",             "[official video]", "[official audio]"};
constexpr std::string_view dash_separators[] = {" - ", " \u2013 ", " \u2014 ", " -- "};
constexpr std::string_view connectors[] = {" by ", " par ", " ft. ", " ft ", " feat. ", " feat "};

bool is_in(std::span<const char32_t> set, char32_t c) { return std::ranges::find(set, c) != set.end(); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Start of the scalar that ends just before `pos`.
std::size_t previous_scalar_start(std::string_view text, std::size_t pos) {
  // pos must be above zero. Going back stops after four bytes, the longest UTF-8 scalar, so a run
  // of stray continuation bytes cannot carry it further. An en dash that ends at 5 gives 2.
  std::size_t start = pos - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && pos - start < 4) --start;
  return start;
}

bool is_bpm_gap(char32_t c) { return is_white_space(c) || c == U':' || c == U'='; }

std::optional<std::uint32_t> tempo_of(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number too large for 32 bits fails in from_chars and is refused, not wrapped. The range
  // check below then turns away a year such as 1999.
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  if (value < 60 || value > 220) return std::nullopt;
  return value;
}

bool is_name_trim(char32_t c) { return c == U'.' || is_white_space(c); }

std::string_view trim_name(std::string_view text) {
  while (!text.empty()) {
    std::size_t pos = 0;
    if (!is_name_trim(next_scalar(text, pos))) break;
    text.remove_prefix(pos);
  }
  while (!text.empty()) {
    const std::size_t start = previous_scalar_start(text, text.size());
    std::size_t pos = start;
    if (!is_name_trim(next_scalar(text, pos))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

}  // namespace

std::string strip_leading_junk(std::string_view text) {
  text = trim_white_space(text);
  while (text.starts_with("._")) text.remove_prefix(2);
  while (text.starts_with("./")) text.remove_prefix(2);
  std::size_t pos = 0;
  std::size_t junk_end = 0;
  while (pos < text.size()) {
    if (!is_in(leading_junk, next_scalar(text, pos))) break;
    junk_end = pos;
  }
  // A name made of junk alone, such as "---", is kept whole, since cutting it would leave nothing.
  if (text.empty() || junk_end == text.size()) return std::string(text);
  return std::string(text.substr(junk_end));
}

std::string strip_track_number(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return {};
  const std::string unchanged(trimmed);
  std::size_t pos = 0;
  const bool bracketed = trimmed[0] == '(' || trimmed[0] == '[' || trimmed[0] == '{';
  if (bracketed) {
    if (trimmed.size() == 1) return unchanged;
    pos = 1;
  }
  const std::size_t digits_start = pos;
  while (pos < trimmed.size() && is_digit(trimmed[pos])) ++pos;
  const std::size_t digits = pos - digits_start;
  // One to three digits with something after them are needed: "1999 Song" and "007" stay as they
  // are.
  if (digits < 1 || digits > 3 || pos == trimmed.size()) return unchanged;
  if (bracketed) {
    const char closer = trimmed[pos];
    // The closer need not match the opener, so "(03] Song" loses its number too.
    if (closer != ')' && closer != ']' && closer != '}') return unchanged;
    ++pos;
  }
  if (pos == trimmed.size()) return unchanged;
  std::size_t next = pos;
  if (is_in(number_separators, next_scalar(trimmed, next))) {
    while (pos < trimmed.size()) {
      std::size_t after = pos;
      if (!is_in(number_separators, next_scalar(trimmed, after))) break;
      pos = after;
    }
    if (pos == trimmed.size()) return unchanged;
  } else if (!bracketed) {
    // Without brackets a separator is required: "01 - Song" becomes "Song", while "2Pac" keeps its
    // digit.
    return unchanged;
  }
  return std::string(trim_white_space(trimmed.substr(pos)));
}

std::string strip_title_markers(std::string_view text) {
  std::string current(text);
  for (std::string_view marker : title_markers) {
    for (;;) {
      // The place found in the lowered copy is used on the original, so lowering must keep every
      // byte in its place.
      const std::size_t at = ascii_lower(current).find(marker);
      if (at == std::string::npos) break;
      current.erase(at, marker.size());
    }
  }
  // A marker cut from the middle leaves the spaces on both its sides: "Song (HD) Mix" has two in a
  // row by now.
  return collapse_white_space(current);
}

std::optional<std::uint32_t> find_bpm_in_text(std::string_view text) {
  const std::string lower = ascii_lower(text);
  const std::string_view view(lower);
  for (std::size_t at = view.find("bpm"); at != std::string_view::npos; at = view.find("bpm", at + 3)) {
    std::size_t end = at;
    while (end > 0) {
      const std::size_t start = previous_scalar_start(view, end);
      std::size_t pos = start;
      if (!is_bpm_gap(next_scalar(view, pos))) break;
      end = start;
    }
    // The number before the word is tried first, then the one after it: "300 bpm 140" refuses 300
    // and gives 140. Where no digits stand, the range is empty and tempo_of refuses it.
    std::size_t begin = end;
    while (begin > 0 && is_digit(view[begin - 1])) --begin;
    if (auto tempo = tempo_of(view.substr(begin, end - begin))) return tempo;

    std::size_t pos = at + 3;
    while (pos < view.size()) {
      std::size_t next = pos;
      if (!is_bpm_gap(next_scalar(view, next))) break;
      pos = next;
    }
    std::size_t digits_end = pos;
    while (digits_end < view.size() && is_digit(view[digits_end])) ++digits_end;
    if (auto tempo = tempo_of(view.substr(pos, digits_end - pos))) return tempo;
  }
  return std::nullopt;
}

ParsedFileName parse_track_file_name(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  // A dot at the very start does not begin an extension, so ".mp3" is not cut down to an empty
  // stem.
  const std::string_view stem = dot == std::string_view::npos || dot == 0 ? file_name : file_name.substr(0, dot);
  const std::string stripped = strip_track_number(strip_leading_junk(stem));
  const std::string_view cleaned = trim_name(stripped);
  if (cleaned.empty()) return {};

  // Separators are tried in table order, not by where they stand in the name, and only the first
  // place of each is looked at.
  for (std::string_view separator : dash_separators) {
    const std::size_t at = cleaned.find(separator);
    if (at == std::string_view::npos) continue;
    const std::string_view before = trim_white_space(cleaned.substr(0, at));
    const std::string_view after = trim_white_space(cleaned.substr(at + separator.size()));
    const bool bracketed = before.starts_with('[') && before.ends_with(']');
    // Digits alone in front are not taken for an artist: "2024 - Song" is not split and comes back
    // whole.
    const bool has_non_digit = std::ranges::any_of(before, [](char c) { return !is_digit(c); });
    if (!before.empty() && !after.empty() && !bracketed && has_non_digit)
      return {std::string(after), std::string(before)};
  }
  const std::string lower = ascii_lower(cleaned);
  for (std::string_view connector : connectors) {
    const std::size_t at = lower.find(connector);
    if (at == std::string::npos) continue;
    const std::string_view before = trim_white_space(cleaned.substr(0, at));
    const std::string_view after = trim_white_space(cleaned.substr(at + connector.size()));
    // The order is the reverse of the dash case: "Artist - Title" returns its second part first,
    // "Title by Artist" its first.
    if (!before.empty() && !after.empty()) return {std::string(before), std::string(after)};
  }
  return {std::string(cleaned), std::nullopt};
}

}  // namespace tg
