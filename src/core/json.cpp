/*
 * Turns values into compact JSON text, and JSON text into trees and typed values. JsonWriter
 * appends to one string and places commas from one flag per open container and a flag set by
 * key(), so begin and end calls must pair up and a key must be followed by one value. The typed
 * readers check a value's kind and range and answer a mismatch with an error text. Both parsers
 * pass the parser's events to a builder that stops at max_json_depth: parse_json fills nlohmann's
 * usual tree, parse_json_text one that keeps key order and repeated keys.
 */
#include "core/json.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/text.hpp"

namespace tg {

// ---------------------------------------------------------------- writing

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  // Checked once for the whole text. When it is valid, bytes from 0x80 up are copied with the
  // plain runs; otherwise each of them ends a run and is decoded and written again scalar by
  // scalar.
  const bool valid = is_valid_utf8(text);
  for (std::size_t pos = 0; pos < text.size();) {
    // The bytes that stand for themselves go in a run at a time: a long answer is mostly those.
    std::size_t run = pos;
    for (; run < text.size(); ++run) {
      const unsigned char b = static_cast<unsigned char>(text[run]);
      if (b == '"' || b == '\\' || b < 0x20 || (b >= 0x80 && !valid)) break;
    }
    out.append(text.substr(pos, run - pos));
    pos = run;
    if (pos == text.size()) break;
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    // Reached only when the text is invalid. next_scalar has to move pos forward itself, since
    // this branch skips the increment below.
    if (byte >= 0x80) {
      append_utf8(out, next_scalar(text, pos));
      continue;
    }
    ++pos;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(hex[byte >> 4]);
          out.push_back(hex[byte & 0xF]);
        } else {
          out.push_back(static_cast<char>(byte));
        }
    }
  }
  out.push_back('"');
}

// Runs before a value is written. After a key it only clears the flag, because key() has already
// placed the comma. Inside a container it writes a comma unless this is the first item: in [1,2]
// the flag is false at 1 and true at 2. At the top level nothing separates values, so a writer
// takes one value there.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_items_.empty()) {
    if (has_items_.back()) out_.push_back(',');
    has_items_.back() = true;
  }
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::value(bool v) {
  before_value();
  out_ += v ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::value(std::int64_t v) {
  before_value();
  // The longest 64-bit integers take 20 characters, sign included, so the conversion always fits.
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  out_.append(buffer, end);
  return *this;
}

JsonWriter& JsonWriter::value(std::uint64_t v) {
  before_value();
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  out_.append(buffer, end);
  return *this;
}

JsonWriter& JsonWriter::value(double v) {
  // JSON has no NaN or infinity. This test must precede before_value(), because null() calls it
  // too and a second call would write a stray comma.
  if (!std::isfinite(v)) return null();
  before_value();
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  std::string_view digits(buffer, static_cast<std::size_t>(end - buffer));
  out_ += digits;
  // Keeps a whole number recognisable as a double: 2.0 is converted to "2" and written "2.0",
  // while "1e+30" already shows it by its exponent.
  if (digits.find_first_of(".e") == std::string_view::npos) out_ += ".0";
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view v) {
  before_value();
  append_json_string(out_, v);
  return *this;
}

namespace {

// The replace handler writes U+FFFD for invalid UTF-8, where dump's default would throw.
std::string dump_leaf(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

// nlohmann's dump recurses once per level, so a deep value would overflow the stack: containers
// are walked with an explicit stack here and only scalars go through dump.
void write_free_json(std::string& out, const Json& root) {
  // A container whose closing bracket is still due, with the next item to write. It points into
  // the caller's value, which must stay unchanged during the walk.
  struct Open {
    const Json* container;
    Json::const_iterator next;
  };
  std::vector<Open> open;
  // Writes a scalar or an empty container whole. For a filled container it writes just the opening
  // bracket and leaves the items to the loop below, so it never calls itself.
  auto put = [&](const Json& v) {
    if (v.is_structured() && !v.empty()) {
      out.push_back(v.is_object() ? '{' : '[');
      open.push_back({&v, v.cbegin()});
    } else if (v.is_structured()) {
      out += v.is_object() ? "{}" : "[]";
    } else {
      out += dump_leaf(v);
    }
  };
  put(root);
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.container->cend()) {
      out.push_back(top.container->is_object() ? '}' : ']');
      open.pop_back();
      continue;
    }
    if (top.next != top.container->cbegin()) out.push_back(',');
    // Advanced before the item is written, so that this container resumes at the following item
    // once a nested one has closed.
    const auto item = top.next++;
    if (top.container->is_object()) {
      out += dump_leaf(Json(item.key()));
      out.push_back(':');
    }
    put(*item);  // may grow `open`: `top` is not used after this
  }
}

}  // namespace

