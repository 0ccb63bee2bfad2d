#pragma once
// A stand-in for the iTunes search service and the Deezer API on 127.0.0.1: each request is
// recorded and answered by the test's responder (status, body, and a delay that can outlast the
// client's time limit). The server has enough threads to answer every request the lookup may
// have in flight at once, and it counts how many were in flight together.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/local_server.hpp"

namespace tg::test {

struct CatalogueRequest {
  std::string catalogue;  // "itunes" or "deezer"
  std::string path;       // "/search" or "/search/album"
  std::string target;     // path and query exactly as sent, without the catalogue prefix
  std::string term;       // decoded: iTunes "term", Deezer "q"
  std::string entity;
  std::string country;
  std::string limit;
  std::string user_agent;
  std::chrono::steady_clock::time_point arrived;  // when the server began answering it
};

struct CatalogueReply {
  int status = 200;
  std::string body;
  std::chrono::milliseconds delay{0};
};

using CatalogueResponder = std::function<CatalogueReply(const CatalogueRequest&)>;

class FakeCatalogue {
 public:
  explicit FakeCatalogue(CatalogueResponder responder);
  ~FakeCatalogue();
  FakeCatalogue(const FakeCatalogue&) = delete;
  FakeCatalogue& operator=(const FakeCatalogue&) = delete;

  std::string itunes_base() const;
  std::string deezer_base() const;
  /// TUNEGROVE_ITUNES_URL and TUNEGROVE_DEEZER_URL pointing here.
  std::map<std::string, std::string> env() const;

  std::vector<CatalogueRequest> requests() const;
  /// The most requests that were being answered at one time.
  std::size_t max_in_flight() const;

 private:
  CatalogueResponder responder_;
  std::vector<CatalogueRequest> requests_;
  LocalServer server_;  // last: stops before the records go
};

/// Sets environment variables for the life of the object (restores them after).
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::map<std::string, std::string>& values);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

/// One iTunes result; absent members are left out of the body.
struct ITunesEntry {
  std::optional<std::string> artist;
  std::optional<std::string> track;
  std::optional<std::string> genre;
};
std::string itunes_body(const std::vector<ITunesEntry>& results);

/// One Deezer album; absent members are left out of the body.
struct DeezerEntry {
  std::optional<std::string> artist;
  std::optional<long long> genre_id;
};
std::string deezer_body(const std::vector<DeezerEntry>& albums);

/// An iTunes or Deezer body that finds nothing.
inline constexpr const char* itunes_nothing = R"({"resultCount":0,"results":[]})";
inline constexpr const char* deezer_nothing = R"({"data":[],"total":0})";

}  // namespace tg::test
