#pragma once
// A stand-in for the cloud knowledge service on 127.0.0.1 (on the recorded server of
// fake_spotify.hpp, whose request log it keeps): "/auth/refresh" issues fresh tokens,
// "/knowledge/mirror" keeps each uploaded payload and answers how many artists it holds,
// "/knowledge/pool" answers the entries its pool holds for the keys asked (decoded from the
// raw target, which may be tens of kilobytes long) plus any extra entries. A test may fix the
// answer of one path instead.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_spotify.hpp"

namespace tg::test {

using CloudRequest = SpotifyRequest;
using CloudReply = SpotifyReply;

struct CloudPoolGenre {
  std::string parent;
  std::string sub;
};

class FakeCloud {
 public:
  FakeCloud();

  std::string base() const { return server_.base(); }
  std::vector<CloudRequest> requests() const { return server_.requests(); }
  /// The logged requests of one path.
  std::vector<CloudRequest> requests_to(std::string_view path) const;

  /// The tokens "/auth/refresh" issues.
  static constexpr const char* issued_access = "fresh-access";
  static constexpr const char* issued_refresh = "fresh-refresh";
  static constexpr std::int64_t issued_expiry = 4102444800000;

  void put_pool(const std::string& key, std::string parent, std::string sub);
  /// Entries answered to every pool query, whatever it asks (raw JSON objects).
  void add_extra_entry(std::string entry_json);
  /// Answers every request of `path` with `reply`.
  void answer(const std::string& path, CloudReply reply);

  /// The keys of one pool query, decoded from its target.
  static std::vector<std::string> pool_keys(const CloudRequest& request);

 private:
  CloudReply respond(const CloudRequest& request);

  mutable std::mutex mutex_;
  std::map<std::string, CloudPoolGenre> pool_;
  std::vector<std::string> extra_entries_;
  std::map<std::string, CloudReply> fixed_;
  FakeSpotify server_;  // last: it stops before the state it reads goes
};

}  // namespace tg::test
