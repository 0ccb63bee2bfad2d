/*
 * Writes each diagnostic as one whole line under a mutex, so that lines from several threads do
 * not mix.
 */
#include "core/diag.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace tg {

namespace {
std::mutex stderr_mutex;

void write_line(std::string_view text) {
  std::string line = "[tunegrove] ";
  line.append(text);
  line.push_back('\n');
  std::lock_guard lock(stderr_mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}
}  // namespace

void diag(std::string_view text) { write_line(text); }

void fatal_stop(std::string_view text, int exit_code) {
  write_line(text);
  // _Exit may leave buffered output unwritten, so stdout is flushed first.
  std::fflush(stdout);
  std::_Exit(exit_code);
}

}  // namespace tg
