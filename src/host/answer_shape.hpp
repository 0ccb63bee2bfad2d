#pragma once
// The shape of a command's answer as the page's records must mirror it: a type text
// ("DbUser[]", "string?", "null") and the field keys of every record it holds, by record name.
// Records take their keys from RecordFields; the few answers written by hand (the scan result,
// the organise outcome, the local-auth status) take theirs from the object their writer makes of
// a default value, and name the records nested in them here.

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "accounts/local_auth.hpp"
#include "core/json.hpp"
#include "core/record.hpp"
#include "core/result.hpp"
#include "local/organize_records.hpp"
#include "local/scan.hpp"
#include "local/scan_result.hpp"

namespace tg {

/// An answer written by hand: its record name and the types of the records it nests.
template <class T>
struct HandWrittenAnswer;

template <>
struct HandWrittenAnswer<LocalScanResult> {
  static constexpr std::string_view name = "LocalScanResult";
  using nested = std::tuple<LocalScanGroup>;
};
template <>
struct HandWrittenAnswer<LocalScanGroup> {
  static constexpr std::string_view name = "LocalScanGroup";
  using nested = std::tuple<Track>;
};
template <>
struct HandWrittenAnswer<OrganizeOutcome> {
  static constexpr std::string_view name = "OrganizeOutcome";
  using nested = std::tuple<>;
};
template <>
struct HandWrittenAnswer<LocalAuthStatus> {
  static constexpr std::string_view name = "LocalAuthStatus";
  using nested = std::tuple<>;
};

/// The scan's answer is the scan result's JSON text, written once on the worker.
template <class T>
struct AnswerAs {
  using type = T;
};
template <>
struct AnswerAs<LocalScanAnswer> {
  using type = LocalScanResult;
};

namespace answer_detail {

template <class T>
struct result_value {
  using type = T;
};
template <class T>
struct result_value<Result<T>> {
  using type = T;
};

// Any ordering: the dictionary's artists are a map with a transparent comparison.
template <class T>
struct is_text_map : std::false_type {};
template <class T, class Less>
struct is_text_map<std::map<std::string, T, Less>> : std::true_type {};

template <class>
inline constexpr bool unsupported = false;

template <class T>
std::string describe(Json& records);

template <class Tuple>
void describe_each(Json& records) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (describe<std::tuple_element_t<I, Tuple>>(records), ...);
  }(std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

template <class T>
std::string describe(Json& records) {
  using V = typename AnswerAs<std::remove_cvref_t<T>>::type;
  if constexpr (std::is_void_v<V>) {
    return "null";
  } else if constexpr (is_std_optional<V>::value) {
    return describe<typename V::value_type>(records) + "?";
  } else if constexpr (record_detail::is_std_vector<V>::value) {
    return describe<typename V::value_type>(records) + "[]";
  } else if constexpr (is_text_map<V>::value) {
    return "{" + describe<typename V::mapped_type>(records) + "}";
  } else if constexpr (std::is_same_v<V, bool>) {
    return "boolean";
  } else if constexpr (std::is_arithmetic_v<V>) {
    return "number";
  } else if constexpr (std::is_same_v<V, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<V, Json>) {
    return "json";
  } else if constexpr (Record<V>) {
    const std::string name(RecordFields<V>::name);
    if (records.contains(name)) return name;
    Json keys = Json::array();
    std::apply([&](const auto&... f) { (keys.push_back(std::string(f.key)), ...); }, RecordFields<V>::fields);
    records[name] = std::move(keys);
    std::apply(
        [&](const auto&... f) {
          (describe<typename std::remove_cvref_t<decltype(f)>::member_type>(records), ...);
        },
        RecordFields<V>::fields);
    return name;
  } else if constexpr (requires { HandWrittenAnswer<V>::name; }) {
    const std::string name(HandWrittenAnswer<V>::name);
    if (records.contains(name)) return name;
    Json keys = Json::array();
    const Json sample = Json::parse(to_json_text(V{}));
    for (const auto& item : sample.items()) keys.push_back(item.key());
    records[name] = std::move(keys);
    describe_each<typename HandWrittenAnswer<V>::nested>(records);
    return name;
  } else {
    static_assert(unsupported<V>, "an answer type the command list cannot describe");
  }
}

}  // namespace answer_detail

/// {"type", "records"} of a body's answer `R` (a Result<T> or a plain T).
template <class R>
Json describe_answer() {
  Json records = Json::object();
  std::string type = answer_detail::describe<typename answer_detail::result_value<R>::type>(records);
  return {{"type", std::move(type)}, {"records", std::move(records)}};
}

}  // namespace tg