JsonWriter& JsonWriter::value(const Json& v) {
  before_value();
  write_free_json(out_, v);
  return *this;
}

// The text is neither checked nor escaped. It must not be empty: the container would still count
// an item, and the next value would follow a lone comma. Several joined items may count as one,
// because the flag only tells whether anything came before.
JsonWriter& JsonWriter::raw(std::string_view json_text) {
  before_value();
  out_ += json_text;
  return *this;
}

// before_value() must run while the last flag is still the parent's; the new container's own flag
// is pushed afterwards and starts without items.
JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  has_items_.push_back(false);
  return *this;
}

// Places the comma for the whole member and sets after_key_, so that the value that follows adds
// none. Calling it twice in a row, or closing the object right after it, would leave a key without
// a value.
JsonWriter& JsonWriter::key(std::string_view k) {
  if (!has_items_.empty()) {
    if (has_items_.back()) out_.push_back(',');
    has_items_.back() = true;
  }
  append_json_string(out_, k);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

// Needs a matching begin_object(), as popping an empty vector is undefined. The parent's flag
// needs no change here: it was set when this object began, or by the key before it.
JsonWriter& JsonWriter::end_object() {
  out_.push_back('}');
  has_items_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  has_items_.push_back(false);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_.push_back(']');
  has_items_.pop_back();
  return *this;
}

// ---------------------------------------------------------------- reading

namespace {

// The rendering in errors is plain decimal, never with an exponent: 1.7e12 reads
// "1700000000000.0". The digits are the shortest that read back as the same value.
std::string float_text(double v) {
  char buffer[400];  // enough for the longest fixed form of a double (about 330 characters)
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  std::string text(buffer, end);
  // Infinity and NaN have no decimal point either, but must not get a fraction.
  if (std::isfinite(v) && text.find('.') == std::string::npos) text += ".0";
  return text;
}

// Rust's debug form of a string: quotes, with quote, backslash and control characters escaped.
std::string debug_string(std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t pos = 0; pos < s.size();) {
    const char32_t c = next_scalar(s, pos);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
          out += "}";
        } else {
          append_utf8(out, c);
        }
    }
  }
  out += "\"";
  return out;
}

}  // namespace

// Signed and unsigned integers are separate kinds in nlohmann's value but read the same in the
// message. Arrays and objects are named by kind only, so their content does not lengthen the text.
std::string render_unexpected(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
    case Json::value_t::string: return "string " + debug_string(v.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unknown";
  }
}

std::string invalid_type(const Json& v, std::string_view expected) {
  return "invalid type: " + render_unexpected(v) + ", expected " + std::string(expected);
}

Result<std::string> JsonRead<std::string>::read(const Json& v) {
  if (!v.is_string()) return fail(invalid_type(v, expected));
  return v.get<std::string>();
}

Result<bool> JsonRead<bool>::read(const Json& v) {
  if (!v.is_boolean()) return fail(invalid_type(v, expected));
  return v.get<bool>();
}

// is_number_integer() is also true for unsigned numbers, so the two kinds are told apart first.
// The parser stores 5 as unsigned, -5 as signed, and an integer beyond 64 bits as a float, which
// ends in the invalid type error.
Result<std::int64_t> JsonRead<std::int64_t>::read(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    // 9223372036854775807 is the last value accepted; one more would turn negative in the cast.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return fail("invalid value: integer `" + std::to_string(u) + "`, expected i64");
    return static_cast<std::int64_t>(u);
  }
  return fail(invalid_type(v, expected));
}

Result<std::uint32_t> JsonRead<std::uint32_t>::read(const Json& v) {
  if (!v.is_number_integer()) return fail(invalid_type(v, expected));
  // Each kind is compared in its own type. -1 is signed and fails the test against zero;
  // 4294967296 is unsigned and exceeds the limit by one. 5.0 was already refused above, being a
  // float.
  const bool fits = v.is_number_unsigned() ? v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
                                           : v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
  if (!fits) return fail("invalid value: " + render_unexpected(v) + ", expected u32");
  return static_cast<std::uint32_t>(v.get<std::uint64_t>());
}

Result<std::uint64_t> JsonRead<std::uint64_t>::read(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    // A signed number may still be zero or positive when the value was built in code rather than
    // parsed.
    if (v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return fail("invalid value: " + render_unexpected(v) + ", expected u64");
  }
  return fail(invalid_type(v, expected));
}

// Integers are accepted as well, so 3 reads as 3.0. Above 2^53 the conversion may round:
// 9007199254740993 becomes 9007199254740992.
Result<double> JsonRead<double>::read(const Json& v) {
  if (v.is_number_float()) return v.get<double>();
  if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
  return fail(invalid_type(v, expected));
}

