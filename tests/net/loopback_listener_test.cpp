// The sign-in's loopback listener: the request line handed over as sent and the caller's answer
// delivered, the wait's time limit, a busy port, and a connection with no request line dropped.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "net/http_client.hpp"
#include "net/loopback_listener.hpp"

namespace tg {
namespace {

using namespace std::chrono_literals;

// Builds a new client for each call, so no connection is shared between calls. Returning the
// temporary directly needs no copy or move.
HttpClient browser() {
  ClientSettings settings;
  settings.user_agent = "browser";
  settings.total_timeout = 5s;
  return HttpClient(settings);
}

// Port 0 lets the system pick a free port, which port() then reports.
TEST(LoopbackListener, HandsOverTheRequestLineAndSendsTheAnswer) {
  auto listener = LoopbackListener::open(0);
  ASSERT_TRUE(listener) << listener.error();
  ASSERT_NE(listener->port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(listener->port()) + "/callback?code=a%2Fb&state=s1";
  // send() blocks until the answer arrives, so it needs its own thread while this one accepts and
  // answers.
  auto answered = std::async(std::launch::async, [url] { return browser().send(Request::get(url)); });
  auto request = listener->accept(5s);
  // Two layers are checked before use: the outer one is false on an error, the inner one is empty
  // when the time ran out.
  ASSERT_TRUE(request && *request);
  EXPECT_EQ((*request)->method(), "GET");
  EXPECT_EQ((*request)->target(), "/callback?code=a%2Fb&state=s1") << "not decoded";
  EXPECT_EQ((*request)->request_line(), "GET /callback?code=a%2Fb&state=s1 HTTP/1.1");
  ASSERT_TRUE((*request)->answer(200, "text/html; charset=utf-8", "<p>Connecté</p>"));
  // Must follow answer(): waiting here earlier would block until the browser's 5s limit.
  const Response response = answered.get();
  ASSERT_FALSE(response.error) << *response.error;
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "<p>Connecté</p>");
  EXPECT_EQ(response.header("Connection"), "close");
}

TEST(LoopbackListener, WaitEndsWithNothingWhenNoOneCalls) {
  auto listener = LoopbackListener::open(0);
  ASSERT_TRUE(listener);
  const auto before = std::chrono::steady_clock::now();
  auto request = listener->accept(150ms);
  // Running out of time is no error: the outer result holds, and only the inner one is empty.
  ASSERT_TRUE(request);
  EXPECT_FALSE(*request);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 150ms);
}

// `first` stays in scope, so its port is still held at the second open.
TEST(LoopbackListener, BusyPortIsAnError) {
  auto first = LoopbackListener::open(0);
  ASSERT_TRUE(first);
  EXPECT_FALSE(LoopbackListener::open(first->port()));
}

TEST(LoopbackListener, ConnectionWithoutARequestLineIsDroppedAndTheWaitGoesOn) {
  auto listener = LoopbackListener::open(0);
  ASSERT_TRUE(listener);
  const std::uint16_t port = listener->port();
  // One thread makes both connections in turn, so the junk one comes first.
  auto junk_then_real = std::async(std::launch::async, [port] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Socket addresses take network byte order, hence htonl and htons.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // MSG_NOSIGNAL makes a send to a closed peer return an error rather than raise SIGPIPE, which
    // would end the test process.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
      (void)::send(fd, "junk\r\n\r\n", 8, MSG_NOSIGNAL);
    ::close(fd);
    return browser().send(Request::get("http://127.0.0.1:" + std::to_string(port) + "/callback?error=access_denied"));
  });
  // A single accept call has to pass over the junk connection and return the real request, within
  // one 5s limit.
  auto request = listener->accept(5s);
  ASSERT_TRUE(request && *request);
  EXPECT_EQ((*request)->target(), "/callback?error=access_denied");
  ASSERT_TRUE((*request)->answer(400, "text/plain", "refusé"));
  EXPECT_EQ(junk_then_real.get().status, 400);
}

}  // namespace
}  // namespace tg
