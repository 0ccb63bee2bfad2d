#pragma once
// JSON at the command boundary. Reading goes through nlohmann's parsed values (objects are maps
// sorted by key, so keys are visited in ascending byte order); writing goes through JsonWriter,
// which keeps the declaration order of records and never throws on bad UTF-8.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace tg {

using Json = nlohmann::json;

// ---------------------------------------------------------------- writing

/// Compact JSON text, written in the order the caller gives. Commas are placed automatically.
class JsonWriter {
 public:
  JsonWriter& null();
  JsonWriter& value(bool v);
  JsonWriter& value(std::int64_t v);
  JsonWriter& value(std::uint64_t v);
  JsonWriter& value(int v) { return value(static_cast<std::int64_t>(v)); }
  JsonWriter& value(double v);  // shortest text that reads back the same; null when not finite
  JsonWriter& value(std::string_view v);
  JsonWriter& value(const char* v) { return value(std::string_view(v)); }
  /// Free JSON: objects with keys in ascending byte order, invalid UTF-8 as U+FFFD; any depth.
  JsonWriter& value(const Json& v);
  /// Already written JSON text, inserted where one value goes (in an array it may be several
  /// items joined by commas).
  JsonWriter& raw(std::string_view json_text);

  JsonWriter& begin_object();
  JsonWriter& key(std::string_view k);
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();

  /// Room for `bytes` of text, for a caller that knows about how much it writes.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  std::string out_;
  std::vector<bool> has_items_;  // one flag per open container
  bool after_key_ = false;
};

/// Appends `text` as a JSON string literal (quotes and escapes; invalid UTF-8 as U+FFFD).
void append_json_string(std::string& out, std::string_view text);

// write_json overloads: records add their own next to their type.
inline void write_json(JsonWriter& w, const std::string& v) { w.value(std::string_view(v)); }
inline void write_json(JsonWriter& w, std::string_view v) { w.value(v); }
inline void write_json(JsonWriter& w, const char* v) { w.value(v); }
inline void write_json(JsonWriter& w, bool v) { w.value(v); }
inline void write_json(JsonWriter& w, std::int64_t v) { w.value(v); }
inline void write_json(JsonWriter& w, int v) { w.value(v); }
inline void write_json(JsonWriter& w, std::uint32_t v) { w.value(static_cast<std::int64_t>(v)); }
inline void write_json(JsonWriter& w, std::uint64_t v) { w.value(v); }
inline void write_json(JsonWriter& w, double v) { w.value(v); }
inline void write_json(JsonWriter& w, const Json& v) { w.value(v); }

template <class T>
void write_json(JsonWriter& w, const std::optional<T>& v) {
  if (v) write_json(w, *v);
  else w.null();
}

template <class T>
void write_json(JsonWriter& w, const std::vector<T>& v) {
  w.begin_array();
  for (const auto& item : v) write_json(w, item);
  w.end_array();
}

template <class T, class Compare>
void write_json(JsonWriter& w, const std::map<std::string, T, Compare>& v) {
  w.begin_object();
  for (const auto& [k, item] : v) {
    w.key(k);
    write_json(w, item);
  }
  w.end_object();
}

/// The compact JSON text of any value that has a write_json overload.
template <class T>
std::string to_json_text(const T& v) {
  JsonWriter w;
  write_json(w, v);
  return w.take();
}

// ---------------------------------------------------------------- reading

/// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string render_unexpected(const Json& v);

/// "invalid type: <rendering>, expected <expected>".
std::string invalid_type(const Json& v, std::string_view expected);

/// Reader of one value of type T from a parsed JSON value; records specialise it.
template <class T>
struct JsonRead;

template <>
struct JsonRead<std::string> {
  static constexpr std::string_view expected = "a string";
  static Result<std::string> read(const Json& v);
};
template <>
struct JsonRead<bool> {
  static constexpr std::string_view expected = "a boolean";
  static Result<bool> read(const Json& v);
};
template <>
struct JsonRead<std::int64_t> {
  static constexpr std::string_view expected = "i64";
  static Result<std::int64_t> read(const Json& v);
};
template <>
struct JsonRead<std::uint32_t> {
  static constexpr std::string_view expected = "u32";
  static Result<std::uint32_t> read(const Json& v);
};
template <>
struct JsonRead<std::uint64_t> {
  static constexpr std::string_view expected = "u64";
  static Result<std::uint64_t> read(const Json& v);
};
template <>
struct JsonRead<double> {
  static constexpr std::string_view expected = "f64";
  static Result<double> read(const Json& v);
};
template <>
struct JsonRead<Json> {
  static Result<Json> read(const Json& v) { return v; }
};

template <class T>
struct JsonRead<std::optional<T>> {
  static Result<std::optional<T>> read(const Json& v) {
    if (v.is_null()) return std::optional<T>{};
    auto inner = JsonRead<T>::read(v);
    if (!inner) return fail(std::move(inner.error()));
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
struct JsonRead<std::vector<T>> {
  static constexpr std::string_view expected = "a sequence";
  static Result<std::vector<T>> read(const Json& v) {
    if (!v.is_array()) return fail(invalid_type(v, expected));
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto element = JsonRead<T>::read(item);
      if (!element) return fail(std::move(element.error()));
      out.push_back(std::move(*element));
    }
    return out;
  }
};

template <class T>
struct JsonRead<std::map<std::string, T>> {
  static constexpr std::string_view expected = "a map";
  static Result<std::map<std::string, T>> read(const Json& v) {
    if (!v.is_object()) return fail(invalid_type(v, expected));
    std::map<std::string, T> out;
    for (const auto& [k, item] : v.items()) {
      auto element = JsonRead<T>::read(item);
      if (!element) return fail(std::move(element.error()));
      out.emplace(k, std::move(*element));
    }
    return out;
  }
};

template <class T>
Result<T> read_json(const Json& v) {
  return JsonRead<T>::read(v);
}

/// The deepest nesting of arrays and objects read from outside (requests, stored texts, answers
/// of services). Deeper texts are refused while parsing, so that nothing after the parser (copies,
/// comparisons, record readers) recurses without bound.
inline constexpr std::size_t max_json_depth = 256;

/// The error of parse_json for a text nested deeper than max_json_depth; transports answer it.
inline constexpr std::string_view too_deep_json_text =
    "Requête refusée : plus de 256 niveaux d’imbrication (tableaux ou objets).";

/// Parses JSON text; the error is "invalid JSON", or too_deep_json_text for a text nested deeper
/// than max_json_depth (refused as soon as the parser gets there).
Result<Json> parse_json(std::string_view text);

/// JSON read from a stored text column: objects keep their keys in the order of the text, and a
/// key given twice stays there twice, so that record readers can visit keys as written and
/// refuse the repetition themselves.
using TextJson = nlohmann::ordered_json;

/// Parses the text of a TEXT column: exactly one JSON value, with only space, tab, line feed or
/// carriage return around it, nested at most max_json_depth deep. The error is the parser's message.
Result<TextJson> parse_json_text(std::string_view text);

}  // namespace tg
