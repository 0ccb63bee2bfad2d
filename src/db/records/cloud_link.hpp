#pragma once
// The cloud link of a user as the page sees it.

#include <cstdint>
#include <optional>
#include <string>

#include "core/record.hpp"

namespace tg {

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
