#pragma once
// How a command's JSON arguments are read: one key at a time, with the shell's texts for an
// absent or ill-typed argument. The dispatcher uses it for every body parameter; a body that
// decodes an argument itself (the organiser's track list) uses it too.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/json.hpp"
#include "core/result.hpp"

namespace tg {

/// "invalid args `KEY` for command `CMD`: MESSAGE", a long MESSAGE cut to its first 240 and last
/// 120 bytes around "…".
std::string invalid_args(std::string_view key, std::string_view command, std::string_view message);

/// "command CMD missing required key KEY".
std::string missing_key(std::string_view command, std::string_view key);

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

/// Decodes the JSON argument `key` of `command` as T, with the shell's invalid-args texts.
/// Absent or null gives none for optional kinds; null is refused for required ones.
template <class T>
Result<T> decode_arg(const Json& args, std::string_view key, std::string_view command) {
  const Json* value = nullptr;
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) value = &*it;
  }
  if (value == nullptr) {
    if constexpr (is_optional<T>::value) return T{};
    else return fail(invalid_args(key, command, missing_key(command, key)));
  }
  auto decoded = JsonRead<T>::read(*value);
  if (!decoded) return fail(invalid_args(key, command, decoded.error()));
  return decoded;
}

}  // namespace tg
