#pragma once
// Records that cross the command boundary. Each record type lists its fields once, in
// declaration order, in a RecordFields<T> specialisation; from that list alone come
//   write_json(JsonWriter&, const T&)   a compact object, every key, null for absent values;
//   JsonRead<T>                          the object form (keys visited in the order of the source,
//                                        unknown keys skipped) and the array form (by position);
//   read_record_text<T>(text)            the same reading over a stored TEXT column.
// The error texts are those the page already knows from the command layer's JSON reader.

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tg {

/// One field of record R: its camelCase key and the member that holds it. A defaulted field
/// (optional members only) may also be left out at the end of the array form.
template <class R, class M>
struct RecordField {
  using record_type = R;
  using member_type = M;
  std::string_view key;
  M R::*member;
  bool defaulted = false;
};

template <class T>
struct is_std_optional : std::false_type {};
template <class T>
struct is_std_optional<std::optional<T>> : std::true_type {};

template <class R, class M>
constexpr RecordField<R, M> field(std::string_view key, M R::*member) {
  return {key, member, false};
}

template <class R, class M>
constexpr RecordField<R, M> defaulted_field(std::string_view key, M R::*member) {
  static_assert(is_std_optional<M>::value, "only an optional field can be defaulted");
  return {key, member, true};
}

/// Specialised once per record type: `static constexpr std::string_view name` (the type name
/// the errors carry) and `static constexpr std::tuple fields{field(...), ...}`. A record that
/// is only ever written sets `static constexpr bool write_only = true`.
template <class T>
struct RecordFields;

template <class T>
concept Record = requires {
  RecordFields<T>::name;
  RecordFields<T>::fields;
};

template <class T>
concept ReadableRecord = Record<T> && !requires { requires RecordFields<T>::write_only; };

// ---------------------------------------------------------------- writing

template <Record T>
void write_json(JsonWriter& w, const T& record) {
  w.begin_object();
  std::apply(
      [&](const auto&... f) {
        ((w.key(f.key), write_json(w, record.*f.member)), ...);
      },
      RecordFields<T>::fields);
  w.end_object();
}

/// Appends the compact JSON text of `value` to `out`.
template <class T>
void append_json(std::string& out, const T& value) {
  out += to_json_text(value);
}

// ---------------------------------------------------------------- reading

namespace record_detail {

template <class T>
struct is_std_vector : std::false_type {};
template <class T>
struct is_std_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_text_map : std::false_type {};
template <class T>
struct is_text_map<std::map<std::string, T>> : std::true_type {};

/// A value of the parsed-JSON type with the kind of `v`, enough to render it in an error.
template <class J>
Json kind_of(const J& v) {
  if constexpr (std::is_same_v<J, Json>) {
    return v;
  } else {
    if (v.is_object()) return Json::object();
    if (v.is_array()) return Json::array();
    return Json(v);
  }
}

template <class T, class J>
Result<T> read_value(const J& v);

/// "missing field `k`" for the first required field of T, in declaration order, that `seen`
/// does not mark; empty when every required field was read.
template <Record T, std::size_t N>
std::string missing_field_text(const std::array<bool, N>& seen) {
  std::string error;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (void)((([&] {
              const auto& f = std::get<I>(RecordFields<T>::fields);
              using M = typename std::remove_cvref_t<decltype(f)>::member_type;
              if (seen[I] || is_std_optional<M>::value) return true;
              error = "missing field `" + std::string(f.key) + "`";
              return false;
            })()) && ...);
  }(std::make_index_sequence<N>{});
  return error;
}

template <ReadableRecord T, class J>
Result<T> read_record(const J& v) {
  using Info = RecordFields<T>;
  constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(Info::fields)>>;
  T out{};
  std::string error;

  // Reads `item` into field I; false (with `error` set) when it does not fit.
  auto read_field = [&]<std::size_t I>(std::integral_constant<std::size_t, I>, const J& item) {
    const auto& f = std::get<I>(Info::fields);
    using M = typename std::remove_cvref_t<decltype(f)>::member_type;
    auto value = read_value<M>(item);
    if (!value) {
      error = std::move(value.error());
      return false;
    }
    out.*f.member = std::move(*value);
    return true;
  };
  auto each_field = [&](auto&& visit) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (visit(std::integral_constant<std::size_t, I>{}) && ...);
    }(std::make_index_sequence<count>{});
  };

  if (v.is_object()) {
    std::array<bool, count> seen{};
    std::vector<std::string_view> keys_seen;  // stored texts only: they may repeat a key
    for (auto it = v.begin(); it != v.end(); ++it) {
      const std::string& key = it.key();
      if constexpr (!std::is_same_v<J, Json>) {
        for (std::string_view earlier : keys_seen)
          if (earlier == key) return fail("duplicate field `" + key + "`");
        keys_seen.push_back(key);
      }
      const bool ok = each_field([&]<std::size_t I>(std::integral_constant<std::size_t, I> index) {
        if (std::get<I>(Info::fields).key != key) return true;
        seen[I] = true;
        return read_field(index, it.value());
      });
      if (!ok) return fail(std::move(error));
    }
    if (auto missing = missing_field_text<T>(seen); !missing.empty()) return fail(std::move(missing));
    return out;
  }

  if (v.is_array()) {
    const std::size_t size = v.size();
    const bool ok = each_field([&]<std::size_t I>(std::integral_constant<std::size_t, I> index) {
      if (I < size) return read_field(index, v[I]);
      if (std::get<I>(Info::fields).defaulted) return true;
      error = "invalid length " + std::to_string(I) + ", expected struct " + std::string(Info::name) + " with " +
              std::to_string(count) + " elements";
      return false;
    });
    if (!ok) return fail(std::move(error));
    if (size > count) return fail("invalid length " + std::to_string(size) + ", expected fewer elements in array");
    return out;
  }

  return fail(invalid_type(kind_of(v), "struct " + std::string(Info::name)));
}

