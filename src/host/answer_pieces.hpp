#pragma once
// A large answer cut for a page that reads it a piece at a time: the window hands its page a
// whole library's scan (megabytes of JSON) as pieces that each parse in a short task, so the page
// keeps drawing while it takes the answer in. Joined by the page's transport
// (src/shell/window_transport.js), the pieces give the value of the whole text, keys and elements
// in the same order.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tg {

/// The size a piece aims at: its text parses in a few milliseconds in the page.
inline constexpr std::size_t answer_piece_bytes = 512 * 1024;

/// `json_text` (one JSON value) as pieces of about `piece_bytes` each, or nothing when the text
/// fits in one piece, is not a container or is not well formed (it then goes whole). Each piece is
/// the JSON text {"at":PATH,"add":[ITEMS]} (items appended to the array at PATH) or
/// {"at":PATH,"set":{MEMBERS}} (members given to the object at PATH), where PATH lists the keys
/// and indexes that lead from the root; the first piece has the empty path and tells the root's
/// kind. A member too large for one piece comes as an empty container in its parent's piece and
/// then as pieces of its own; only a scalar larger than a piece (a huge string) makes a piece
/// larger than `piece_bytes`.
std::vector<std::string> answer_pieces(std::string_view json_text, std::size_t piece_bytes = answer_piece_bytes);

}  // namespace tg
