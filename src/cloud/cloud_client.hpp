#pragma once
// The cloud knowledge service as the core reaches it: one HTTP client for the application (60 s
// a request; no redirect followed, since the refresh body and the bearer token would follow it),
// the records it exchanges, and its three calls: the token refresh, the mirror upload and the
// pool query. Every call answers its value or the French error text of the sync, with the prefix
// that names the call. The base address is the link's (cloud_link.hpp), without trailing "/".

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "core/result.hpp"
#include "genre/knowledge.hpp"
#include "net/http_client.hpp"

namespace tg {

class App;

/// Tokens answered by "/auth/refresh".
struct AuthTokensBody {
  std::string accessToken;
  std::string refreshToken;
  std::int64_t expiresAt = 0;  // milliseconds since the Unix epoch
};

/// The answer of a mirror upload: how many artists the service holds for the mirror.
struct MirrorPutResponse {
  std::uint64_t artistCount = 0;
};

/// One genre the pool knows for an artist key.
struct PoolEntry {
  std::string artistKey;
  std::string parent;
  std::string sub;

  bool operator==(const PoolEntry&) const = default;
};

struct PoolResponse {
  std::vector<PoolEntry> entries;
};

template <>
struct RecordFields<AuthTokensBody> {
  static constexpr std::string_view name = "AuthTokensBody";
  static constexpr std::tuple fields{
      field("accessToken", &AuthTokensBody::accessToken),
      field("refreshToken", &AuthTokensBody::refreshToken),
      field("expiresAt", &AuthTokensBody::expiresAt),
  };
};

template <>
struct RecordFields<MirrorPutResponse> {
  static constexpr std::string_view name = "MirrorPutResponse";
  static constexpr std::tuple fields{field("artistCount", &MirrorPutResponse::artistCount)};
};

template <>
struct RecordFields<PoolEntry> {
  static constexpr std::string_view name = "PoolEntry";
  static constexpr std::tuple fields{
      field("artistKey", &PoolEntry::artistKey),
      field("parent", &PoolEntry::parent),
      field("sub", &PoolEntry::sub),
  };
};

template <>
struct RecordFields<PoolResponse> {
  static constexpr std::string_view name = "PoolResponse";
  static constexpr std::tuple fields{field("entries", &PoolResponse::entries)};
};

/// The most keys one pool query carries; the limit each query asks for.
inline constexpr std::size_t pool_keys_per_query = 1500;
inline constexpr std::string_view pool_answer_limit = "5000";
/// The answer to a refresh whose tokens are too long to be real: the stored ones stay.
inline constexpr std::string_view cloud_token_refused_text =
    "Le service cloud a renvoyé un jeton de connexion anormal : ta connexion cloud reste telle quelle.";

/// The cloud service of one application: its client, built on first use, and its clock.
struct CloudService {
  /// Now in milliseconds since the Unix epoch (0 before it); tests fix it.
  std::function<std::int64_t()> now_millis;
  CloudService();

  std::once_flag client_built;
  std::unique_ptr<HttpClient> client;
};

CloudService& cloud_service(App& app);

/// 60 s a request, no redirect followed; certificate checks and proxies are the HTTP layer's.
ClientSettings cloud_client_settings();

/// The application's cloud client, built on first use and kept until the application ends.
HttpClient& cloud_http_client(App& app);

/// POSTs the refresh token to "/auth/refresh" (no authorisation); the new tokens, or
/// "Refresh cloud: ", "Refresh cloud échoué: ", "Refresh JSON: " and the detail; cloud_token_refused_text for
/// tokens too long to be real.
Result<AuthTokensBody> refresh_cloud_tokens(App& app, const std::string& api_base, const std::string& refresh_token);

/// PUTs the mirror to "/knowledge/mirror"; the answered artistCount, or "Push miroir: ",
/// "Push miroir échoué: ", "Push miroir JSON: " and the detail.
Result<std::uint64_t> push_knowledge_mirror(App& app, const std::string& api_base, const std::string& access_token,
                                            std::string_view profile_id, const Knowledge& knowledge);

/// The keys of the artists without a parent (trimmed), in dictionary order, in chunks of at
/// most pool_keys_per_query.
std::vector<std::vector<std::string>> pool_key_chunks(const Knowledge& knowledge);

/// GETs one pool query; its entries, or "Pool: ", "Pool échoué: ", "Pool JSON: " and the detail.
Result<std::vector<PoolEntry>> query_knowledge_pool(App& app, const std::string& api_base,
                                                    const std::string& access_token,
                                                    const std::vector<std::string>& keys);

}  // namespace tg
