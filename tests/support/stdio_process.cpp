/*
 * Starts the program under test as a child process with pipes on its three standard streams, and
 * talks to it line by line. The constructor forks and executes; sending writes lines to the
 * child's input, and reading polls output and error together, so waiting for an answer also
 * empties the error pipe. Answers are matched by id, while events met on the way are kept in
 * arrival order. Closing the input tells the child that no more requests come, and the exit code
 * is stored once the child has been reaped.
 */
#include "support/stdio_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "support/temp_dir.hpp"

extern char** environ;

namespace tg::test {

using namespace std::chrono;
namespace fs = std::filesystem;

const std::string& program_path() {
  static const std::string path = [] {
    std::error_code ec;
    const fs::path beside = fs::read_symlink("/proc/self/exe", ec).parent_path() / "tunegrove";
    return !ec && ::access(beside.c_str(), X_OK) == 0 ? beside.string() : std::string(TUNEGROVE_BINARY);
  }();
  return path;
}

namespace {

/// Whether every folder from the root down to `folder` lets others through.
bool others_may_enter(const fs::path& folder) {
  // Climbs from the folder to the root, which is its own parent; one closed folder on the way is
  // enough to shut other users out.
  for (fs::path at = folder;; at = at.parent_path()) {
    struct stat info {};
    if (::stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
    if (at == at.parent_path()) return true;
  }
}

}  // namespace

std::string program_for_any_user(std::string& why) {
  // Made before any test forks, removed when the test binary ends.
  static TempDir folder;
  // Both texts outlive the single attempt, so later callers get the same copy or the same reason
  // without a second try.
  static std::string copy, reason;
  static std::once_flag made;
  std::call_once(made, [] {
    ::chmod(folder.path().c_str(), 0755);
    // Opening the fresh folder is not enough when a folder above it, such as a private temporary
    // folder, lacks the execute bit for others.
    if (!others_may_enter(folder.path())) {
      reason = "the temporary folder " + folder.path().string() + " is closed to other users";
      return;
    }
    std::error_code ec;
    fs::copy_file(program_path(), folder / "tunegrove", ec);
    if (ec || ::chmod((folder / "tunegrove").c_str(), 0755) != 0) {
      reason = "the program cannot be copied to " + folder.path().string() + ": " + ec.message();
      return;
    }
    copy = (folder / "tunegrove").string();
  });
  why = reason;
  return copy;
}

StdioProcess::StdioProcess(const std::map<std::string, std::string>& env, const std::vector<std::string>& args) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Without close-on-exec the child would keep the write end of its own input pipe and never see
  // end of input. The copies made by dup2 stay open across execve.
  if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    const auto name = entry.substr(0, entry.find('='));
    // Inherited entries that are overridden are left out, so each overridden name appears once:
    // with A=0 inherited and A=1 given, the child sees only A=1.
    if (!env.contains(name)) env_text.push_back(entry);
  }
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    std::vector<char*> argv{const_cast<char*>(program_path().c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(program_path().c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  ::fcntl(err_fd_, F_SETFL, O_NONBLOCK);
  ::signal(SIGPIPE, SIG_IGN);
}

// Closes the input, then polls for about two seconds (100 times 20 ms) before killing the child.
// Either way the child is reaped, so no zombie stays behind.
StdioProcess::~StdioProcess() {
  close_input();
  if (!exit_code_ && pid_ > 0) {
    // Give it a moment to end on its own, then stop it.
    for (int i = 0; i < 100 && !exit_code_; ++i) {
      int status = 0;
      // The 0 only marks the child as reaped; the real status is not kept here.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) exit_code_ = 0;
      else ::usleep(20000);
    }
    if (!exit_code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

void StdioProcess::send_line(const std::string& line) {
  std::string text = line + "\n";
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(in_fd_, p, left);
    // SIGPIPE is ignored from the constructor on, so a child that has gone shows up as a failed
    // write; the rest of the line is dropped silently.
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void StdioProcess::send(std::int64_t id, const std::string& cmd, const Json& args) {
  send_line(Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
}

void StdioProcess::drain_stderr() {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(err_fd_, buffer, sizeof buffer);
    // The descriptor is non-blocking, so an empty pipe ends the loop just as end of file does.
    if (n <= 0) return;
    err_buffer_.append(buffer, static_cast<std::size_t>(n));
  }
}

// Serves buffered lines first, since one read may bring several. Text without a final newline
// stays in the buffer and is not returned when the output ends.
std::optional<std::string> StdioProcess::read_line(milliseconds timeout) {
  const auto deadline = steady_clock::now() + timeout;
  for (;;) {
    if (auto end = out_buffer_.find('\n'); end != std::string::npos) {
      std::string line = out_buffer_.substr(0, end);
      out_buffer_.erase(0, end + 1);
      return line;
    }
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(left)) <= 0) continue;
    // Emptied while waiting for output, or a child with much to report would block on a full error
    // pipe and never answer.
    if (fds[1].revents) drain_stderr();
    if (fds[0].revents) {
      char buffer[65536];
      const ssize_t n = ::read(out_fd_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      out_buffer_.append(buffer, static_cast<std::size_t>(n));
    }
  }
}

std::optional<Json> StdioProcess::read_json(milliseconds timeout) {
  auto line = read_line(timeout);
  if (!line) return std::nullopt;
  // Parsing without exceptions turns a malformed line into a discarded value, which wait_answer
  // skips because it contains neither key.
  return Json::parse(*line, nullptr, false);
}

Json StdioProcess::wait_answer(std::int64_t id, milliseconds timeout) {
  const auto deadline = steady_clock::now() + timeout;
  for (;;) {
    // One deadline covers the whole wait: with 60 s allowed and an event after 20 s, the next read
    // gets 40 s.
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    if (left.count() <= 0) return Json();
    auto line = read_json(left);
    if (!line) return Json();
    if (line->contains("event")) {
      events.push_back(*line);
      continue;
    }
    // Answers with another id are dropped, so waiting for id 2 first loses an answer to id 1 that
    // arrives earlier. A null value means timeout or end of output.
    if (line->contains("id") && (*line)["id"] == id) return *line;
  }
}

Json StdioProcess::request(std::int64_t id, const std::string& cmd, const Json& args) {
  send(id, cmd, args);
  return wait_answer(id);
}

void StdioProcess::close_input() {
  if (in_fd_ >= 0) {
    ::close(in_fd_);
    in_fd_ = -1;
  }
}

void StdioProcess::send_signal(int signal) {
  // Once the child is reaped its pid may belong to another process, so nothing is sent.
  if (pid_ > 0 && !exit_code_) ::kill(pid_, signal);
}

// Discards the remaining output lines, so read those that matter beforehand. The loop runs on
// after the exit until no further line comes; a child killed by SIGKILL (9) gives 137.
int StdioProcess::wait_exit() {
  close_input();
  if (!exit_code_) {
    // Keep reading so the process never blocks on a full pipe.
    while (read_line(milliseconds(50)) || !exit_code_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_)
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  drain_stderr();
  return *exit_code_;
}

std::string StdioProcess::stderr_text() {
  drain_stderr();
  return err_buffer_;
}

StdioRun run_binary(const std::string& input, const std::map<std::string, std::string>& env,
                    const std::vector<std::string>& args) {
  StdioProcess process(env, args);
  // send_line adds a newline itself, so one at the end of the input is removed to avoid sending an
  // extra empty line.
  if (!input.empty()) process.send_line(input.back() == '\n' ? input.substr(0, input.size() - 1) : input);
  process.close_input();
  StdioRun run;
  while (auto line = process.read_line(seconds(60))) run.out_lines.push_back(*line);
  run.exit_code = process.wait_exit();
  run.err = process.stderr_text();
  return run;
}

}  // namespace tg::test
