/*
 * Recovers the id from a request line that failed to parse, so that its refusal can name the
 * request. A cursor steps through the opening of the line to find where the id ends, and only that
 * slice goes to the JSON reader.
 */
#include "host/stdio_lines.hpp"

#include "core/json.hpp"

namespace tg {

namespace {

bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::optional<std::string> unreadable_line_id(std::string_view line) {
  std::size_t at = 0;
  const auto skip_blanks = [&] {
    while (at < line.size() && is_json_blank(line[at])) ++at;
  };
  const auto take = [&](std::string_view word) {
    skip_blanks();
    if (!line.substr(at).starts_with(word)) return false;
    at += word.size();
    return true;
  };
  if (!take("{") || !take("\"id\"") || !take(":")) return std::nullopt;
  skip_blanks();
  const std::size_t start = at;
  if (at < line.size() && line[at] == '"') {
    // A backslash skips the character after it, so an escaped quote does not end the string.
    for (++at; at < line.size() && line[at] != '"'; ++at)
      if (line[at] == '\\') ++at;
    if (at >= line.size()) return std::nullopt;
    ++at;
  } else {
    while (at < line.size() && std::string_view("0123456789+-.eE").find(line[at]) != std::string_view::npos) ++at;
  }
  const std::size_t end = at;
  skip_blanks();
  // What follows the id must be a comma, a closing brace or the end of the line: {"id":12,oops
  // gives 12, while {"id":12x gives none.
  if (end == start || (at < line.size() && line[at] != ',' && line[at] != '}')) return std::nullopt;
  auto id = parse_json(line.substr(start, end - start));
  if (!id || !(id->is_number() || id->is_string())) return std::nullopt;
  return to_json_text(*id);
}

}  // namespace tg
