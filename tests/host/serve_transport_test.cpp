// The --serve form in process: token, host and origin checks, the page, the bridge routes,
// local files and the event stream, through real HTTP on 127.0.0.1.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "host/serve.hpp"
#include "startup/setup.hpp"
#include "support/connection_flood.hpp"
#include "support/raw_socket.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace tg {
namespace {

namespace fs = std::filesystem;

// What the page's encodeURIComponent gives for a path.
std::string file_url(const fs::path& path) {
  // Letters, digits and the nine marks in the list pass unchanged and every other byte becomes a
  // percent sign and two hex digits. The slashes of the path are encoded too, so the whole path is
  // one segment after the prefix: "/a b" ends up as "%2Fa%20b".
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string url = "/__tunegrove/file/";
  // The byte has to be unsigned: std::isalnum is undefined for negative values, and a negative
  // shift would index outside the hex table. A UTF-8 "é" is the bytes C3 A9 and gives "%C3%A9".
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(hex[c >> 4]);
      url.push_back(hex[c & 15]);
    }
  }
  return url;
}

// Runs the real server and its App inside the test process, one pair for each test. The members
// build on one another in the order they are declared: the form takes the context, and the app
// takes the form's events and shell.
struct ServeFixture {
  explicit ServeFixture(bool test_hooks = true)
      : form(context, ServeOptions{0, test_hooks}), app(form.events(), form.shell()) {
    // The app is set up before the form starts, so no request can meet a half-built one. EXPECT is
    // used because ASSERT returns from the function, which a constructor does not allow; a failed
    // start is recorded and the test goes on.
    auto ready = setup_app(app);
    EXPECT_TRUE(ready) << (ready ? "" : ready.error());
    auto started = form.start(app);
    EXPECT_TRUE(started) << (started ? "" : started.error());
  }
  // The server stops before the App it serves goes.
  ~ServeFixture() { form.stop(); }

  // Takes the extra headers by value and adds the token to that copy, so a test can set its own
  // Host, Origin or Range and still be let through.
  httplib::Headers authorised(httplib::Headers extra = {}) const {
    extra.emplace("X-Tunegrove-Token", form.token());
    return extra;
  }
  // Each call gives a new client with its own connection, so one request's state cannot carry over
  // to the next. The 10 s limit turns a server that does not answer into a failed result, not a
  // hung test.
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", form.port());
    c.set_read_timeout(10);
    return c;
  }
  httplib::Result post(const std::string& path, const Json& body) {
    return client().Post(path, authorised(), body.dump(), "application/json");
  }
  // Does not throw on a bad answer: no answer gives the string "no answer" and a body that is not
  // JSON gives a discarded value, neither of which equals an expected object. The HTTP status is
  // not looked at here.
  Json post_json(const std::string& path, const Json& body) {
    auto res = post(path, body);
    if (!res) return Json("no answer");
    return Json::parse(res->body, nullptr, false);
  }

  /// The head of a request written by hand, with the token unless `with_token` is false.
  std::string head(std::string_view request_line, std::string_view extra = "", bool with_token = true) const {
    // Each line in `extra` must bring its own "\r\n", because the one added last is the blank line
    // that ends the head. Whatever a test sends after this text is therefore body.
    std::string text = std::string(request_line) + "\r\nHost: 127.0.0.1:" + std::to_string(form.port()) + "\r\n";
    if (with_token) text += "X-Tunegrove-Token: " + form.token() + "\r\n";
    return text + std::string(extra) + "\r\n";
  }
  // Sends the smallest useful call, without "args", over a connection of its own. The tests that
  // hold other connections open use it to see whether a new caller is still answered.
  Json invoke_probe() {
    auto c = client();
    auto res = c.Post("/__tunegrove/invoke", authorised(), R"({"cmd":"active_spotify_profile"})", "application/json");
    return res ? Json::parse(res->body, nullptr, false) : Json("no answer");
  }

  // Keep this first: members are built in declaration order and destroyed in reverse, so the data
  // folder exists before the context and the app are made and outlasts both.
  test::ScopedDataHome data_home;
  AppContext context = build_app_context();
  ServeForm form;
  App app;
};