namespace {

// nlohmann's DOM builder with a depth count: the parser itself is iterative, and stopping at the
// limit keeps every later recursive step over the value bounded.
class DepthLimitedBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // The false turns off exceptions in nlohmann's builder, so a syntax error comes back as a false
  // result of the parse.
  explicit DepthLimitedBuilder(Json& root) : dom_(root, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
  bool string(string_t& v) { return dom_.string(v); }
  bool binary(binary_t& v) { return dom_.binary(v); }
  // The depth is tested first, so a refused container is never opened in the tree; the false
  // result ends the parse.
  bool start_object(std::size_t n) { return deeper() && dom_.start_object(n); }
  bool key(string_t& k) { return dom_.key(k); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return deeper() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t at, const std::string& token, const nlohmann::detail::exception& e) {
    return dom_.parse_error(at, token, e);
  }

  bool too_deep() const { return too_deep_; }

 private:
  // Counts the new level before comparing: the 256th nested container passes and the 257th is
  // refused. The end events take the level off again, so siblings do not add up.
  bool deeper() {
    if (++depth_ <= max_json_depth) return true;
    too_deep_ = true;
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace

// The parse is strict by default, so anything but white space after the value is an error. A
// failed parse may leave value partly built, but only the error is returned; too_deep() decides
// which one.
Result<Json> parse_json(std::string_view text) {
  Json value;
  DepthLimitedBuilder builder(value);
  if (Json::sax_parse(text, &builder)) return value;
  return fail(builder.too_deep() ? std::string(too_deep_json_text) : std::string("invalid JSON"));
}

namespace {

// Builds a TextJson from parser events. Object members are appended to the map's underlying
// vector, never looked up, so a repeated key is kept in its place rather than overwriting the
// first one (which is all the DOM parser would let a reader see).
class TextTreeBuilder {
 public:
  using number_integer_t = TextJson::number_integer_t;
  using number_unsigned_t = TextJson::number_unsigned_t;
  using number_float_t = TextJson::number_float_t;
  using string_t = TextJson::string_t;
  using binary_t = TextJson::binary_t;

  explicit TextTreeBuilder(TextJson& root) : root_(root) {}

  bool null() { return put(TextJson(nullptr)); }
  bool boolean(bool v) { return put(TextJson(v)); }
  bool number_integer(number_integer_t v) { return put(TextJson(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(TextJson(v)); }
  bool number_float(number_float_t v, const string_t&) { return put(TextJson(v)); }
  bool string(string_t& v) { return put(TextJson(std::move(v))); }
  bool binary(binary_t&) { return false; }  // never produced by the JSON text parser

  bool start_object(std::size_t) { return open(TextJson::object()); }
  // Kept until the value arrives. A nested container uses up its key when it opens, before the
  // keys inside it are read, so one string is enough for all levels.
  bool key(string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(TextJson::array()); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error_ = e.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  using Members = std::vector<std::pair<const std::string, TextJson>>;

  // Places a finished or newly opened value and returns where it now lives.
  TextJson* place(TextJson value) {
    // With nothing open, this is the top-level value.
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    TextJson& parent = *open_.back();
    if (parent.is_array()) {
      parent.get_ref<TextJson::array_t&>().push_back(std::move(value));
      return &parent.get_ref<TextJson::array_t&>().back();
    }
    // ordered_json's object type derives from this vector, so the reference reaches the object
    // itself. Its own emplace would first search for an equal key and drop the repeated member.
    Members& members = parent.get_ref<TextJson::object_t&>();
    members.emplace_back(std::move(key_), std::move(value));
    return &members.back().second;
  }
  bool put(TextJson value) {
    place(std::move(value));
    return true;
  }
  // An open container is the last element of its parent until it closes, so its address holds.
  bool open(TextJson container) {
    // open_ holds one pointer per open level, so its size is the depth: with 256 open, another
    // container is refused. Scalars add no level and skip this test.
    if (open_.size() >= max_json_depth) {
      error_ = "recursion limit exceeded";
      return false;
    }
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  // Belongs to the caller and must outlive the builder, since the pointers in open_ lead into it.
  TextJson& root_;
  // The path from the root to the innermost open container, whose last entry receives the next
  // value.
  std::vector<TextJson*> open_;
  std::string key_;
  std::string error_;
};

}  // namespace

Result<TextJson> parse_json_text(std::string_view text) {
  // The parser would skip a byte-order mark; a stored text never starts with one.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value at line 1 column 1");
  TextJson root;
  TextTreeBuilder builder(root);
  // The builder's message is either the parser's own or the one for too much depth; the fixed text
  // stands in when it left none.
  if (!TextJson::sax_parse(text, &builder)) return fail(builder.error().empty() ? "invalid JSON" : builder.error());
  return root;
}

}  // namespace tg
