/*
 * Turns JSON text from the iTunes and Deezer searches, from `MbSearch` answers and from the genre
 * cache on disk into typed structures. Each parse function hands its text to one generic path: the
 * text becomes a tree, then a reader chosen at compile time from the target type walks it, calling
 * itself for nested records, lists and maps. The reading is strict and stops at the first problem,
 * so a caller gets either a complete value or an error text.
 */
#include "genre_lookup/catalogue_answers.hpp"

#include <array>
#include <limits>
#include <type_traits>
#include <utility>

#include "core/json.hpp"

namespace tg {

namespace {

template <class T>
struct is_list : std::false_type {};
template <class T>
struct is_list<std::vector<T>> : std::true_type {};
template <class T>
struct is_text_map : std::false_type {};
// Matches only maps with the default ordering; one with another comparator would end in the
// static_assert of read_strict.
template <class T>
struct is_text_map<std::map<std::string, T>> : std::true_type {};

// The rendering of a parsed value in an error (the reader errors are never shown to the user,
// but they name the problem for the diagnostics and the tests).
std::string wrong_type(const TextJson& v, std::string_view expected) {
  // An empty container stands in for the real one, so a large tree is not converted just to word a
  // message.
  if (v.is_object()) return invalid_type(Json::object(), expected);
  if (v.is_array()) return invalid_type(Json::array(), expected);
  return invalid_type(Json(v), expected);
}

// Only a number written without fraction or exponent parses as an integer kind; its value must
// fit the field.
template <class I>
Result<I> read_integer(const TextJson& v) {
  constexpr std::string_view expected = sizeof(I) == 4 ? "i32" : "i64";
  // Asked before the signed case, because is_number_integer is also true for unsigned values and
  // the largest of them do not fit std::int64_t.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    // Compared in 64 bits before the cast: 3000000000 is above 2147483647 and is refused for an
    // i32 field instead of wrapping.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
      return fail("invalid value: integer `" + std::to_string(u) + "`, expected " + std::string(expected));
    return static_cast<I>(u);
  }
  if (v.is_number_integer()) {
    const auto s = v.get<std::int64_t>();
    if (s < std::numeric_limits<I>::min() || s > std::numeric_limits<I>::max())
      return fail("invalid value: integer `" + std::to_string(s) + "`, expected " + std::string(expected));
    return static_cast<I>(s);
  }
  return fail(wrong_type(v, expected));
}

// Declared ahead because records and their members read each other in turn.
template <class T>
Result<T> read_strict(const TextJson& v);

template <Record T>
Result<T> read_strict_record(const TextJson& v) {
  using Info = RecordFields<T>;
  constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(Info::fields)>>;
  if (!v.is_object()) return fail(wrong_type(v, "struct " + std::string(Info::name)));

  // Value-initialised, so a field whose key does not occur keeps a defined value.
  T out{};
  std::array<bool, count> seen{};
  std::string error;
  // Visits the fields in order until a visitor returns false, which here means that an error was
  // stored.
  auto each_field = [&](auto&& visit) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (visit(std::integral_constant<std::size_t, I>{}) && ...);
    }(std::make_index_sequence<count>{});
  };

  // The parsed tree keeps every member as written, a repeated key included.
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string& key = it.key();
    const bool ok = each_field([&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
      const auto& f = std::get<I>(Info::fields);
      // True means "go on", so a key that matches no field passes every visit and is ignored.
      if (f.key != key) return true;
      // Checked before the value is read, so a repeated key is an error even when both values
      // agree.
      if (seen[I]) {
        error = "duplicate field `" + key + "`";
        return false;
      }
      seen[I] = true;
      using M = typename std::remove_cvref_t<decltype(f)>::member_type;
      auto value = read_strict<M>(it.value());
      if (!value) {
        error = std::move(value.error());
        return false;
      }
      out.*f.member = std::move(*value);
      return true;
    });
    if (!ok) return fail(std::move(error));
  }

  // Runs after the whole object, so a wrong type or a repeated key is reported ahead of a missing
  // field.
  if (auto missing = record_detail::missing_field_text<T>(seen); !missing.empty()) return fail(std::move(missing));
  return out;
}

template <class T>
Result<T> read_strict(const TextJson& v) {
  if constexpr (Record<T>) {
    return read_strict_record<T>(v);
  } else if constexpr (is_std_optional<T>::value) {
    // Null stands for "no value" only here; for a plain string or number it is a wrong type.
    if (v.is_null()) return T{};
    auto inner = read_strict<typename T::value_type>(v);
    if (!inner) return fail(std::move(inner.error()));
    return T(std::move(*inner));
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string()) return fail(wrong_type(v, "a string"));
    return v.get<std::string>();
  } else if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>) {
    return read_integer<T>(v);
  } else if constexpr (is_list<T>::value) {
    if (!v.is_array()) return fail(wrong_type(v, "a sequence"));
    T out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto element = read_strict<typename T::value_type>(item);
      // One bad element fails the whole list; none is skipped.
      if (!element) return fail(std::move(element.error()));
      out.push_back(std::move(*element));
    }
    return out;
  } else {
    static_assert(is_text_map<T>::value, "no strict reader for this type");
    if (!v.is_object()) return fail(wrong_type(v, "a map"));
    T out;
    for (auto it = v.begin(); it != v.end(); ++it) {
      auto element = read_strict<typename T::mapped_type>(it.value());
      if (!element) return fail(std::move(element.error()));
      // Unlike in a record, a repeated key is accepted and its last value stays.
      out.insert_or_assign(it.key(), std::move(*element));
    }
    return out;
  }
}

template <class T>
Result<T> read_body(std::string_view body) {
  // Broken syntax is reported here, before any field is looked at.
  auto tree = parse_json_text(body);
  if (!tree) return fail(std::move(tree.error()));
  return read_strict<T>(*tree);
}

}  // namespace

Result<ITunesResponse> parse_itunes_response(std::string_view body) { return read_body<ITunesResponse>(body); }

Result<DeezerAlbumSearch> parse_deezer_album_search(std::string_view body) {
  return read_body<DeezerAlbumSearch>(body);
}

Result<MbSearch> parse_mb_search(std::string_view body) { return read_body<MbSearch>(body); }

// As strict as the service answers: one malformed entry gives an error for the whole content, not
// a partial cache.
Result<DiskGenreCache> parse_disk_genre_cache(std::string_view content) { return read_body<DiskGenreCache>(content); }

}  // namespace tg
