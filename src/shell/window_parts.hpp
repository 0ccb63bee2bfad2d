#pragma once
// The pieces of the window form shared by its files: the window's state, its event sink, its
// shell facilities and a page call waiting for its answer.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "host/app_context.hpp"
#include "host/local_file_scope.hpp"

namespace tg::shell {

/// Events to the page, evaluated on the GTK thread; dropped until the view exists. A progress
/// event ("…-progress") carries the whole state of its work each time, and a long command sends
/// thousands: each is run in the page only once the one before it has been, the newest waiting
/// meanwhile, so the page never works through a backlog of states already past. Whatever else goes
/// to the page (another event, a call's answer) first sends the waiting ones, so the page still
/// sees everything in the order it was sent.
class WindowEvents final : public EventSink {
 public:
  void attach(WebKitWebView* view);  // GTK thread
  void emit(std::string_view event, std::string payload_json) override;
  /// Sends every waiting progress event now. GTK thread.
  void send_waiting();

 private:
  struct Progress {
    bool in_page = false;                // a script of it sent, not yet run by the page
    std::optional<std::string> waiting;  // the newest script since
  };
  void run(std::string script, const std::string* progress);  // GTK thread
  static void on_run(GObject* view, GAsyncResult* result, gpointer data);

  WebKitWebView* view_ = nullptr;  // read and written on the GTK thread only
  std::map<std::string, Progress, std::less<>> progress_;  // GTK thread only
};

/// The window's events, for the calls' answers to send the waiting progress first (GTK thread).
void send_waiting_events();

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

  /// A variable this process set for itself alone: the programs it launches go without it.
  void keep_from_launches(std::string name) { kept_from_launches_.push_back(std::move(name)); }

#ifdef TUNEGROVE_DEBUG_BUILD
  /// From now on the addresses for the system's handler go to `watch` instead (the self-check
  /// sees what would have opened, and nothing leaves the machine). GTK thread.
  void watch_launches(std::function<void(const std::string&)> watch) { launch_watch_ = std::move(watch); }
#endif

 private:
  void show_in_file_manager(const std::filesystem::path& path);

  const AppContext& context_;
  LocalFileScope scope_;
  GtkWidget* window_ = nullptr;
  std::vector<std::string> kept_from_launches_;
#ifdef TUNEGROVE_DEBUG_BUILD
  std::function<void(const std::string&)> launch_watch_;
#endif
};

/// A page call's reply, settled once from any thread; the page sees {"ok":…} or {"err":…}, or
/// for a large answer {"pieces":ID,"count":N,"bytes":B}, whose N pieces it then fetches with
/// {"kind":"piece","id":ID,"index":I} calls, each piece once (src/host/answer_pieces.hpp).
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~PendingReply();
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void finish(std::string answer_json);
  /// Settles the call with `text` as it stands, never cut (a piece itself).
  void finish_as_is(std::string text);

 private:
  /// Settles the call with the text `text` makes on the GTK thread.
  void settle(std::function<std::string()> text);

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
  std::filesystem::path data_dir;  // the application data folder, known before setup has run
  /// Whether the core's setup is done; until then the page's command calls wait here, in order.
  bool core_ready = false;
  std::vector<std::function<void()>> held_calls;
  std::string start_uri;  // the page the view opens, and opens again after its process ends
  /// Whether the web process may draw with GL: only where the machine has a GPU render node.
  bool gpu = true;
  /// The view and, in its place once the web process keeps ending, a message with a retry.
  GtkWidget* stack = nullptr;
  GtkWidget* halted = nullptr;
  GtkWidget* halted_label = nullptr;
  GtkWidget* halted_retry = nullptr;
  std::vector<gint64> web_process_ends;  // monotonic µs of the recent ends, for the reload limit
  int exit_code = 0;
#ifdef TUNEGROVE_DEBUG_BUILD
  /// The self-check's hooks (the test build only): called once the view exists, before the page
  /// loads and before the window is built around it; a native message box once shown (the hook answers it); the folder picker's answer
  /// given in place of the chooser.
  std::function<void(Window&)> on_view_ready;
  std::function<void(GtkDialog*, const std::string& text)> on_message_box;
  std::function<std::optional<std::string>(const std::string& title)> answer_folder_picker;
#endif
};

/// Takes the page's calls posted to `manager` (window_page_calls.cpp). GTK thread.
void listen_to_page_calls(WebKitUserContentManager* manager, Window& window);

/// The core's setup is done: the page's calls that waited for it run now, in order. GTK thread.
void release_held_calls(Window& window);

/// Whether the machine has a GPU render node (/dev/dri/renderD*).
bool gpu_render_node_present();

/// Puts the view into `parent` inside a stack that can show the halted message instead, and
/// watches the web process: an ended one gets the start page loaded again, at most three times a
/// minute, then the message (whose retry starts over). GTK thread.
void hold_view(Window& window, GtkWidget* parent);

/// The view's drawing: without a GPU, no GL in the web process.
void choose_drawing(WebKitSettings* settings, bool with_gpu);

#ifdef TUNEGROVE_DEBUG_BUILD
/// The window's self-check (src/shell/window_smoke.cpp) and the benchmarks' runs
/// (src/shell/window_bench.cpp), in the test build only, chosen by the environment; without any
/// of these variables the window is the product's:
/// - TUNEGROVE_WINDOW_SMOKE=PNG: once the page has loaded, the window checks itself, prints one
///   "[tunegrove] smoke: {…}" line, writes a screenshot to PNG and quits (with _MEDIA, _REFUSED,
///   _KILLS, and TUNEGROVE_WINDOW_WALK=SCRIPT with _MUSIC for the walk of every screen);
/// - TUNEGROVE_WINDOW_FRAMES=SECONDS: the pointer moves over the gate for that long by real
///   input, then "[tunegrove] frames: {…}" (frames drawn, rate, longest gap, the web process's CPU,
///   the share of the view drawn again per frame), counted from a second after the screen is
///   drawn, once its entrance is over; with _SCREEN=home|local|spotify a person enters first and
///   the count is on that screen;
/// - TUNEGROVE_WINDOW_STARTUP_MARK=1: "[tunegrove] startup: {…}" with the wall-clock times of the
///   start's stages once the gate is painted, then the window quits (the start-up benchmark);
/// - with either, TUNEGROVE_WINDOW_STYLE=CSS adds a style sheet over the page's, to see what an
///   element costs by taking it away;
/// - TUNEGROVE_WINDOW_CLOSE_AT_ONCE=1: the window closes in its first turn of the main loop;
/// - TUNEGROVE_WINDOW_GL=0|1, in any of them: the drawing decided in place of the render node.
void prepare_self_check(Window& window);
#endif

}  // namespace tg::shell