TEST(Serve, TheFirstLoadTradesTheTokenForACookie) {
  ServeFixture serve;
  auto c = serve.client();
  EXPECT_EQ(c.Get("/")->status, 401);
  EXPECT_EQ(c.Get("/?token=wrong")->status, 401);
  // The token without its first character: a comparison that accepted a matching part of it would
  // let this through.
  EXPECT_EQ(c.Get("/?token=" + serve.form.token().substr(1))->status, 401);

  // The client does not follow redirects unless told to, so the 303 itself is seen, with the
  // cookie it sets. Its Location is the bare "/", which leaves the token out of the page's
  // address.
  auto first = c.Get("/?token=" + serve.form.token());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 303);
  EXPECT_EQ(first->get_header_value("Location"), "/");
  const std::string cookie = first->get_header_value("Set-Cookie");
  EXPECT_EQ(cookie, "tunegrove_token=" + serve.form.token() + "; Path=/; HttpOnly; SameSite=Strict");

  // Sends the cookie as a browser does, with the name and value but not the attributes after the
  // first semicolon. Another cookie stands before it, so the server has to search the header and
  // not just read its start.
  auto page = c.Get("/", {{"Cookie", "other=1; " + cookie.substr(0, cookie.find(';'))}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // The bridge script must come directly after the opening head tag, so that it has run before any
  // script of the page itself.
  EXPECT_NE(page->body.find("<head><script src=\"/__tunegrove/bridge.js\"></script>"), std::string::npos);
  const std::string policy = page->get_header_value("Content-Security-Policy");
  EXPECT_NE(policy.find("http://127.0.0.1:" + std::to_string(serve.form.port())), std::string::npos) << policy;
  EXPECT_EQ(serve.form.address(), "http://127.0.0.1:" + std::to_string(serve.form.port()) + "/?token=" + serve.form.token());
}

TEST(Serve, RequestsNamingAnotherHostOrOriginAreRefused) {
  ServeFixture serve;
  const std::string port = std::to_string(serve.form.port());
  struct Case {
    httplib::Headers headers;
    int status;
  } cases[] = {
      {{{"Host", "localhost:" + port}}, 200},
      {{{"Host", "evil.example:" + port}}, 403},
      {{{"Host", "127.0.0.1:1"}}, 403},
      {{{"Origin", "http://127.0.0.1:" + port}}, 200},
      {{{"Origin", "http://localhost:" + port}}, 200},
      {{{"Origin", "http://evil.example"}}, 403},
      {{{"Origin", "null"}}, 403},
  };
  for (const auto& c : cases) {
    // The token is valid in every row, so a 403 can come from the Host or Origin alone.
    auto res = serve.client().Get("/index.html", serve.authorised(c.headers));
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.headers.begin()->first << ": " << c.headers.begin()->second;
  }
}

TEST(Serve, EveryEmbeddedFileIsServedAndUnknownPathsAreNot) {
  ServeFixture serve;
  for (const auto& asset : serve.context.assets) {
    // Asking for the identity encoding keeps the body uncompressed, so its length can be compared
    // with the embedded size. The index page is left out of that comparison because the server
    // adds the bridge script to it.
    auto res = serve.client().Get(std::string(asset.path), serve.authorised({{"Accept-Encoding", "identity"}}));
    ASSERT_TRUE(res) << asset.path;
    EXPECT_EQ(res->status, 200) << asset.path;
    EXPECT_EQ(res->get_header_value("Content-Type"), content_type_for(asset.path));
    EXPECT_FALSE(res->get_header_value("Content-Security-Policy").empty());
    if (asset.path != "/index.html") {
      EXPECT_EQ(res->body.size(), asset.size) << asset.path;
    }
  }
  for (const char* path : {"/missing.js", "/assets/", "/__tunegrove/nothing"})
    EXPECT_EQ(serve.client().Get(path, serve.authorised())->status, 404) << path;
  auto script = serve.client().Get("/__tunegrove/bridge.js", serve.authorised());
  EXPECT_NE(script->body.find("__TUNEGROVE__"), std::string::npos);
}

TEST(Serve, CallsReachTheDispatcher) {
  ServeFixture serve;
  EXPECT_EQ(serve.post_json("/__tunegrove/invoke", {{"cmd", "active_spotify_profile"}}), Json::parse(R"({"ok":null})"));
  // Null arguments count the same as arguments left out. An unknown command is still answered in
  // the body, under "err", while a body that is not an object is refused with a 400.
  EXPECT_EQ(serve.post_json("/__tunegrove/invoke", {{"cmd", "active_spotify_profile"}, {"args", nullptr}}),
            Json::parse(R"({"ok":null})"));
  EXPECT_EQ(serve.post_json("/__tunegrove/invoke", {{"cmd", "nope"}, {"args", Json::object()}}),
            Json::parse(R"({"err":"Command nope not found"})"));
  auto malformed = serve.client().Post("/__tunegrove/invoke", serve.authorised(), "[1]", "application/json");
  EXPECT_EQ(malformed->status, 400);
  auto anonymous = serve.client().Post("/__tunegrove/invoke", R"({"cmd":"nope"})", "application/json");
  EXPECT_EQ(anonymous->status, 401);
}

TEST(Serve, LocalFilesFollowTheScopeAndHonourRanges) {
  ServeFixture serve;
  test::TempDir music;
  test::write_file(music / "song.mp3", "0123456789");
  test::write_file(music / "Program Files/key.mp3", "secret");
  const std::string url = file_url(music / "song.mp3");
  // The file exists and the token is right, so this 403 comes from the folder not being granted
  // yet. The same address gives 200 once the test route has allowed the folder.
  EXPECT_EQ(serve.client().Get(url, serve.authorised())->status, 403);

  EXPECT_EQ(serve.post_json("/__tunegrove/test/allow-folder", {{"folder", music.path().string()}}),
            Json::parse(R"({"ok":null})"));
  auto whole = serve.client().Get(url, serve.authorised());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, "0123456789");
  EXPECT_EQ(whole->get_header_value("Content-Type"), "audio/mpeg");
  EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");

  // The file holds ten bytes and both ends of a range are inclusive, so 2-5 is four bytes. An end
  // past the file is cut to 9, and a suffix longer than the file gives all of it, still as a 206.
  // A start at 10 or beyond, or a suffix of zero, leaves nothing to send: 416 with the size alone.
  struct RangeCase {
    const char* range;
    int status;
    const char* body;
    const char* content_range;
  } ranges[] = {
      {"bytes=2-5", 206, "2345", "bytes 2-5/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-3", 206, "789", "bytes 7-9/10"},
      {"bytes=8-100", 206, "89", "bytes 8-9/10"},
      {"bytes=-20", 206, "0123456789", "bytes 0-9/10"},
      {"bytes=10-", 416, "", "bytes */10"},
      {"bytes=20-30", 416, "", "bytes */10"},
      {"bytes=-0", 416, "", "bytes */10"},
  };
  for (const auto& r : ranges) {
    auto part = serve.client().Get(url, serve.authorised({{"Range", r.range}}));
    ASSERT_TRUE(part) << r.range;
    EXPECT_EQ(part->status, r.status) << r.range;
    EXPECT_EQ(part->body, r.body) << r.range;
    EXPECT_EQ(part->get_header_value("Content-Range"), r.content_range) << r.range;
  }

  // Inside a granted folder but in a denied place, or the data folder itself.
  EXPECT_EQ(serve.post_json("/__tunegrove/test/allow-folder", {{"folder", serve.app.data_dir.string()}}),
            Json::parse(R"({"ok":null})"));
  // The missing file gets the same 403 as the two denied ones, so the answer does not tell a
  // caller which files exist.
  for (const fs::path& refused : {music / "Program Files/key.mp3", serve.app.data_dir / "tunegrove.db", music / "missing.mp3"}) {
    const std::string refused_url = file_url(refused);
    EXPECT_EQ(serve.client().Get(refused_url, serve.authorised())->status, 403) << refused;
  }
}

