// The client layer: what each request sends (method, headers, bearer, form and JSON bodies),
// what an answer gives back (status, body, headers by name), each client's redirect policy, time
// limit and body limit, kept connections, and calls from several threads at once.

#include <gtest/gtest.h>

#include <thread>

#include "net/http_client.hpp"
#include "support/echo_server.hpp"

namespace tg {
namespace {

using namespace std::chrono_literals;

// Shared starting point: tests that need another redirect policy or limit change their own copy.
// The total limit also keeps a request that hangs from blocking the run.
ClientSettings test_settings() {
  ClientSettings settings;
  settings.user_agent = "Tunegrove-test/1";
  settings.total_timeout = 5s;
  settings.connect_timeout = 2s;
  return settings;
}

// The request's url holds only the path, because the server's address is not known until the test
// has started it. An empty `content_type` or `authorization` means that the header is expected to
// be absent.
struct SendCase {
  const char* why;
  Request request;
  const char* method;
  const char* content_type;
  const char* body;
  const char* authorization;
};

class Sends : public ::testing::TestWithParam<SendCase> {};

TEST_P(Sends, MethodHeadersAndBodyAsGiven) {
  const auto& c = GetParam();
  test::EchoServer server;
  HttpClient client(test_settings());
  // GetParam() gives a const reference, so the url is completed on a copy.
  Request request = c.request;
  request.url = server.base() + request.url;
  const Response response = client.send(request);
  // gtest evaluates the streamed message only when the assertion fails, which is when `error`
  // holds a value to dereference.
  ASSERT_FALSE(response.error) << *response.error;
  EXPECT_EQ(response.status, 200);
  const auto seen = server.requests();
  // ASSERT rather than EXPECT, since the lines below index the first request.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, c.method);
  EXPECT_EQ(seen[0].body, c.body);
  EXPECT_EQ(seen[0].headers.count("expect"), 0u) << "no 100-continue round trip";
  EXPECT_EQ(seen[0].headers.at("user-agent"), "Tunegrove-test/1");
  // Maps a missing header to an empty string, so the table can express absence without `at`
  // throwing. Names are looked up in lower case.
  auto header = [&](const char* name) {
    auto it = seen[0].headers.find(name);
    return it == seen[0].headers.end() ? std::string() : it->second;
  };
  EXPECT_EQ(header("content-type"), c.content_type);
  EXPECT_EQ(header("authorization"), c.authorization);
}

// In the form case the "&" and "=" that separate fields stay raw, while the same characters inside
// a value are escaped: "a b&c=d/é" becomes a%20b%26c%3Dd%2F%C3%A9. The space is %20, not "+", and
// "é" gives two escapes because it is two bytes in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sends,
    ::testing::Values(
        SendCase{"get_with_bearer", Request::get("/v1/me").bearer("tok.en"), "GET", "", "", "Bearer tok.en"},
        SendCase{"form_fields_percent_encoded",
                 Request::post("/api/token").form({{"grant_type", "authorization_code"}, {"code", "a b&c=d/é"}}),
                 "POST", "application/x-www-form-urlencoded",
                 "grant_type=authorization_code&code=a%20b%26c%3Dd%2F%C3%A9", ""},
        SendCase{"json_body_as_given", Request::put("/v1/me/tracks").json(R"({"ids":["a"]})").bearer("t"), "PUT",
                 "application/json", R"({"ids":["a"]})", "Bearer t"},
        SendCase{"delete_without_body", Request::remove("/dictionary/artists/x"), "DELETE", "", "", ""},
        SendCase{"own_header", Request::get("/x").header("Accept-Language", "fr"), "GET", "", "", ""}),
    [](const auto& info) { return std::string(info.param.why); });

TEST(HttpClient, HeadersReadByNameWhateverTheirCase) {
  test::EchoServer server([](const test::SeenRequest&) {
    return test::EchoReply{429, "slow down", {{"Retry-After", "3"}, {"X-Two", "first"}}, {}};
  });
  HttpClient client(test_settings());
  const Response response = client.send(Request::get(server.base() + "/limited"));
  ASSERT_FALSE(response.error);
  EXPECT_EQ(response.status, 429);
  EXPECT_FALSE(response.succeeded()) << "a complete answer outside 2xx is no success, yet no error";
  EXPECT_EQ(response.body, "slow down");
  EXPECT_EQ(response.header("retry-after"), "3");
  EXPECT_EQ(response.header("RETRY-AFTER"), "3");
  // A header that was not sent is nullopt, distinct from one sent with an empty value.
  EXPECT_EQ(response.header("Missing"), std::nullopt);
}

// Two clients ask the same server for the same path and differ only in policy, so the different
// outcomes come from the settings.
TEST(HttpClient, RedirectPolicyIsTheClients) {
  test::EchoServer server([](const test::SeenRequest& seen) {
    if (seen.target == "/old") return test::EchoReply{302, "", {{"Location", "/new"}, {"X-Hop", "old"}}, {}};
    return test::EchoReply{200, "arrived", {{"X-Hop", "new"}}, {}};
  });
  ClientSettings following = test_settings();
  following.redirects = RedirectPolicy::follow_http;
  // The temporary client is destroyed at the end of this statement; the Response is read
  // afterwards and so must hold its own data.
  const Response followed = HttpClient(following).send(Request::get(server.base() + "/old"));
  EXPECT_EQ(followed.status, 200);
  EXPECT_EQ(followed.body, "arrived");
  EXPECT_EQ(followed.header("X-Hop"), "new") << "headers of the last answer only";

  ClientSettings refusing = test_settings();
  refusing.redirects = RedirectPolicy::refuse;
  const Response kept = HttpClient(refusing).send(Request::get(server.base() + "/old"));
  EXPECT_EQ(kept.status, 302);
  EXPECT_EQ(kept.header("Location"), "/new");
}

// One client carries both limits, and each target breaks just one: /slow answers after 2s against
// 300ms, /big sends 4096 bytes against 1024.
TEST(HttpClient, TimeAndBodyLimitsEndTheRequestWithAnError) {
  test::EchoServer server([](const test::SeenRequest& seen) {
    if (seen.target == "/slow") return test::EchoReply{200, "late", {}, 2s};
    return test::EchoReply{200, std::string(4096, 'x'), {}, {}};
  });
  ClientSettings settings = test_settings();
  settings.total_timeout = 300ms;
  settings.max_body_bytes = 1024;
  HttpClient client(settings);
  const auto before = std::chrono::steady_clock::now();
  const Response slow = client.send(Request::get(server.base() + "/slow"));
  // The bound lies below the server's 2s delay, so passing shows the client gave up before the
  // answer came, with slack for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms);
  ASSERT_TRUE(slow.error);
  EXPECT_EQ(slow.status, 0);
  // The same client is used again after a timeout. Although the server answers 200, the status
  // must read 0, because the body was not accepted in full.
  const Response big = client.send(Request::get(server.base() + "/big"));
  EXPECT_EQ(big.error, "answer body too large");
  EXPECT_EQ(big.status, 0);
}

// The client's source port identifies the TCP connection: a new connection would normally come
// from another port, so equal ports show reuse.
TEST(HttpClient, KeepsTheConnectionBetweenRequests) {
  test::EchoServer server;
  HttpClient client(test_settings());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.send(Request::get(server.base() + "/again")).succeeded());
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].client_port, seen[0].client_port);
  EXPECT_EQ(seen[2].client_port, seen[0].client_port);
}

