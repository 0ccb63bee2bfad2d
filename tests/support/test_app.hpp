#pragma once
// An application set up in a temporary data folder, with its events recorded, for tests that
// call commands through the dispatcher exactly as the page does.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "core/json.hpp"
#include "host/dispatch.hpp"
#include "host/headless_shell.hpp"
#include "support/temp_dir.hpp"

namespace tg::test {

struct RecordedEvent {
  std::string name;
  std::string payload;  // compact JSON text, in the order it was written
};

class RecordingEvents final : public EventSink {
 public:
  void emit(std::string_view event, std::string payload_json) override;
  std::vector<RecordedEvent> events() const;
  /// The recorded events of one name.
  std::vector<RecordedEvent> named(std::string_view event) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

/// Sets XDG_DATA_HOME to a fresh folder for the life of the object (restores it after).
class ScopedDataHome {
 public:
  ScopedDataHome();
  ~ScopedDataHome();
  const std::filesystem::path& home() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::string saved_;
  bool had_saved_ = false;
};

struct TestApp {
  /// A new application in its own data folder; runs setup unless `run_setup` is false.
  explicit TestApp(bool run_setup = true);
  ~TestApp();

  /// Calls a command by name and waits for its answer (async commands included).
  Reply call(std::string_view name, const Json& args = Json::object());
  /// Same through any table (for tests of the dispatcher itself).
  Reply call_in(std::span<const Command> table, std::string_view name, const Json& args);

  ScopedDataHome data_home;
  RecordingEvents events;
  HeadlessShell shell;
  std::unique_ptr<App> app;
};

/// The answer's JSON value when it resolved; fails the test when it was rejected.
Json ok_value(const Reply& reply);
/// The rejection text when it was rejected; fails the test when it resolved.
std::string err_text(const Reply& reply);

}  // namespace tg::test