TEST(Serve, AnAuthorisedCallIsAnsweredWhileSilentConnectionsAndStreamsStayOpen) {
  ServeFixture serve;
  // Holds the sockets until the test ends; destroying one earlier would free its place in the
  // server and weaken the check.
  std::vector<test::RawSocket> held;
  for (int i = 0; i < 200; ++i) {
    held.emplace_back(serve.form.port());
    ASSERT_TRUE(held.back().connected());
    // The text breaks off inside the request line, so the server keeps waiting for the rest of
    // this head.
    held.back().send("GET /index.html HT");
  }
  for (int i = 0; i < 40; ++i) {
    held.emplace_back(serve.form.port());
    held.back().send(serve.head("GET /__tunegrove/events HTTP/1.1"));
  }
  // If the 200 unfinished heads or the 40 streams used up what serves requests, this call would
  // run into its 10 s limit and come back as "no answer".
  EXPECT_EQ(serve.invoke_probe(), Json::parse(R"({"ok":null})"));
}

TEST(Serve, AnAuthorisedCallIsAnsweredWithinASecondWhileAThousandConnectionsDripTheirHeads) {
  // A thousand connections here and as many in the server, with room to spare.
  if (!test::allow_open_files(4096)) GTEST_SKIP() << "this process may not open 4,096 descriptors";
  ServeFixture serve;
  // A header that never ends, a byte a second from each connection.
  test::ConnectionFlood flood(serve.form.port(), {1000, "GET /index.html HTTP/1.1\r\nX-Drip: " + std::string(200, 'a'),
                                                  std::chrono::seconds(1)});
  ASSERT_TRUE(flood.wait_opened(1000, std::chrono::seconds(30)));
  // Through the 2 s the first ones have for their head, and the turn-over after it.
  for (int call = 0; call < 4; ++call) {
    // Four rounds of 800 ms cover 3.2 s, which takes the calls past the 2 s limit on a head and
    // into the time when closed connections are being replaced.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    httplib::Client c("127.0.0.1", serve.form.port());
    c.set_read_timeout(5);
    // The clock starts before the client connects, so waiting to be accepted counts towards the
    // second as well as the answer itself.
    const auto before = std::chrono::steady_clock::now();
    auto res = c.Post("/__tunegrove/invoke", serve.authorised(), R"({"cmd":"active_spotify_profile"})",
                      "application/json");
    const auto took = std::chrono::steady_clock::now() - before;
    ASSERT_TRUE(res) << "call " << call << " got no answer";
    EXPECT_EQ(res->body, R"({"ok":null})");
    EXPECT_LT(took, std::chrono::seconds(1)) << "call " << call;
  }
  EXPECT_GT(flood.closed(), 500u) << "the dripping heads were given their time whole";
}

