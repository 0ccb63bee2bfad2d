// The wait for the browser's redirect on the loopback listener: stray requests are answered and
// ignored, silent connections do not hold the callback back, only the callback ends the wait,
// and the time limit or the program's closing ends it when nothing comes.

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <stop_token>
#include <thread>
#include <vector>

#include "net/loopback_listener.hpp"
#include "spotify_api/browser_sign_in.hpp"
#include "spotify_api/oauth_callback.hpp"
#include "support/connection_flood.hpp"
#include "support/raw_socket.hpp"

namespace tg {
namespace {

using namespace std::chrono_literals;

// A port probe: connects and goes away without a word.
void probe(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The address and the port must be in network byte order, hence htonl here and htons below.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // The system completes the connection from the listen queue, so this succeeds even before the
  // waiting thread has accepted it.
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

TEST(OAuthListener, StrayRequestsAreAnsweredAndTheCallbackEndsTheWait) {
  // Port 0 lets the system choose a free port, which port() then reports; tests running side by
  // side do not collide.
  auto listener = LoopbackListener::open(0);
  ASSERT_TRUE(listener) << listener.error();
  // The wait blocks until it ends, so it runs on its own thread while the test plays the browser.
  // The lambda refers to the listener, which must be declared first: the destructor of a future
  // from std::async waits for its thread, so an early return from the test still joins the wait
  // before the listener goes away.
  auto code = std::async(std::launch::async, [&] { return wait_for_oauth_callback(*listener, "S", 20s); });
  httplib::Client browser("127.0.0.1", listener->port());
  probe(listener->port());
  for (const char* stray : {"/favicon.ico", "/callback", "/callback?state=S", "/other?code=abc&state=S"}) {
    auto answer = browser.Get(stray);
    ASSERT_TRUE(answer) << stray;
    EXPECT_EQ(answer->status, 404) << stray;
  }
  // A zero wait only polls: timeout means that the wait is still running after the probe and the
  // four stray requests.
  EXPECT_EQ(code.wait_for(0s), std::future_status::timeout);
  auto page = browser.Get("/callback?code=abc&state=S");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page->body, oauth_result_page(true));
  auto result = code.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "abc");
}

// A callback with a bad verdict ends the wait as a good one does. The browser gets the same
// failure page for each cause, and only the error returned to the program tells them apart.
TEST(OAuthListener, CallbacksThatFailShowTheFailurePage) {
  struct Case {
    const char* why;
    std::string target, error;
  } cases[] = {
      {"refused", "/callback?error=access_denied&state=S", "Spotify a refusé la connexion (access_denied)."},
      {"wrong state", "/callback?code=abc&state=T", "État OAuth invalide."},
      {"empty code", "/callback?code=&state=S", "Spotify n’a pas renvoyé de code."},
  };
  for (const auto& c : cases) {
    // Each row needs a listener and a wait of its own, because even a failing callback ends the
    // wait that answered it.
    auto listener = LoopbackListener::open(0);
    ASSERT_TRUE(listener) << listener.error();
    auto code = std::async(std::launch::async, [&] { return wait_for_oauth_callback(*listener, "S", 20s); });
    httplib::Client browser("127.0.0.1", listener->port());
    auto page = browser.Get(c.target);
    ASSERT_TRUE(page) << c.why;
    EXPECT_EQ(page->body, oauth_result_page(false)) << c.why;
    auto result = code.get();
    ASSERT_FALSE(result) << c.why;
    EXPECT_EQ(result.error(), c.error) << c.why;
  }
}

TEST(OAuthListener, TheTimeLimitEndsTheWait) {
  auto listener = LoopbackListener::open(0);
  ASSERT_TRUE(listener) << listener.error();
  auto code = std::async(std::launch::async, [&] { return wait_for_oauth_callback(*listener, "S", 300ms); });
  httplib::Client browser("127.0.0.1", listener->port());
  // Whether this is answered depends on its arriving within the 300 ms, so the answer is not
  // checked; what counts is that the wait still ends with the time limit's text.
  auto stray = browser.Get("/favicon.ico");
  auto result = code.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Connexion Spotify annulée (délai dépassé).");
}

TEST(OAuthListener, TheCallbackGetsThroughWhileSilentAndSlowConnectionsWait) {
  auto listener = LoopbackListener::open(0);
  ASSERT_TRUE(listener) << listener.error();
  auto code = std::async(std::launch::async, [&] { return wait_for_oauth_callback(*listener, "S", 60s); });
  // Keeping the sockets in the vector makes them last for the whole test; temporaries would be
  // gone before the browser connects.
  std::vector<test::RawSocket> waiting;
  for (int i = 0; i < 10; ++i) {
    waiting.emplace_back(listener->port());
    // Connections 0, 2, 4, 6 and 8 stay silent, while 1, 3, 5, 7 and 9 send this. It names the
    // callback's path and a code, but without the end of the head it must not count as the
    // callback.
    if (i % 2 == 1) waiting.back().send("GET /callback?code=slow");  // a head that never ends
  }
  httplib::Client browser("127.0.0.1", listener->port());
  // 10 seconds is well under the 60 of the wait, so a redirect held up by the other connections
  // fails here and not when the whole wait runs out.
  browser.set_read_timeout(10);
  auto page = browser.Get("/callback?code=abc&state=S");
  ASSERT_TRUE(page) << "the redirect waited behind the silent connections";
  EXPECT_EQ(page->body, oauth_result_page(true));
  ASSERT_EQ(code.wait_for(10s), std::future_status::ready);
  auto result = code.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "abc");
}

