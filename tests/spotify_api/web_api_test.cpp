// The Web API client against a fake on 127.0.0.1: the retry rule's waits measured from the
// fake's arrival times (every case of the rule, run side by side), the texts of the statuses
// that end a call, a body that is not the record, a closed port, and the one shared client.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>

#include "spotify_api/web_api.hpp"
#include "support/fake_catalogue.hpp"
#include "support/fake_spotify.hpp"
#include "support/loopback_client.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

using test::SpotifyReply;
using test::SpotifyRequest;
using Clock = std::chrono::steady_clock;

// Answers each path with its own script, one reply per attempt (the last repeats).
class ScriptedApi {
 public:
  // Replaces the whole script of the path but leaves its served count alone. A path that was
  // already asked twice would go on from index 2 of the new script, or from its last reply if that
  // is shorter.
  void script(const std::string& path, std::vector<SpotifyReply> replies) {
    std::lock_guard lock(mutex_);
    scripts_[path] = std::move(replies);
  }
  // Lookup and counting happen under one lock, so parallel requests for the same path each take
  // their own place in the script.
  SpotifyReply answer(const SpotifyRequest& request) {
    std::lock_guard lock(mutex_);
    auto it = scripts_.find(request.path);
    if (it == scripts_.end()) return {404, "no script"};
    // The old count is the index: the first request gets reply 0, the second reply 1. The count is
    // kept per path, so cases running side by side don't use up each other's replies.
    const std::size_t n = served_[request.path]++;
    // The index is held at the last reply, so a script of one reply answers every attempt with it.
    // A script needs at least one reply, because size() - 1 would wrap around on an empty one.
    return it->second[std::min(n, it->second.size() - 1)];
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<SpotifyReply>> scripts_;
  std::map<std::string, std::size_t> served_;
};

// Member order matters. The fake's callback uses api, env takes its values from the running fake,
// and app is built once those values are in place. Destruction runs the other way, so app is gone
// before the environment is restored and the fake stops.
struct WebApiFixture {
  ScriptedApi api;
  test::FakeSpotify fake{[this](const SpotifyRequest& r) { return api.answer(r); }};
  test::ScopedEnv env{fake.env()};
  test::TestApp app;
  test::LoopbackClients clients;
  WebApiFixture() { test::use_loopback_clients(*app.app, clients); }