// The 50ms delay makes the eight calls overlap at the server; with calls made one after another,
// the in-flight maximum would stay at 1. Echoing the target shows that each caller gets its own
// answer.
TEST(HttpClient, CallsFromSeveralThreadsAtOnce) {
  test::EchoServer server([](const test::SeenRequest& seen) { return test::EchoReply{200, seen.target, {}, 50ms}; });
  HttpClient client(test_settings());
  std::vector<std::thread> threads;
  // Sized before the threads start, so the elements never move and each thread writes only its
  // own. `i` is captured by value because the loop goes on changing it.
  std::vector<std::string> bodies(8);
  for (std::size_t i = 0; i < bodies.size(); ++i)
    threads.emplace_back([&, i] { bodies[i] = client.send(Request::get(server.base() + "/t" + std::to_string(i))).body; });
  // Joining first makes the threads' writes visible to the checks below.
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(bodies[i], "/t" + std::to_string(i));
  EXPECT_GT(server.max_in_flight(), 1u) << "callers do not wait for each other";
}

// Port 1 on loopback normally has no listener, so the connection is refused at once. The ftp
// address must fail because of its scheme.
TEST(HttpClient, NoServerGivesAnErrorNotAStatus) {
  HttpClient client(test_settings());
  const Response response = client.send(Request::get("http://127.0.0.1:1/nothing"));
  ASSERT_TRUE(response.error);
  EXPECT_EQ(response.status, 0);
  const Response refused = client.send(Request::get("ftp://127.0.0.1/file"));
  EXPECT_TRUE(refused.error) << "only http and https";
}

}  // namespace
}  // namespace tg