TEST(Serve, AStreamPastTheLimitEndsTheOldestAndTheNewestGetsTheEvents) {
  ServeFixture serve;
  std::vector<test::RawSocket> streams;
  // The `<=` opens one stream more than the limit.
  for (std::size_t i = 0; i <= serve_stream_limit; ++i) {
    streams.emplace_back(serve.form.port());
    streams.back().send(serve.head("GET /__tunegrove/events HTTP/1.1"));
    // Waiting for each stream's greeting before opening the next fixes their order in the server,
    // which is what makes the front of the vector the oldest.
    ASSERT_NE(streams.back().read_until(": connected", std::chrono::seconds(10)).find(": connected"), std::string::npos)
        << "stream " << i;
  }
  EXPECT_TRUE(streams.front().closed_within(std::chrono::seconds(10)));
  serve.app.emit("db-changed", R"({"entity":"users","action":"upsert","id":"u_2"})");
  EXPECT_NE(streams.back().read_until("u_2", std::chrono::seconds(10)).find("\"id\":\"u_2\""), std::string::npos);
}

TEST(Serve, AnOversizedOrUnmeasuredBodyIsRefusedBeforeItIsRead) {
  ServeFixture serve;
  // 314572800 is 300 times 1024 times 1024. The second row declares the same size without a token
  // and gets 401, so the token is checked before the size. A chunked body declares no length at
  // all and gets 411.
  struct Case {
    const char* why;
    bool with_token;
    std::string extra;
    const char* status_line;
  } cases[] = {
      {"300 MB declared", true, "Content-Length: 314572800\r\n", "HTTP/1.1 413"},
      {"no token", false, "Content-Length: 314572800\r\n", "HTTP/1.1 401"},
      {"chunked", true, "Transfer-Encoding: chunked\r\n", "HTTP/1.1 411"},
  };
  for (const auto& c : cases) {
    test::RawSocket socket(serve.form.port());
    socket.send(serve.head("POST /__tunegrove/invoke HTTP/1.1", "Content-Type: application/json\r\n" + c.extra,
                           c.with_token));
    // Seven bytes of the body are sent and the rest never comes, so an answer within 4 s shows
    // that the server did not wait for it.
    socket.send("{\"cmd\":");
    const std::string answer = socket.read_until("\r\n\r\n", std::chrono::seconds(4));
    EXPECT_TRUE(answer.starts_with(c.status_line)) << c.why << ": " << answer;
    EXPECT_TRUE(socket.closed_within(std::chrono::seconds(4))) << c.why;
  }
  // A call of several megabytes still goes through.
  const std::string filler(std::size_t{4} << 20, 'x');
  // The 4 MiB of padding travels in a key the command has no use for, so the answer is the same as
  // for a small call. The longer limit leaves time for the transfer.
  auto c = serve.client();
  c.set_read_timeout(60);
  auto big = c.Post("/__tunegrove/invoke", serve.authorised(),
                                 R"({"cmd":"active_spotify_profile","args":{},"pad":")" + filler + "\"}",
                                 "application/json");
  ASSERT_TRUE(big) << httplib::to_string(big.error());
  EXPECT_EQ(big->body, R"({"ok":null})");
}

