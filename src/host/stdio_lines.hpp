#pragma once
// What the --stdio form still reads of a request line that the JSON reader refuses.

#include <optional>
#include <string>
#include <string_view>

namespace tg {

/// The id of a line that does not parse as a whole, as JSON text, when the line opens with
/// {"id": and a number or a string that read on their own: its answer can still be matched to it.
std::optional<std::string> unreadable_line_id(std::string_view line);

}  // namespace tg