  // Filters by path, because the fake keeps the requests of all the cases in one list.
  std::vector<Clock::time_point> arrivals(const std::string& path) const {
    std::vector<Clock::time_point> times;
    for (const auto& request : fake.requests())
      if (request.path == path) times.push_back(request.arrived);
    return times;
  }
};

// nullopt leaves the Retry-After header out, while an empty string sends it with no value. The
// rule is tested with both.
SpotifyReply too_many(std::optional<std::string> retry_after) {
  SpotifyReply reply{429, "{\"error\":\"slow down\"}"};
  if (retry_after) reply.headers.push_back({"Retry-After", *retry_after});
  return reply;
}

const SpotifyReply me_ok{200, R"({"display_name":"Ana"})"};

TEST(SpotifyWebApi, RetryWaitsMeasuredFromArrivals) {
  WebApiFixture f;
  constexpr auto unit = std::chrono::milliseconds(400);  // one second of the rule
  // Shrinks the rule's second before any call starts. The longest wait, 12 units, then takes 4.8
  // seconds instead of 12.
  spotify_services(*f.app.app).retry_second = unit;

  struct Case {
    const char* name;
    std::vector<SpotifyReply> replies;
    // One entry per retry, so the case expects waits.size() + 1 requests in all.
    std::vector<int> waits;    // between arrivals, in units
    int final_wait = 0;        // after the last arrival, before the call ends
    bool succeeds = true;
  };
  // A header that is absent or can't be read as a whole number makes the wait follow the attempt:
  // 1, 2, 3, 4, then 5 units. That is why "1.5" twice gives 1 and 2. A readable number is used as
  // it is, up to 12, so "99" waits 12 and "0" retries at once.
  const std::vector<Case> cases = {
      {"absent", {too_many(std::nullopt), me_ok}, {1}},
      {"empty", {too_many(""), me_ok}, {1}},
      {"two", {too_many("2"), me_ok}, {2}},
      {"plus_three", {too_many("+3"), me_ok}, {3}},
      // Spaces around a field value are not part of it: the client reads "4".
      {"spaced_four", {too_many("  4"), me_ok}, {4}},
      {"letters", {too_many("x"), me_ok}, {1}},
      {"fraction", {too_many("1.5"), too_many("1.5"), me_ok}, {1, 2}},
      {"above_twelve", {too_many("99"), me_ok}, {12}},
      {"zero", {too_many("0"), too_many("0"), me_ok}, {0, 0}},
      {"ok_on_the_fifth", {too_many({}), too_many({}), too_many({}), too_many({}), me_ok}, {1, 2, 3, 4}},
      {"five_in_a_row", {too_many({})}, {1, 2, 3, 4}, 5, false},
  };

  // Each future also carries the time its call ended, since the wait after a last refusal is
  // followed by no arrival. Declared after f, the futures are destroyed first, and the destructor
  // of a std::async future waits for its thread, so an early return from an ASSERT leaves no call
  // using a dead fixture.
  std::vector<std::future<std::pair<Result<MeResponse>, Clock::time_point>>> calls;
  for (const auto& c : cases) {
    const std::string path = std::string("/v1/case/") + c.name;
    f.api.script(path, c.replies);
    // launch::async puts each call on its own thread, so the test lasts about as long as its
    // slowest case, not the sum of them. The URL is captured by value because path ends with the
    // loop body.
    calls.push_back(std::async(std::launch::async, [&f, url = f.fake.base() + path] {
      auto result = spotify_api_get<MeResponse>(*f.app.app, "tok", url);
      return std::pair{std::move(result), Clock::now()};
    }));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // get() waits for the call to end, so the arrivals read next are complete for this case.
    auto [result, ended] = calls[i].get();
    const auto times = f.arrivals(std::string("/v1/case/") + c.name);
    ASSERT_EQ(times.size(), c.waits.size() + 1) << c.name;
    for (std::size_t k = 0; k < c.waits.size(); ++k) {
      const auto gap = times[k + 1] - times[k];
      // A wait of 2 units must fall from 800 ms up to, but not including, 1200 ms. A wait of 0
      // must stay under 400 ms, which tells it apart from the fallback of 1.
      EXPECT_GE(gap, unit * c.waits[k]) << c.name << " wait " << k;
      EXPECT_LT(gap, unit * (c.waits[k] + 1)) << c.name << " wait " << k;
    }
    if (c.succeeds) {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      EXPECT_EQ(result->display_name, "Ana") << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), spotify_too_many_requests_text);
      // The fifth refusal is still followed by its wait, here 5 units or 2000 ms, before the error
      // is returned.
      EXPECT_GE(ended - times.back(), unit * c.final_wait) << c.name;
    }
  }
}

TEST(SpotifyWebApi, StatusesThatEndTheCall) {
  WebApiFixture f;
  struct Case {
    const char* name;
    SpotifyReply reply;
    std::string error;
  };
  const std::string spaced_json = " {\"error\":{\"status\":400,\"message\":\"bad\"}}\n";
  // A body with text is quoted whole in the error, including its leading space and final newline,
  // while a blank one gives way to the status number. 204 is not treated as an error status: its
  // empty body fails at decoding, like the two bad 200 answers.
  const Case cases[] = {
      {"unauthorised", {401, R"({"error":"expired"})"}, "Session Spotify expirée. Reconnecte-toi."},
      {"refused", {403, R"({"error":"forbidden"})"}, std::string(spotify_refused_text)},
      {"blank_server_error", {500, "  "}, "Spotify API : HTTP 500"},
      {"bad_request_with_body", {400, spaced_json}, "Spotify API : " + spaced_json},
      {"no_content", {204, ""}, "error decoding response body"},
      {"not_json", {200, "<html>"}, "error decoding response body"},
      {"not_the_record", {200, R"({"display_name":5})"}, "error decoding response body"},
  };
  for (const auto& c : cases) f.api.script(std::string("/v1/status/") + c.name, {c.reply});
  for (const auto& c : cases) {
    const auto result = spotify_api_get<MeResponse>(*f.app.app, "tok", f.fake.base() + "/v1/status/" + c.name);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  for (const auto& request : f.fake.requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.authorization, "Bearer tok");
    EXPECT_EQ(request.body, "");
  }
  EXPECT_EQ(f.fake.requests().size(), std::size(cases));  // none of them is retried
}

