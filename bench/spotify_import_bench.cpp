// The likes import of 10,000 liked tracks by 3,000 artists against a local fake Web API: wall
// time and time per request, once with the batch endpoint (60 batches, 6 in flight) and once
// with it refused (3,000 single requests, 28 in flight). The fake answers at once; a second
// pass holds each answer 20 ms so the most requests in flight can be seen against the limits.

#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "likes_sync/sync_likes.hpp"
#include "net/outside_services.hpp"
#include "host/headless_shell.hpp"
#include "spotify_profiles/active_profile.hpp"
#include "spotify_api/artist_fetch.hpp"
#include "spotify_profiles/profiles.hpp"
#include "spotify_api/tokens.hpp"
#include "spotify_account/likes_import.hpp"
#include "startup/setup.hpp"

using namespace tg;
namespace fs = std::filesystem;

namespace {

// Starts an HTTP server on a loopback port, points the Spotify addresses of the environment at it,
// and then sets up the app and runs the import. Handlers on the server's threads count requests
// and overlaps in atomics, while main switches the fake's behaviour and resets the counters
// between runs. The timed imports come first with no delay; the delay is switched on afterwards
// for runs that call the fetch functions directly.
constexpr int tracks = 10'000;
// Must not exceed the number of tracks, or some artists would never occur among the likes and the
// import check would fail.
constexpr int artists = 3'000;

class SilentEvents final : public EventSink {
 public:
  void emit(std::string_view, std::string) override {}
};

// The flags and counters are atomic because main and the handler threads use them at the same
// time.
struct FakeApi {
  std::atomic<bool> batches_refused{false};
  std::atomic<int> hold_ms{0};
  std::atomic<int> in_flight{0};
  std::atomic<int> most{0};
  std::atomic<int> requests{0};
  httplib::Server server;
  std::thread listener;
  int port = 0;

  static std::string artist(int n) {
    return R"({"id":"a)" + std::to_string(n) + R"(","name":"Artist )" + std::to_string(n) + R"(","genres":["french house"]})";
  }

  // Leaves in_flight alone, since each handler takes back its own increment. Call it between runs,
  // when no request is open.
  void reset() {
    most = 0;
    requests = 0;
  }

  FakeApi() {
    // Forty threads exceed the highest client limit of 28, so the peak measured is the client's
    // and not the server's.
    server.new_task_queue = [] { return new httplib::ThreadPool(40); };
    server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests;
      const int now = ++in_flight;
      // Raises the peak without losing a concurrent update. With now at 5 and seen at 3, another
      // thread storing 4 makes the exchange fail and reload seen as 4, and the next try stores 5;
      // had it stored 6, the loop would end.
      for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {}
      if (hold_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms.load()));
      std::string body;
      if (req.path == "/v1/me/tracks") {
        const int offset = std::stoi(req.get_param_value("offset"));
        body = R"({"total":)" + std::to_string(tracks) + R"(,"items":[)";
        // Pages hold up to 50 tracks: offset 9,950 gives the last 50, and offset 10,000 an empty
        // list. Artists repeat by remainder, so track 3,005 belongs to "a5".
        for (int i = offset; i < std::min(tracks, offset + 50); ++i)
          body += std::string(i > offset ? "," : "") + R"({"track":{"artists":[{"id":"a)" + std::to_string(i % artists) +
                  R"(","name":"Artist )" + std::to_string(i % artists) + R"("}]}})";
        body += "]}";
      } else if (req.path == "/v1/artists") {
        if (batches_refused) {
          // The body stays empty, so no content is set below and the client sees just the status.
          res.status = 403;
        } else {
          std::string list;
          const std::string ids = req.get_param_value("ids");
          // For "a0,a12" the first pass reads "0" and moves to 3; the second finds no comma, takes
          // the end at 6, reads "12" and moves to 7, which ends the loop.
          for (std::size_t from = 0; from <= ids.size();) {
            const auto comma = std::min(ids.find(',', from), ids.size());
            list += (list.empty() ? "" : ",") + artist(std::stoi(ids.substr(from + 1, comma - from - 1)));
            from = comma + 1;
          }
          body = R"({"artists":[)" + list + "]}";
        }
      } else {
        // std::stoi stops at the first non-digit, so a longer path such as
        // "/v1/artists/a7/related-artists" also yields artist 7.
        body = artist(std::stoi(req.path.substr(std::string("/v1/artists/a").size())));
      }
      // Lowered before the answer is sent, so a client that reacts to it with a new request is not
      // counted twice.
      --in_flight;
      if (!body.empty()) res.set_content(body, "application/json");
    });
    // Binding here makes the port known when the constructor returns; listening blocks, so it gets
    // its own thread.
    port = server.bind_to_any_port("127.0.0.1");
    listener = std::thread([this] { server.listen_after_bind(); });
  }
  ~FakeApi() {
    // Stopping makes the listening call return. Joining first would wait forever, and destroying
    // an unjoined thread would terminate the process.
    server.stop();
    listener.join();
  }
};

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "spotify import bench: %s failed\n", what);
    std::exit(1);
  }
}

}  // namespace

