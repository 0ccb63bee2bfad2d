#pragma once
// Drives the real binary through its --stdio form: requests in, answers and events out.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace tg::test {

class StdioProcess {
 public:
  /// Starts build/…/tunegrove with `args` (default --stdio) and the environment overrides.
  explicit StdioProcess(const std::map<std::string, std::string>& env = {},
                        const std::vector<std::string>& args = {"--stdio"});
  ~StdioProcess();
  StdioProcess(const StdioProcess&) = delete;
  StdioProcess& operator=(const StdioProcess&) = delete;

  void send_line(const std::string& line);
  /// Sends {"id":id,"cmd":cmd,"args":args}.
  void send(std::int64_t id, const std::string& cmd, const Json& args = Json::object());
  /// The next line of standard output, parsed; none at its end or after the timeout.
  std::optional<Json> read_json(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  /// Reads until the answer of `id`, keeping the events met on the way in events().
  Json wait_answer(std::int64_t id, std::chrono::milliseconds timeout = std::chrono::seconds(60));
  /// Sends a request and waits for its answer.
  Json request(std::int64_t id, const std::string& cmd, const Json& args = Json::object());
  void close_input();
  /// Sends `signal` to the process (SIGKILL: as a crash or a power cut would stop it).
  void send_signal(int signal);
  /// Waits for the process to end; its exit code (128 + signal when killed).
  int wait_exit();
  /// Everything the process wrote on standard error so far (complete after wait_exit).
  std::string stderr_text();

  /// The next raw line of standard output; none at its end or after the timeout.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  std::vector<Json> events;  // {"event":…,"payload":…} lines seen by wait_answer

 private:
  void drain_stderr();

  int pid_ = -1;
  int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
  std::string out_buffer_, err_buffer_;
  std::optional<int> exit_code_;
};

/// The program under test: the `tunegrove` beside this test binary (so that a copy of the build
/// runs its own program), else the one the build named.
const std::string& program_path();

/// A copy of the program in a fresh folder that every user may enter, made once and removed at
/// exit, for a start as another user (the checkout may sit in a folder only its owner enters);
/// empty, with the reason in `why`, when no such folder can be had.
std::string program_for_any_user(std::string& why);

struct StdioRun {
  std::vector<std::string> out_lines;
  std::string err;
  int exit_code = -1;
};

/// Runs the binary once with `input` on standard input and collects everything.
StdioRun run_binary(const std::string& input, const std::map<std::string, std::string>& env = {},
                    const std::vector<std::string>& args = {"--stdio"});

}  // namespace tg::test
