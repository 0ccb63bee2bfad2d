#pragma once
// The pieces of the window form shared by its files: the window's state, its event sink, its
// shell facilities and a page call waiting for its answer.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "host/app_context.hpp"
#include "host/local_file_scope.hpp"

namespace tg::shell {

/// Events to the page, evaluated on the GTK thread; dropped until the view exists.
class WindowEvents final : public EventSink {
 public:
  void attach(WebKitWebView* view);  // GTK thread
  void emit(std::string_view event, std::string payload_json) override;

 private:
  WebKitWebView* view_ = nullptr;  // read and written on the GTK thread only
};

class WindowShell final : public ShellFacilities {
 public:
  explicit WindowShell(const AppContext& context);

  void open_url(std::string_view url) override;
  Result<void> open_url_checked(std::string_view url) override;
  void open_path(const std::filesystem::path& path) override;
  void reveal_path(const std::filesystem::path& path) override;
  void allow_local_folder(const std::filesystem::path& folder) override;

  LocalFileScope& scope() { return scope_; }
  void attach_window(GtkWidget* window) { window_ = window; }  // GTK thread

  /// Hands `uri` to the system's default handler; `done` (when given) hears how it went: none,
  /// or the handler's error text. GTK thread.
  void launch_uri(const std::string& uri, std::function<void(std::optional<std::string>)> done = {});

  /// From now on the addresses for the system's handler go to `watch` instead (the smoke run
  /// sees what would have opened, and nothing leaves the machine). GTK thread.
  void watch_launches(std::function<void(const std::string&)> watch) { launch_watch_ = std::move(watch); }

 private:
  void show_in_file_manager(const std::filesystem::path& path);

  const AppContext& context_;
  LocalFileScope scope_;
  GtkWidget* window_ = nullptr;
  std::function<void(const std::string&)> launch_watch_;
};

/// A page call's reply, settled once from any thread; the page sees {"ok":…} or {"err":…}.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~PendingReply();
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void finish(std::string answer_json);

 private:
  std::mutex mutex_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

struct Window {
  const AppContext* context = nullptr;
  App* app = nullptr;
  WindowShell* shell = nullptr;
  WindowEvents* events = nullptr;
  std::string policy;
  std::string file_base;  // where the page loads local files: base + percent-encoded path
  GtkWidget* widget = nullptr;
  WebKitWebView* view = nullptr;
  /// Called once the view exists, before the page loads (the smoke run hooks in here).
  std::function<void(Window&)> on_view_ready;
  /// Smoke-run hooks: a native message box once shown (the hook answers it), and the folder
  /// picker's answer given in place of the chooser.
  std::function<void(GtkDialog*, const std::string& text)> on_message_box;
  std::function<std::optional<std::string>(const std::string& title)> answer_folder_picker;
  int exit_code = 0;
};

/// With TUNEGROVE_WINDOW_SMOKE=PNG set, the window checks itself once the page has loaded,
/// prints one "[tunegrove] smoke: {…}" line, writes a screenshot to PNG and quits.
void prepare_smoke_run(Window& window);

/// With TUNEGROVE_WINDOW_STARTUP_MARK set, the window prints "[tunegrove] startup: {…}" with the
/// wall-clock time once the gate is painted, and quits (the start-up benchmark reads it).
void prepare_startup_mark(Window& window);

}  // namespace tg::shell