TEST(SpotifyWebApi, ClosedPortIsARequestNotSent) {
  test::TestApp app;
  test::LoopbackClients clients;
  test::use_loopback_clients(*app.app, clients);
  // No fake runs in this test. The expected error repeats the full URL, path included.
  const std::string url = test::closed_local_base() + "/v1/me";
  const auto result = spotify_api_get<MeResponse>(*app.app, "tok", url);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "error sending request for url (" + url + ")");
}

TEST(SpotifyWebApi, ConcurrentCallsShareTheOneClient) {
  WebApiFixture f;
  f.api.script("/v1/me", {me_ok});
  std::vector<std::future<Result<MeResponse>>> calls;
  for (int i = 0; i < 8; ++i)
    calls.push_back(std::async(std::launch::async, [&f] {
      return spotify_api_get<MeResponse>(*f.app.app, "tok", spotify_api_url(*f.app.app, "/v1/me"));
    }));
  for (auto& call : calls) EXPECT_TRUE(call.get());
  // Eight overlapping calls must end up with one client. If each call, or each of two racing
  // threads, built its own, the count would be above 1.
  EXPECT_EQ(f.clients.made, 1u);
  EXPECT_EQ(f.clients.last_settings.total_timeout, std::chrono::seconds(18));
  EXPECT_EQ(f.clients.last_settings.idle_lifetime, std::chrono::seconds(90));
  EXPECT_EQ(f.clients.last_settings.idle_per_host, 28u);
  EXPECT_EQ(f.fake.requests().size(), 8u);
}

}  // namespace
}  // namespace tg

namespace tg {
namespace {

// The program's own clients (net/), not the test's: the rule and the token request on them.
TEST(SpotifyWebApi, OnTheProgramsHttpLayer) {
  ScriptedApi api;
  test::FakeSpotify fake{[&api](const SpotifyRequest& r) { return api.answer(r); }};
  test::ScopedEnv env{fake.env()};
  test::TestApp app;
  // Retry-After "0" makes the retry immediate, so the test needs no shortened retry_second.
  api.script("/v1/me", {too_many("0"), me_ok});
  const auto me = spotify_api_get<MeResponse>(*app.app, "tok", spotify_api_url(*app.app, "/v1/me"));
  ASSERT_TRUE(me) << me.error();
  EXPECT_EQ(me->display_name, "Ana");

  // The redirect points at /v1/me, whose script has reached its 200 reply. A client that followed
  // it would show status 200 and a fourth request, and a 307 keeps method and body, so the refresh
  // token would be sent along.
  api.script("/api/token", {SpotifyReply{307, "", {{"Location", fake.base() + "/v1/me"}}}});
  const Response answer = send_token_request(*app.app, {{"refresh_token", "R"}});
  EXPECT_EQ(answer.status, 307);  // handed back, not followed with the token
  const auto requests = fake.requests();
  // Two requests come from /v1/me, the 429 and then the 200, and one from the token call, which is
  // therefore at index 2.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].authorization, "Bearer tok");
  EXPECT_EQ(requests[2].content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[2].body, "refresh_token=R");
}

}  // namespace
}  // namespace tg
