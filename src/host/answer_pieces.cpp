#include "host/answer_pieces.hpp"

namespace tg {

namespace {

constexpr std::size_t none = std::string_view::npos;
/// Deeper containers go whole inside their parent's piece: the cut never recurses without bound.
constexpr int deepest_opened = 32;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool opens(char c) { return c == '{' || c == '['; }

/// Walks the text once per level it opens, copying the members of each piece as they stand.
class Cutter {
 public:
  Cutter(std::string_view text, std::size_t limit) : text_(text), limit_(limit) {}

  /// Cuts the container whose text is [begin, end); false when that text is not well formed.
  bool cut(std::size_t begin, std::size_t end);
  std::vector<std::string> take() { return std::move(pieces_); }

 private:
  std::size_t after_space(std::size_t i) const {
    while (i < text_.size() && is_space(text_[i])) ++i;
    return i;
  }
  std::size_t string_end(std::size_t quote) const;
  std::size_t value_end(std::size_t i) const;
  void flush(bool object);

  std::string_view text_;
  std::size_t limit_;
  std::vector<std::string> path_;  // the JSON texts of the keys and indexes from the root
  std::string batch_;              // the members of the piece being written
  std::vector<std::string> pieces_;
};

std::size_t Cutter::string_end(std::size_t quote) const {
  for (std::size_t i = quote + 1; i < text_.size(); ++i) {
    if (text_[i] == '\\') ++i;
    else if (text_[i] == '"') return i + 1;
  }
  return none;
}

std::size_t Cutter::value_end(std::size_t i) const {
  if (i >= text_.size()) return none;
  if (text_[i] == '"') return string_end(i);
  if (opens(text_[i])) {
    std::size_t depth = 0;
    for (; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '"') {
        i = string_end(i);
        if (i == none) return none;
        --i;
      } else if (opens(c)) {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return none;
  }
  std::size_t j = i;
  while (j < text_.size() && !is_space(text_[j]) && text_[j] != ',' && text_[j] != ']' && text_[j] != '}') ++j;
  return j == i ? none : j;
}

void Cutter::flush(bool object) {
  if (batch_.empty()) return;
  std::string piece = "{\"at\":[";
  for (std::size_t i = 0; i < path_.size(); ++i) piece += (i ? "," : "") + path_[i];
  piece += object ? "],\"set\":{" : "],\"add\":[";
  piece += batch_;
  piece += object ? "}}" : "]}";
  pieces_.push_back(std::move(piece));
  batch_.clear();
}

bool Cutter::cut(std::size_t begin, std::size_t end) {
  const bool object = text_[begin] == '{';
  const char close = object ? '}' : ']';
  std::size_t i = after_space(begin + 1);
  if (i < end && text_[i] == close) return i + 1 == end;
  for (std::size_t index = 0;; ++index) {
    std::string_view key;
    if (object) {
      if (i >= end || text_[i] != '"') return false;
      const std::size_t key_end = string_end(i);
      if (key_end == none || key_end > end) return false;
      key = text_.substr(i, key_end - i);
      i = after_space(key_end);
      if (i >= end || text_[i] != ':') return false;
      i = after_space(i + 1);
    }
    const std::size_t stop = value_end(i);
    if (stop == none || stop > end) return false;
    const std::string_view value = text_.substr(i, stop - i);
    const bool opened = value.size() > limit_ && opens(value[0]) && path_.size() < deepest_opened;
    const std::size_t size = key.size() + 2 + (opened ? 2 : value.size());
    if (!batch_.empty() && batch_.size() + size > limit_) flush(object);
    if (!batch_.empty()) batch_ += ',';
    if (object) {
      batch_ += key;
      batch_ += ':';
    }
    if (opened) {
      // The container stands empty in its parent, then its own pieces fill it.
      batch_ += value[0] == '{' ? "{}" : "[]";
      flush(object);
      path_.emplace_back(object ? std::string(key) : std::to_string(index));
      if (!cut(i, stop)) return false;
      path_.pop_back();
    } else {
      batch_ += value;
    }
    i = after_space(stop);
    if (i < end && text_[i] == ',') {
      i = after_space(i + 1);
      continue;
    }
    if (i + 1 != end || text_[i] != close) return false;
    flush(object);
    return true;
  }
}

}  // namespace

std::vector<std::string> answer_pieces(std::string_view json_text, std::size_t piece_bytes) {
  if (json_text.size() <= piece_bytes) return {};
  std::size_t begin = 0;
  std::size_t end = json_text.size();
  while (begin < end && is_space(json_text[begin])) ++begin;
  while (end > begin && is_space(json_text[end - 1])) --end;
  if (begin == end || !opens(json_text[begin])) return {};
  Cutter cutter(json_text, piece_bytes);
  if (!cutter.cut(begin, end)) return {};
  auto pieces = cutter.take();
  // One piece would be the whole text again, with a path around it.
  if (pieces.size() < 2) return {};
  return pieces;
}

}  // namespace tg
