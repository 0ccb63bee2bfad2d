#pragma once
// The local user profile and the cloud link as the page sees them.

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

/// The cloud link of one user. Built from its row by the cloud-link reader, which decides
/// `has_tokens`; the tokens themselves never leave the core.
struct DbCloudLink {
  std::string user_id;
  std::optional<std::string> account_id;
  std::optional<std::string> email;
  std::optional<std::string> api_base_url;
  std::optional<std::int64_t> last_sync_at;
  std::optional<std::int64_t> linked_at;
  bool has_tokens = false;

  bool operator==(const DbCloudLink&) const = default;
};

template <>
struct RecordFields<DbCloudLink> {
  static constexpr std::string_view name = "DbCloudLink";
  static constexpr bool write_only = true;
  static constexpr std::tuple fields{
      field("userId", &DbCloudLink::user_id),
      field("accountId", &DbCloudLink::account_id),
      field("email", &DbCloudLink::email),
      field("apiBaseUrl", &DbCloudLink::api_base_url),
      field("lastSyncAt", &DbCloudLink::last_sync_at),
      field("linkedAt", &DbCloudLink::linked_at),
      field("hasTokens", &DbCloudLink::has_tokens),
  };
};

}  // namespace tg
