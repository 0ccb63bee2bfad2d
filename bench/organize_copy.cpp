// Drives `organize_local_library` (copy) over a generated library, as the page would call it:
// signed in and unlocked, every file of ROOT placed by the genre folder it lies in.
// Usage: organize_copy ROOT DESTINATION   (XDG_DATA_HOME names a scratch data folder)
// Prints the seconds the command took on standard output; counts on standard error.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <iostream>
#include <utility>

#include "accounts/session_gate.hpp"
#include "app/app.hpp"
#include "db/connection.hpp"
#include "host/dispatch.hpp"
#include "host/headless_shell.hpp"
#include "startup/setup.hpp"

namespace fs = std::filesystem;

namespace {

class NoEvents final : public tg::EventSink {
 public:
  void emit(std::string_view, std::string) override {}
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: organize_copy ROOT DESTINATION\n";
    return 2;
  }
  const fs::path root = argv[1];
  NoEvents events;
  tg::HeadlessShell shell;
  tg::App app(events, shell);
  if (auto ready = tg::setup_app(app); !ready) {
    std::cerr << "setup: " << ready.error() << "\n";
    return 1;
  }
  auto signed_in = tg::with_db(*app.state<tg::DbState>(), [](tg::Connection& conn) {
    return conn.exec_batch("INSERT OR REPLACE INTO session (id, user_id) VALUES (1, 'bench')");
  });
  if (!signed_in || !tg::unlock_session_gate(app, "bench")) {
    std::cerr << "session could not be opened\n";
    return 1;
  }

  tg::Json tracks = tg::Json::array();
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = entry.path().lexically_relative(root);
    tracks.push_back({{"path", entry.path().string()},
                      {"folder", relative.parent_path().string()},
                      {"title", entry.path().stem().string()},
                      {"artist", "Artist " + relative.parent_path().filename().string()}});
  }
  tg::Json args = {{"root", root.string()}, {"destination", argv[2]}, {"mode", "copy"}, {"tracks", std::move(tracks)}};

  std::promise<tg::Reply> answered;
  const auto start = std::chrono::steady_clock::now();
  // Handed over as the window's transport hands a request over: moved, not copied.
  tg::handle_call(app, "organize_local_library", std::move(args),
                  [&](tg::Reply reply) { answered.set_value(std::move(reply)); });
  const tg::Reply reply = answered.get_future().get();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!reply.ok) {
    std::cerr << "organize failed: " << reply.json << "\n";
    return 1;
  }
  const auto outcome = tg::Json::parse(reply.json);
  std::cerr << "copied " << outcome["copied"] << ", errors " << outcome["errors"].size() << "\n";
  std::printf("%.3f\n", took.count());
  return outcome["errors"].empty() ? 0 : 1;
}