TEST(OAuthListener, TheCallbackGetsThroughAFloodOfConnections) {
  // A low descriptor limit says nothing about the listener, so the test is skipped and not failed.
  if (!test::allow_open_files(4096)) GTEST_SKIP() << "this process may not open 4,096 descriptors";
  struct Case {
    const char* why;
    std::chrono::milliseconds pause;  // between the request line and the rest of the head
  } cases[] = {
      {"the head at once", 0ms},
      {"the request line, then the rest of the head", 400ms},
  };
  for (const auto& c : cases) {
    auto listener = LoopbackListener::open(0);
    ASSERT_TRUE(listener) << listener.error();
    const std::uint16_t port = listener->port();
    auto code = std::async(std::launch::async, [&] { return wait_for_oauth_callback(*listener, "S", 60s); });
    // Declared after the future, so it is destroyed first when the scope ends, before the future's
    // destructor waits for its thread.
    test::ConnectionFlood flood(port, {1500, "", 1s});
    // The browser connects only after the flood is well under way; without that a pass would prove
    // nothing.
    ASSERT_TRUE(flood.wait_opened(7000, 60s)) << c.why << ": the flood did not get going";
    test::RawSocket browser(port);
    ASSERT_TRUE(browser.connected()) << c.why;
    // The head goes out in two pieces. In the second row this connection stays unfinished for 400
    // ms among the flood's, and the listener must still keep it to the end.
    browser.send("GET /callback?code=abc&state=S HTTP/1.1\r\n");
    std::this_thread::sleep_for(c.pause);
    browser.send("Host: 127.0.0.1:" + std::to_string(port) + "\r\nAccept: text/html\r\n\r\n");
    // The raw text read here includes the status line and headers, so the page is searched for in
    // it and not compared whole.
    const std::string page = browser.read_until("</html>", 30s);
    EXPECT_NE(page.find(oauth_result_page(true)), std::string::npos) << c.why << ": " << page.substr(0, 200);
    ASSERT_EQ(code.wait_for(30s), std::future_status::ready) << c.why;
    auto result = code.get();
    ASSERT_TRUE(result) << c.why << ": " << result.error();
    EXPECT_EQ(*result, "abc") << c.why;
    // Shows that the listener was really under pressure: had it closed few connections, the
    // callback would have met no competition.
    EXPECT_GT(flood.closed(), 1000u) << c.why << ": the listener made room";
  }
}

TEST(OAuthListener, TheProgramClosingEndsTheWait) {
  auto listener = LoopbackListener::open(0);
  ASSERT_TRUE(listener) << listener.error();
  std::stop_source closing;
  // The limit of 180 seconds lies far beyond the 10 allowed below, so an end within those 10 can
  // only come from the stop.
  auto code = std::async(std::launch::async,
                         [&] { return wait_for_oauth_callback(*listener, "S", 180s, closing.get_token()); });
  // An open connection that sends nothing must not hold the wait back when the stop comes.
  test::RawSocket silent(listener->port());
  // Gives the wait time to start, so that the stop reaches it while it is running.
  std::this_thread::sleep_for(100ms);
  closing.request_stop();
  ASSERT_EQ(code.wait_for(10s), std::future_status::ready) << "the wait ran on after the stop";
  auto result = code.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), oauth_closing_text);
}

TEST(OAuthListener, TheSecondPortServesWhenTheFirstIsTaken) {
  // Both listeners live to the end of the test, which keeps their ports taken.
  auto first = LoopbackListener::open(0), second = LoopbackListener::open(0);
  ASSERT_TRUE(first && second);
  // The ports are tried in order: the first one is taken, so the bind moves on to 0, where the
  // system gives a free port.
  auto fallback = bind_callback_listener({first->port(), 0});
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_NE(fallback->port(), first->port());
  auto none = bind_callback_listener({first->port(), second->port()});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Impossible d’ouvrir le port local 41821. Ferme une ancienne tentative puis réessaie.");
}

}  // namespace
}  // namespace tg
