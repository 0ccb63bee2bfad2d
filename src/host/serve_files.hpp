#pragma once
// Local files of the scope over loopback HTTP, with Range support: the --serve form's file route
// and the window's file listener (WebKit's media backend plays no custom scheme, so the window's
// audio comes from http://127.0.0.1:PORT/SECRET/… instead).

#include <httplib.h>

#include <cstdint>
#include <string>
#include <thread>

#include "core/result.hpp"
#include "host/local_file_scope.hpp"

namespace tg {

/// A random per-run secret: 64 lower-case hexadecimal digits.
std::string random_secret();

/// Constant-time comparison of a presented secret with the real one.
bool same_secret(std::string_view given, std::string_view secret);

/// Answers a request for the file `requested` (an absolute path, already decoded): 403 outside
/// the scope, else the file (httplib answers Range requests with 206).
void answer_local_file(const LocalFileScope& scope, const std::string& requested, httplib::Response& res);

class LocalFileServer {
 public:
  explicit LocalFileServer(const LocalFileScope& scope);
  ~LocalFileServer();
  LocalFileServer(const LocalFileServer&) = delete;
  LocalFileServer& operator=(const LocalFileServer&) = delete;

  /// Listens on 127.0.0.1 (any free port) from a thread of its own.
  Result<void> start();
  void stop();

  /// "http://127.0.0.1:PORT"
  std::string origin() const;
  /// "http://127.0.0.1:PORT/SECRET/": a file's address is this followed by its percent-encoded path.
  std::string base_url() const;

 private:
  const LocalFileScope& scope_;
  std::string secret_;
  httplib::Server server_;
  std::thread listener_;
  int port_ = 0;
};

}  // namespace tg