TEST(Serve, EventsReachAnOpenStream) {
  ServeFixture serve;
  // The reader thread alone touches this text until the join; before that the main thread looks at
  // the atomic flag and nothing else.
  std::string received;
  std::atomic<bool> connected = false;
  std::thread reader([&] {
    auto c = serve.client();
    c.Get("/__tunegrove/events", serve.authorised(), [&](const char* data, std::size_t length) {
      received.append(data, length);
      connected = true;
      // Returning false ends the request, and with it the thread. The search runs over all the
      // text so far because an event may be split between two chunks.
      return received.find("\"event\":\"db-changed\"") == std::string::npos;
    });
  });
  // Waits up to 5 s, in 500 steps of 10 ms, for the stream's first bytes, so that the event is
  // emitted while a listener is there.
  for (int i = 0; i < 500 && !connected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(connected);
  serve.app.emit("db-changed", R"({"entity":"users","action":"upsert","id":"u_1"})");
  reader.join();
  EXPECT_NE(received.find(R"(data: {"event":"db-changed","payload":{"entity":"users","action":"upsert","id":"u_1"}})"),
            std::string::npos)
      << received;
}

TEST(Serve, ShellFacilitiesAreRecordedAndQueued) {
  ServeFixture serve;
  EXPECT_EQ(serve.post_json("/__tunegrove/open_url", {{"url", "https://example.org/"}}), Json::parse(R"({"ok":null})"));
  // A file address is refused, and the record read further down confirms that it was not noted as
  // opened.
  EXPECT_TRUE(serve.post_json("/__tunegrove/open_url", {{"url", "file:///etc/passwd"}}).contains("err"));
  serve.app.shell().reveal_path("/music/a.mp3");
  serve.app.shell().open_path("/music");
  auto record = serve.client().Get("/__tunegrove/test/opened", serve.authorised());
  EXPECT_EQ(Json::parse(record->body),
            Json::parse(R"({"urls":["https://example.org/"],"paths":["/music"],"revealed":["/music/a.mp3"]})"));

  EXPECT_EQ(serve.post_json("/__tunegrove/pick_folder", {}), Json::parse(R"({"ok":null})"));
  // Queues two answers that are used up in order: "/music" first, then a null, which comes out as
  // {"ok":null}, the same as the empty queue gave before.
  serve.post_json("/__tunegrove/test/folder-answers", {{"answers", {"/music", nullptr}}});
  EXPECT_EQ(serve.post_json("/__tunegrove/pick_folder", {}), Json::parse(R"({"ok":"/music"})"));
  EXPECT_EQ(serve.post_json("/__tunegrove/pick_folder", {}), Json::parse(R"({"ok":null})"));
}

TEST(Serve, WithoutTestHooksThereAreNoTestRoutesAndThePickerAsksThePage) {
  ServeFixture serve(false);
  // The token is sent here as well, so the 404 means that the route does not exist without the
  // hooks.
  EXPECT_EQ(serve.post("/__tunegrove/test/emit", {{"event", "x"}})->status, 404);
  EXPECT_EQ(serve.post_json("/__tunegrove/pick_folder", {}), Json::parse(R"({"ask":true})"));
}

}  // namespace
}  // namespace tg

