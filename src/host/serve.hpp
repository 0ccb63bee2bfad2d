#pragma once
// The --serve form: the page and its bridge on 127.0.0.1 for a browser. Every request must
// carry the per-run token (the cookie set by the first load of /?token=…, or the
// X-Tunegrove-Token header) and name this listener in Host (and Origin, when sent).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "core/result.hpp"
#include "host/app_context.hpp"
#include "host/local_file_scope.hpp"

namespace tg {

/// Event streams open at once; one more ends the oldest (a reloaded page leaves its old stream
/// behind until a write to it fails).
inline constexpr std::size_t serve_stream_limit = 16;

struct ServeOptions {
  std::uint16_t port = 0;  // 0: any free port
  /// Test-only routes under /__tunegrove/test/: queue folder-picker answers, read what the
  /// opener was asked, grant a folder, emit an event. Only the debug build has them; the release
  /// build ignores this.
  bool test_hooks = false;
};

/// What the opener was asked to do; nothing is launched without a desktop.
struct OpenerRecord {
  std::vector<std::string> urls;
  std::vector<std::string> paths;
  std::vector<std::string> revealed;
};

class ServeForm {
 public:
  ServeForm(const AppContext& context, ServeOptions options);
  ~ServeForm();
  ServeForm(const ServeForm&) = delete;
  ServeForm& operator=(const ServeForm&) = delete;

  /// The App of this form is built on these two.
  EventSink& events();
  ShellFacilities& shell();
  LocalFileScope& scope();

  /// Binds 127.0.0.1 and serves `app`, which must have been set up, from a thread of its own.
  Result<void> start(App& app);
  void stop();

  std::uint16_t port() const;
  const std::string& token() const;
  /// "http://127.0.0.1:PORT/?token=TOKEN", the first address to load.
  std::string address() const;
  OpenerRecord opener_record() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tg
