#pragma once
// The local user profile as the page sees it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/record.hpp"

namespace tg {

/// A local user profile: one row of `users`, without its password hash.
struct DbUser {
  std::string id;
  std::string name;
  std::string color;
  std::optional<std::string> avatar_url;
  std::int64_t created_at = 0;
  std::int64_t last_used_at = 0;

  bool operator==(const DbUser&) const = default;
};

template <>
struct RecordFields<DbUser> {
  static constexpr std::string_view name = "DbUser";
  static constexpr std::tuple fields{
      field("id", &DbUser::id),
      field("name", &DbUser::name),
      field("color", &DbUser::color),
      defaulted_field("avatarUrl", &DbUser::avatar_url),
      field("createdAt", &DbUser::created_at),
      field("lastUsedAt", &DbUser::last_used_at),
  };
};

}  // namespace tg