template <class T, class J>
Result<T> read_value(const J& v) {
  if constexpr (ReadableRecord<T>) {
    return read_record<T>(v);
  } else if constexpr (std::is_same_v<J, Json>) {
    return JsonRead<T>::read(v);
  } else if constexpr (is_std_optional<T>::value) {
    if (v.is_null()) return T{};
    auto inner = read_value<typename T::value_type>(v);
    if (!inner) return fail(std::move(inner.error()));
    return T(std::move(*inner));
  } else if constexpr (is_std_vector<T>::value) {
    if (!v.is_array()) return fail(invalid_type(kind_of(v), JsonRead<T>::expected));
    T out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto element = read_value<typename T::value_type>(item);
      if (!element) return fail(std::move(element.error()));
      out.push_back(std::move(*element));
    }
    return out;
  } else if constexpr (is_text_map<T>::value) {
    if (!v.is_object()) return fail(invalid_type(kind_of(v), JsonRead<T>::expected));
    T out;
    for (auto it = v.begin(); it != v.end(); ++it) {
      auto element = read_value<typename T::mapped_type>(it.value());
      if (!element) return fail(std::move(element.error()));
      out.insert_or_assign(it.key(), std::move(*element));
    }
    return out;
  } else {
    // Plain values: the parsed-JSON readers hold the rules and texts.
    return JsonRead<T>::read(Json(v));
  }
}

}  // namespace record_detail

template <ReadableRecord T>
struct JsonRead<T> {
  static Result<T> read(const Json& v) { return record_detail::read_record<T>(v); }
};

/// Reads T (a record or a list or map of them) from the JSON text of a TEXT column: keys are
/// visited as the text gives them, and a key given twice in one record object is refused.
template <class T>
Result<T> read_record_text(std::string_view text) {
  auto tree = parse_json_text(text);
  if (!tree) return fail(std::move(tree.error()));
  return record_detail::read_value<T>(*tree);
}

}  // namespace tg
