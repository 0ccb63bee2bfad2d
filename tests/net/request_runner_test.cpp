// The multi-handle runner: its in-flight limit, answers under their tags as they finish, a
// request started again under its tag after a wait, and an empty wait.

#include <gtest/gtest.h>

#include <set>

#include "net/request_runner.hpp"
#include "support/echo_server.hpp"

namespace tg {
namespace {

using namespace std::chrono_literals;

ClientSettings runner_settings() {
  ClientSettings settings;
  settings.user_agent = "Tunegrove-test/1";
  settings.total_timeout = 5s;
  return settings;
}

TEST(RequestRunner, NeverMoreInFlightThanItsLimit) {
  // The 60 ms make requests overlap at the server; instant answers could keep its peak at one and
  // fail the lower bound below.
  test::EchoServer server([](const test::SeenRequest& seen) { return test::EchoReply{200, seen.target, {}, 60ms}; });
  auto runner = RequestRunner::build(runner_settings(), 3);
  ASSERT_TRUE(runner);
  for (std::uint64_t tag = 0; tag < 10; ++tag) runner->start(tag, Request::get(server.base() + "/" + std::to_string(tag)));
  // Requests waiting for a free place count too: ten are in flight here although at most three
  // reach the server together.
  EXPECT_EQ(runner->in_flight(), 10u);
  std::set<std::uint64_t> answered;
  while (runner->in_flight() > 0) {
    for (FinishedRequest& done : runner->wait_finished()) {
      EXPECT_EQ(done.response.body, "/" + std::to_string(done.tag));
      // The insert fails for a tag already seen, so an answer delivered twice is caught.
      EXPECT_TRUE(answered.insert(done.tag).second);
    }
  }
  EXPECT_EQ(answered.size(), 10u);
  EXPECT_LE(server.max_in_flight(), 3u);
  EXPECT_GE(server.max_in_flight(), 2u);
}

TEST(RequestRunner, StartedAgainUnderItsTagAfterAWait) {
  int calls = 0;
  test::EchoServer server([&](const test::SeenRequest&) {
    // Only the first call is limited. The runner hands the 429 back as an ordinary answer, and the
    // caller decides to start again.
    return ++calls == 1 ? test::EchoReply{429, "", {{"Retry-After", "0"}}, {}} : test::EchoReply{200, "done", {}, {}};
  });
  auto runner = RequestRunner::build(runner_settings(), 4);
  ASSERT_TRUE(runner);
  runner->start(7, Request::get(server.base() + "/limited"));
  auto first = runner->wait_finished();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].response.status, 429);
  // Taken before the start, so the measured span cannot come out shorter than the delay.
  const auto before = std::chrono::steady_clock::now();
  runner->start(7, Request::get(server.base() + "/limited"), 250ms);
  // A request still serving its delay is already in flight; otherwise a loop on in_flight() would
  // end too early.
  EXPECT_EQ(runner->in_flight(), 1u);
  // A wait may return empty while the delay runs, hence the loop before second[0] is read.
  std::vector<FinishedRequest> second;
  while (second.empty()) second = runner->wait_finished();
  EXPECT_GE(std::chrono::steady_clock::now() - before, 250ms);
  EXPECT_EQ(second[0].tag, 7u);
  EXPECT_EQ(second[0].response.body, "done");
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST(RequestRunner, NothingToWaitForGivesAnEmptyList) {
  auto runner = RequestRunner::build(runner_settings(), 2);
  ASSERT_TRUE(runner);
  EXPECT_TRUE(runner->wait_finished().empty());
  // Nothing is expected to listen on port 1, so the failed connection must arrive as a finished
  // request carrying an error.
  runner->start(1, Request::get("http://127.0.0.1:1/closed"));
  auto finished = runner->wait_finished();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_TRUE(finished[0].response.error);
  EXPECT_EQ(runner->in_flight(), 0u);
}

}  // namespace
}  // namespace tg
