/*
 * Makes three exchanges with the cloud service: renewing tokens, sending the knowledge mirror, and
 * asking the pool about artists that have no parent yet. Each call builds its address from
 * api_base, sends it through the one client kept in CloudService and passes the response to
 * read_answer, which gives a typed record or an error text. The classified test splits the artists
 * between the last two exchanges: those that pass go into the mirror, the others become the key
 * lists that query_knowledge_pool takes.
 */
#include "cloud/cloud_client.hpp"

#include <utility>

#include "app/app.hpp"
#include "core/json.hpp"
#include "core/text.hpp"
#include "db/strict_row.hpp"
#include "spotify_api/retry_rule.hpp"
#include "spotify_api/web_api_records.hpp"

namespace tg {

namespace {

/// The answer of one call read as T, or the call's error: `prefix` ("Pool", "Push miroir"…)
/// and the failure, or `json_prefix` and the decoding failure.
template <class T>
Result<T> read_answer(const Response& response, const std::string& url, std::string_view prefix,
                      std::string_view json_prefix) {
  // The order sorts the failures: not sent, refused status, unreadable body. A pool call thus
  // reports "Pool: …", "Pool échoué: …" or "Pool JSON: …".
  if (response.error) return fail(std::string(prefix) + ": " + request_not_sent_text(url));
  if (!response.succeeded()) return fail(std::string(prefix) + " échoué: " + quoted_outside_text(response.body));
  auto record = read_record_text<T>(response.body);
  if (!record) return fail(std::string(json_prefix) + ": " + std::string(decode_body_error_text));
  return record;
}

// A parent made only of white space counts as none, so that artist is left out of the mirror and
// put among the pool keys.
bool classified(const KnowledgeArtist& artist) { return !trim_white_space(artist.parent).empty(); }

}  // namespace

CloudService::CloudService() : now_millis(&collections::now_millis) {}

// Created on first use, so callers need no null check, unlike with the SessionGate that setup
// registers.
CloudService& cloud_service(App& app) { return app.states.get_or_create<CloudService>(); }

ClientSettings cloud_client_settings() {
  ClientSettings settings;
  settings.user_agent = "Tunegrove/" TUNEGROVE_VERSION;
  settings.total_timeout = std::chrono::seconds(60);
  // Requests carry a refresh token or an access token; refusing redirects keeps them from
  // following a response to another address.
  settings.redirects = RedirectPolicy::refuse;
  return settings;
}

HttpClient& cloud_http_client(App& app) {
  CloudService& service = cloud_service(app);
  // Tasks run on several threads and may arrive here together: one builds the client while the
  // others wait. If building throws, the flag stays unset and the next call tries again.
  std::call_once(service.client_built,
                 [&service] { service.client = std::make_unique<HttpClient>(cloud_client_settings()); });
  return *service.client;
}

Result<AuthTokensBody> refresh_cloud_tokens(App& app, const std::string& api_base, const std::string& refresh_token) {
  const std::string url = api_base + "/auth/refresh";
  JsonWriter body;
  body.begin_object().key("refreshToken").value(std::string_view(refresh_token)).end_object();
  Request request = Request::post(url);
  request.json(body.take());
  auto tokens = read_answer<AuthTokensBody>(cloud_http_client(app).send(request), url, "Refresh cloud", "Refresh JSON");
  // One token over the limit rejects the pair. A failed answer skips this test and keeps its own
  // error text.
  if (tokens && (tokens->accessToken.size() > max_service_token_bytes ||
                 tokens->refreshToken.size() > max_service_token_bytes))
    return fail(std::string(cloud_token_refused_text));
  return tokens;
}

namespace {

/// The mirror of `knowledge`: its classified artists only, every object's members and the
/// artists sorted by name (byte-wise), with `profileId` among the top-level members.
std::string build_mirror_payload(const Knowledge& knowledge, std::string_view profile_id) {
  JsonWriter w;
  w.begin_object().key("artists").begin_object();
  // The map is already in byte order of its keys.
  for (const auto& [key, artist] : knowledge.artists) {
    if (!classified(artist)) continue;
    w.key(key).begin_object();
    // The sorted order of the members comes only from the order of these calls (likes, name,
    // parent, rawGenres, spotifyId, sub), as it does for the top level below. A new member has to
    // be written at its sorted place.
    w.key("likes").value(static_cast<std::int64_t>(artist.likes));
    w.key("name").value(std::string_view(artist.name));
    w.key("parent").value(std::string_view(artist.parent));
    w.key("rawGenres");
    write_json(w, artist.rawGenres);
    w.key("spotifyId").value(std::string_view(artist.spotifyId));
    w.key("sub").value(std::string_view(artist.sub));
    w.end_object();
  }
  w.end_object();
  w.key("displayName");
  write_json(w, knowledge.displayName);
  w.key("likedCount").value(knowledge.likedCount);
  w.key("profileId").value(profile_id);
  w.key("syncedAt");
  write_json(w, knowledge.syncedAt);
  w.key("version").value(static_cast<std::int64_t>(knowledge.version));
  w.end_object();
  return w.take();
}

}  // namespace

Result<std::uint64_t> push_knowledge_mirror(App& app, const std::string& api_base, const std::string& access_token,
                                            std::string_view profile_id, const Knowledge& knowledge) {
  const std::string url = api_base + "/knowledge/mirror";
  Request request = Request::put(url);
  request.bearer(access_token).json(build_mirror_payload(knowledge, profile_id));
  auto answer = read_answer<MirrorPutResponse>(cloud_http_client(app).send(request), url, "Push miroir", "Push miroir JSON");
  if (!answer) return fail(std::move(answer.error()));
  // This is the count the service answered with, not one taken from the artists sent.
  return answer->artistCount;
}

std::vector<std::vector<std::string>> pool_key_chunks(const Knowledge& knowledge) {
  std::vector<std::vector<std::string>> chunks;
  for (const auto& [key, artist] : knowledge.artists) {
    if (classified(artist)) continue;
    // A list is opened only when a key is about to go into it, so none is empty and no
    // unclassified artist means no list at all. If the limit were 3, seven keys would give lists
    // of 3, 3 and 1.
    if (chunks.empty() || chunks.back().size() == pool_keys_per_query) chunks.emplace_back();
    chunks.back().push_back(key);
  }
  return chunks;
}

namespace {

/// The address of one pool query: the keys percent-encoded and joined with ",".
std::string pool_query_url(std::string_view api_base, const std::vector<std::string>& keys) {
  std::string url(api_base);
  url += "/knowledge/pool?keys=";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // The comma is added outside percent_encode and so stays a plain separator: keys a, b and c
    // give "a,b,c". An empty list would still give an address, with nothing after "keys=".
    if (i > 0) url += ',';
    url += percent_encode(keys[i]);
  }
  url += "&limit=";
  url += pool_answer_limit;
  return url;
}

}  // namespace

Result<std::vector<PoolEntry>> query_knowledge_pool(App& app, const std::string& api_base,
                                                    const std::string& access_token,
                                                    const std::vector<std::string>& keys) {
  const std::string url = pool_query_url(api_base, keys);
  Request request = Request::get(url);
  request.bearer(access_token);
  auto answer = read_answer<PoolResponse>(cloud_http_client(app).send(request), url, "Pool", "Pool JSON");
  if (!answer) return fail(std::move(answer.error()));
  return std::move(answer->entries);
}

}  // namespace tg