int main() {
  const fs::path home = fs::temp_directory_path() / ("tunegrove-bench-spotify-" + std::to_string(::getpid()));
  fs::create_directories(home);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  FakeApi fake;
  const std::string base = "http://127.0.0.1:" + std::to_string(fake.port);
  // Spotify is the fake; the import's enrichment meets a closed port for every other service.
  for (const auto& row : outside_services()) {
    const bool spotify = row.service == OutsideService::spotify_api || row.service == OutsideService::spotify_accounts;
    ::setenv(std::string(row.variable).c_str(), spotify ? base.c_str() : "http://127.0.0.1:9", 1);
  }
  SilentEvents events;
  HeadlessShell shell;
  {
    App app(events, shell);
    check(static_cast<bool>(setup_app(app)), "setup");
    // An expiry one hour ahead keeps the token current for the run.
    check(static_cast<bool>(save_profile_tokens(app, "p1", "cid", "tok", "ref", unix_now_secs() + 3600, "Bench",
                                                std::nullopt)),
          "tokens");
    set_active_spotify_profile_id(app, "p1");

    std::printf("likes import: %d liked tracks, %d artists, fake answering at once\n", tracks, artists);
    for (const bool refused : {false, true}) {
      fake.batches_refused = refused;
      // Clears the counts of the previous import, so the requests read below belong to this one.
      fake.reset();
      const auto start = std::chrono::steady_clock::now();
      auto status = spotify_sync_likes(app);
      const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      check(status.has_value() && status->knowledge.artistCount == artists, "import");
      const int requests = fake.requests.load();
      // The last figure is wall time divided by requests, not the latency of one request: 500 ms
      // over 250 overlapping requests prints 2.000.
      std::printf("  %-28s %5d requests  wall %8.1f ms  %.3f ms per request\n",
                  refused ? "batches refused (singles):" : "batches:", requests, wall, wall / requests);
    }

    std::printf("in flight with answers held 20 ms (limits: 6 batches, 28 singles, 18 related)\n");
    // Set after the timed imports so that it does not slow them. Held answers overlap long enough
    // for the peak to show.
    fake.hold_ms = 20;
    std::vector<std::string> ids;
    for (int i = 0; i < artists; ++i) ids.push_back("a" + std::to_string(i));
    for (const bool refused : {false, true}) {
      fake.batches_refused = refused;
      fake.reset();
      const auto cards = fetch_artist_cards(app, "tok", ids);
      // Every id must give a record even when batches are refused, so the single requests have to
      // cover them all.
      check(cards.records.size() == static_cast<std::size_t>(artists), "fetch");
      std::printf("  %-28s most in flight %2d\n", refused ? "single requests:" : "batch requests:", fake.most.load());
    }
    fake.reset();
    std::size_t summaries = 0;
    (void)fetch_related_artists(app, "tok", std::vector<std::string>(ids.begin(), ids.begin() + 300),
                                [&summaries](RelatedArtistsSummary) { ++summaries; });
    // One summary is expected for each of the 300 ids passed.
    check(summaries == 300, "related");
    std::printf("  %-28s most in flight %2d\n", "related-artists requests:", fake.most.load());
  }
  fs::remove_all(home);
  return 0;
}
