#pragma once
// The application handle every command receives: the data folder, shared state by type,
// the event bridge, the window shell's facilities and the asynchronous runtime.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "app/runtime.hpp"
#include "core/result.hpp"

namespace tg {

/// Where events go: each transport (window, --serve, --stdio, tests) implements it.
/// `payload_json` is compact JSON text whose keys keep the order of the event's payload.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

/// What the window shell does for the core. One implementation per transport.
class ShellFacilities {
 public:
  virtual ~ShellFacilities() = default;
  /// Opens an address with the system's default handler (the browser).
  virtual void open_url(std::string_view url) = 0;
  /// The same for a caller that must know it failed (the Spotify sign-in): the handler's error
  /// text. Where nothing is launched (no desktop) it is open_url.
  virtual Result<void> open_url_checked(std::string_view url) {
    open_url(url);
    return {};
  }
  /// Opens a file or folder with the system's default handler.
  virtual void open_path(const std::filesystem::path& path) = 0;
  /// Shows a file in the file manager.
  virtual void reveal_path(const std::filesystem::path& path) = 0;
  /// Adds a folder, after the path guard accepted it, to the page's local-file scope.
  virtual void allow_local_folder(const std::filesystem::path& folder) = 0;
};

/// Shared application state, at most one value per type (the window shell's registry).
class StateRegistry {
 public:
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    values_[std::type_index(typeid(T))] = std::move(value);
  }

  /// The registered value, or null when none of that type was registered.
  template <class T>
  T* get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  /// The registered value, registering a default-constructed one first when there is none.
  template <class T>
  T& get_or_create() {
    std::lock_guard lock(mutex_);
    auto& slot = values_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

class App {
 public:
  App(EventSink& events, ShellFacilities& shell) : events_(&events), shell_(&shell) {}
  ~App() {
    runtime.request_stop();
    runtime.wait_idle();
  }
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  /// The per-user application data folder, set by setup step 1.
  std::filesystem::path data_dir;

  /// Shared state registered by setup (DbState, SessionGate) and process-wide slots.
  StateRegistry states;

  /// Long commands and blocking jobs.
  TaskRuntime runtime;

  template <class T>
  T* state() const { return states.get<T>(); }

  /// Sends an event to the page; safe from any thread.
  void emit(std::string_view event, std::string payload_json) { events_->emit(event, std::move(payload_json)); }

  ShellFacilities& shell() { return *shell_; }

 private:
  EventSink* events_;
  ShellFacilities* shell_;
};

}  // namespace tg
