// The window's self-check, built into the test build only: for the window suite under Xvfb, once
// the page has loaded, it asks the page what it sees (through the same bridge the interface
// uses), writes a screenshot, ends the web process and sees the page come back, walks the screens
// when given a walk script (one screenshot each), checks that the window keeps its minimum size
// and quits. It also holds what it shares with the benchmarks' runs (window_bench.cpp).
// Each is off unless its variable is set (window_parts.hpp).

#include <cairo.h>
#include <dlfcn.h>
#include <gdk/gdkx.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "core/diag.hpp"
#include "core/json.hpp"
#include "shell/gtk_support.hpp"
#include "shell/window_check_support.hpp"
#include "shell/window_parts.hpp"
#include "error_recorder_js.hpp"
#include "page_back_js.hpp"
#include "page_helpers_js.hpp"
#include "probe_js.hpp"

namespace tg::shell {

// ---------------------------------------------------------------- shared with the benchmarks

const FakeInput* FakeInput::load() {
  static const FakeInput loaded = [] {
    FakeInput input;
    if (void* library = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL)) {
      input.motion = reinterpret_cast<Motion>(dlsym(library, "XTestFakeMotionEvent"));
      input.button = reinterpret_cast<Button>(dlsym(library, "XTestFakeButtonEvent"));
      input.key = reinterpret_cast<Key>(dlsym(library, "XTestFakeKeyEvent"));
    }
    return input;
  }();
  return loaded.motion && loaded.button && loaded.key ? &loaded : nullptr;
}

std::vector<pid_t> web_processes() {
  std::vector<pid_t> found;
  const pid_t self = getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 >= line.size()) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == self && state != 'Z' && line.substr(open + 1, close - open - 1) == "WebKitWebProces")
      found.push_back(std::stoi(name));
  }
  return found;
}

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void add_document_start_script(WebKitWebView* view, std::string_view source) {
  WebKitUserScript* script = webkit_user_script_new(std::string(source).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
}

// ---------------------------------------------------------------- the self-check

namespace {

constexpr guint smoke_time_limit_seconds = 90;
constexpr guint walk_time_limit_seconds = 240;

struct SmokeRun {
  Window* window = nullptr;
  std::string screenshot;
  std::string media, refused;
  std::string walk_script, walk_music;
  int walk_step = 0;
  GtkWidget* drag_source = nullptr;
  Json report;
  bool probing = false;
  int kills_left = 0;          // web processes still to end before the run goes on
  bool awaiting_page = false;  // a web process was ended: the next finished load is the page back
  std::atomic<bool> done = false;
  std::atomic<bool> probed = false;  // the page's probe has answered: its bursts of progress are over
  std::thread emitter;
};

/// How many progress events come before each of the probe's events.
constexpr int smoke_burst = 300;

void finish(SmokeRun& run, int exit_code) {
  run.done = true;
  diag("smoke: " + run.report.dump());
  run.window->exit_code = exit_code;
  g_application_quit(g_application_get_default());
}

void check_minimum_size(SmokeRun& run) {
  // Asking for less than the minimum must leave the window at its minimum.
  gtk_window_resize(GTK_WINDOW(run.window->widget), 400, 300);
  g_timeout_add(
      600,
      [](gpointer data) -> gboolean {
        auto& run = *static_cast<SmokeRun*>(data);
        int width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(run.window->widget), &width, &height);
        run.report["shrunkTo"] = {width, height};
        finish(run, 0);
        return G_SOURCE_REMOVE;
      },
      &run);
}

using AfterSnapshot = void (*)(SmokeRun&);

struct Snapshot {
  SmokeRun* run;
  std::string path;
  AfterSnapshot next;
};

/// Writes what the view shows to `path` as PNG, then goes on with `next`; a failure ends the run.
void snapshot(SmokeRun& run, std::string path, AfterSnapshot next) {
  webkit_web_view_get_snapshot(
      run.window->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Snapshot> shot(static_cast<Snapshot*>(data));
        auto& run = *shot->run;
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (surface == nullptr) {
          run.report["screenshot"] = std::string("failed: ") + (error ? error->message : "");
          g_clear_error(&error);
          finish(run, 1);
          return;
        }
        const bool written = cairo_surface_write_to_png(surface, shot->path.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(surface);
        if (!written) {
          run.report["screenshot"] = "not written: " + shot->path;
          finish(run, 1);
          return;
        }
        shot->next(run);
      },
      new Snapshot{&run, std::move(path), next});
}

/// Runs `body` in the page as an async function of `arguments`; `then` gets its JSON answer.
void call_page(SmokeRun& run, const std::string& body, GVariant* arguments, const char* what,
               void (*then)(SmokeRun&, Json answer), const char* recover = nullptr) {
  struct Call {
    SmokeRun* run;
    std::string what;
    void (*then)(SmokeRun&, Json);
    std::string body;
    const char* recover;
  };
  auto* call = new Call{&run, what, then, body, recover};
  webkit_web_view_call_async_javascript_function(
      run.window->view, call->body.c_str(), static_cast<gssize>(call->body.size()), arguments, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        auto& run = *call->run;
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value == nullptr) {
          // WebKit now and then loses the answer of a long call ("Unsupported result type") although
          // the page produced its JSON text; `recover` reads that text back from the page.
          if (call->recover != nullptr && g_error_matches(error, WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT)) {
            g_clear_error(&error);
            run.report["recovered"].push_back(call->what);
            // The read-back may meet the same loss: it is tried a few times.
            const bool again = run.report["recovered"].size() < 4;
            call_page(run, call->recover, nullptr, call->what.c_str(), call->then, again ? call->recover : nullptr);
            return;
          }
          // Kept beside what the earlier steps reported, so the report says which step failed.
          const std::string failure = std::string("failed: ") + (error ? error->message : "");
          if (run.report[call->what].is_object()) run.report[call->what]["failed"] = failure;
          else run.report[call->what] = failure;
          g_clear_error(&error);
          finish(run, 1);
          return;
        }
        GText text(jsc_value_to_string(value));
        g_object_unref(value);
        call->then(run, Json::parse(text_of(text), nullptr, false));
      },
      call);
}

// Screen names become file names: nothing but lower-case letters, digits and dashes.
bool plain_name(const std::string& name) {
  return !name.empty() && name.size() <= 40 &&
         std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::string walk_folder(const SmokeRun& run) {
  return std::filesystem::path(run.screenshot).parent_path().string();
}

guint keycode_of(GdkDisplay* display, guint keyval) {
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  guint code = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) && count > 0)
    code = keys[0].keycode;
  g_free(keys);
  return code;
}

void walk(SmokeRun& run);

/// One event of real input, sent `pause_ms` before the next (the main loop runs in between, so
/// GTK's side of a drag answers as it goes).
struct FakeEvent {
  enum Kind { wait, motion, button, key } kind = wait;
  int x = 0, y = 0;
  guint code = 0;
  bool press = false;
  guint pause_ms = 30;
};

struct InputRun {
  SmokeRun* run;
  const FakeInput* input;
  Display* display;
  std::vector<FakeEvent> events;
  std::size_t next = 0;
  AfterSnapshot then = walk;
};

/// Goes on with `next` after `ms` of the main loop.
void after(SmokeRun& run, guint ms, AfterSnapshot next) {
  struct Later {
    SmokeRun* run;
    AfterSnapshot next;
  };
  g_timeout_add(
      ms,
      [](gpointer data) -> gboolean {
        std::unique_ptr<Later> later(static_cast<Later*>(data));
        later->next(*later->run);
        return G_SOURCE_REMOVE;
      },
      new Later{&run, next});
}

gboolean play_input(gpointer data) {
  auto* play = static_cast<InputRun*>(data);
  if (play->next == play->events.size()) {
    SmokeRun& run = *play->run;
    const AfterSnapshot then = play->then;
    delete play;
    // The answers to the last events land before the run goes on.
    after(run, 400, then);
    return G_SOURCE_REMOVE;
  }
  const FakeEvent& event = play->events[play->next++];
  switch (event.kind) {
    case FakeEvent::wait: break;
    case FakeEvent::motion: play->input->motion(play->display, -1, event.x, event.y, 0); break;
    case FakeEvent::button: play->input->button(play->display, 1, event.press, 0); break;
    case FakeEvent::key: play->input->key(play->display, event.code, event.press, 0); break;
  }
  gdk_display_flush(gtk_widget_get_display(play->run->window->widget));
  g_timeout_add(event.pause_ms, play_input, play);
  return G_SOURCE_REMOVE;
}

void offer_file(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer file) {
  GText uri(g_filename_to_uri(static_cast<const char*>(file), nullptr, nullptr));
  gchar* list[] = {uri.get(), nullptr};
  gtk_selection_data_set_uris(data, list);
}

// Where the drag source sits on the screen: right of the 1440-pixel main window.
constexpr int source_left = 1600, source_top = 100, source_size = 120;
constexpr int source_x = source_left + source_size / 2, source_y = source_top + source_size / 2;

/// A small window beside the main one that offers a file for dragging, as a file manager would.
GtkWidget* drag_source(SmokeRun& run) {
  if (run.drag_source != nullptr) return run.drag_source;
  GtkWidget* source = gtk_window_new(GTK_WINDOW_POPUP);
  gtk_window_move(GTK_WINDOW(source), source_left, source_top);
  gtk_window_resize(GTK_WINDOW(source), source_size, source_size);
  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(area), gtk_label_new("private.mp3"));
  gtk_container_add(GTK_CONTAINER(source), area);
  static const GtkTargetEntry uris[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, uris, 1, GDK_ACTION_COPY);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(offer_file), const_cast<char*>(run.refused.c_str()));
  gtk_widget_show_all(source);
  run.drag_source = source;
  return source;
}

/// Real input for the walk: a click at a point of the view, a key (with Ctrl) to the window, or a
/// file dragged from a window beside it and dropped at a point of the view.
void send_input(SmokeRun& run, const Json& actions) {
  Json& sent = run.report["walk"]["input"];
  GdkDisplay* display = gtk_widget_get_display(run.window->widget);
  const FakeInput* input = GDK_IS_X11_DISPLAY(display) ? FakeInput::load() : nullptr;
  auto* play = new InputRun{&run, input, input ? gdk_x11_display_get_xdisplay(display) : nullptr, {}, 0};
  if (input == nullptr) sent.push_back("unavailable");
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(run.window->view));
  gdk_window_focus(gtk_widget_get_window(run.window->widget), GDK_CURRENT_TIME);
  auto& events = play->events;
  // A point of the page (CSS pixels at scale 1) as a point of the screen.
  const auto point = [&](const Json& at) -> std::optional<std::pair<int, int>> {
    if (!at.is_array() || at.size() != 2 || !at[0].is_number() || !at[1].is_number()) return std::nullopt;
    int left = 0, top = 0;
    gdk_window_get_origin(target, &left, &top);
    return std::pair{left + static_cast<int>(at[0].get<double>()), top + static_cast<int>(at[1].get<double>())};
  };
  for (const Json& action : input ? actions : Json::array()) {
    if (!action.is_object()) continue;
    if (const auto at = point(action.value("click", Json())); at) {
      events.push_back({FakeEvent::motion, at->first, at->second});
      events.push_back({FakeEvent::button, 0, 0, 0, true});
      events.push_back({FakeEvent::button, 0, 0, 0, false});
      sent.push_back("click");
      continue;
    }
    if (const auto at = point(action.value("drag", Json())); at) {
      drag_source(run);
      events.push_back({FakeEvent::wait, 0, 0, 0, false, 300});  // the source window maps
      events.push_back({FakeEvent::motion, source_x, source_y, 0, false, 100});
      events.push_back({FakeEvent::button, 0, 0, 0, true, 100});
      // In steps, as a hand moves: GTK starts the drag past its threshold, the view follows it.
      for (int i = 1; i <= 12; ++i)
        events.push_back({FakeEvent::motion, source_x + (at->first - source_x) * i / 12, source_y + (at->second - source_y) * i / 12, 0, false, 50});
      events.push_back({FakeEvent::wait, 0, 0, 0, false, 200});  // the view answers the hover
      events.push_back({FakeEvent::button, 0, 0, 0, false, 800});  // and takes the drop
      sent.push_back("drag");
      continue;
    }
    const std::string key = action.value("key", std::string());
    const guint code = key.empty() ? 0 : keycode_of(display, gdk_keyval_from_name(key.c_str()));
    if (code == 0) continue;
    const guint control = action.value("ctrl", false) ? keycode_of(display, GDK_KEY_Control_L) : 0;
    if (control != 0) events.push_back({FakeEvent::key, 0, 0, control, true});
    events.push_back({FakeEvent::key, 0, 0, code, true});
    events.push_back({FakeEvent::key, 0, 0, code, false});
    if (control != 0) events.push_back({FakeEvent::key, 0, 0, control, false});
    sent.push_back(key);
  }
  play_input(play);
}

void walk(SmokeRun& run) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "step", g_variant_new_int32(run.walk_step));
  const std::string body = std::string(scripts::page_helpers_js) + run.walk_script +
                           "\nwindow.__walkAnswer = null;\nwindow.__walkAnswer = JSON.stringify(await walkStep(step));\n"
                           "return window.__walkAnswer;";
  constexpr const char* recover = "return window.__walkAnswer;";
  call_page(run, body, g_variant_builder_end(&arguments), "walk", [](SmokeRun& run, Json answer) {
    // A step may ask for real input first; it is called again once the events had time to land.
    if (answer.is_object() && answer.contains("input") && answer["input"].is_array()) {
      send_input(run, answer["input"]);
      return;
    }
    if (!answer.is_object() || answer.value("done", false)) {
      run.report["walk"]["end"] = std::move(answer);
      check_minimum_size(run);
      return;
    }
    const std::string screen = answer.value("screen", std::string());
    run.report["walk"]["screens"].push_back(std::move(answer));
    if (!plain_name(screen)) {
      finish(run, 1);
      return;
    }
    ++run.walk_step;
    snapshot(run, walk_folder(run) + "/" + screen + ".png", walk);
  }, recover);
}

void after_the_web_process(SmokeRun& run) {
  if (run.walk_script.empty()) {
    check_minimum_size(run);
    return;
  }
  walk(run);
}

/// Real input: a click at the middle of a native widget of the window.
void click_widget(SmokeRun& run, GtkWidget* widget, AfterSnapshot then) {
  GdkDisplay* display = gtk_widget_get_display(run.window->widget);
  const FakeInput* input = GDK_IS_X11_DISPLAY(display) ? FakeInput::load() : nullptr;
  if (input == nullptr) {
    run.report["recovery"]["input"] = "unavailable";
    finish(run, 1);
    return;
  }
  int left = 0, top = 0, x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(run.window->widget), &left, &top);
  GtkAllocation box;
  gtk_widget_get_allocation(widget, &box);
  gtk_widget_translate_coordinates(widget, run.window->widget, box.width / 2, box.height / 2, &x, &y);
  auto* play = new InputRun{&run, input, gdk_x11_display_get_xdisplay(display), {}, 0, then};
  play->events.push_back({FakeEvent::motion, left + x, top + y, 0, false, 100});
  play->events.push_back({FakeEvent::button, 0, 0, 0, true});
  play->events.push_back({FakeEvent::button, 0, 0, 0, false});
  play_input(play);
}

void watch_for_halt(SmokeRun& run);

/// Ends the view's web process with SIGKILL, as a crash would, and waits for what the window
/// does: the page loaded again, or the halted message.
void kill_web_process(SmokeRun& run) {
  const auto victims = web_processes();
  Json& killed = run.report["recovery"]["killed"];
  killed.push_back(victims.size());
  if (victims.empty()) {
    finish(run, 1);
    return;
  }
  --run.kills_left;
  run.awaiting_page = true;
  for (const pid_t pid : victims) kill(pid, SIGKILL);
  watch_for_halt(run);
}

/// What a person sees of the window: its picture as the display server has it.
void photograph_window(SmokeRun& run, const char* name) {
  GdkWindow* native = gtk_widget_get_window(run.window->widget);
  const int width = gdk_window_get_width(native), height = gdk_window_get_height(native);
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(native, 0, 0, width, height);
  const std::string path = walk_folder(run) + "/" + name;
  const bool written = picture != nullptr && gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr);
  if (picture != nullptr) g_object_unref(picture);
  run.report["recovery"]["halted"]["pictures"].push_back(Json{{"file", written ? path : ""}, {"size", {width, height}}});
}

void on_halted(SmokeRun& run) {
  Window& window = *run.window;
  Json& halted = run.report["recovery"]["halted"];
  halted["text"] = gtk_label_get_text(GTK_LABEL(window.halted_label));
  halted["retryFocused"] = gtk_widget_has_focus(window.halted_retry) == TRUE;
  after(run, 300, [](SmokeRun& run) {
    photograph_window(run, "halted.png");
    // Smaller than its minimum: the window keeps 1080 x 700.
    gtk_window_resize(GTK_WINDOW(run.window->widget), 1024, 700);
    after(run, 600, [](SmokeRun& run) {
      photograph_window(run, "halted-small.png");
      const auto& size = run.window->context->window;
      gtk_window_resize(GTK_WINDOW(run.window->widget), size.width, size.height);
      // The retry, pressed by a real click, brings the page back.
      run.awaiting_page = true;
      after(run, 600, [](SmokeRun& run) { click_widget(run, run.window->halted_retry, [](SmokeRun&) {}); });
    });
  });
}

void watch_for_halt(SmokeRun& run) {
  g_timeout_add(
      100,
      [](gpointer data) -> gboolean {
        auto& run = *static_cast<SmokeRun*>(data);
        if (!run.awaiting_page) return G_SOURCE_REMOVE;
        if (gtk_stack_get_visible_child(GTK_STACK(run.window->stack)) != run.window->halted) return G_SOURCE_CONTINUE;
        run.awaiting_page = false;
        on_halted(run);
        return G_SOURCE_REMOVE;
      },
      &run);
}

void on_page_back(SmokeRun& run) {
  call_page(run, std::string(scripts::page_helpers_js) + std::string(scripts::page_back_js) + "\nreturn await pageBack();", nullptr, "recovery", [](SmokeRun& run, Json answer) {
    run.report["recovery"]["back"].push_back(std::move(answer));
    if (run.kills_left > 0) kill_web_process(run);
    else after_the_web_process(run);
  });
}

void after_first_screenshot(SmokeRun& run) {
  run.report["screenshot"] = run.screenshot;
  if (run.kills_left > 0) {
    kill_web_process(run);
    return;
  }
  after_the_web_process(run);
}

void probe(SmokeRun& run) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "media", g_variant_new_string(run.media.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "refused", g_variant_new_string(run.refused.c_str()));
  call_page(run, std::string(scripts::page_helpers_js) + std::string(scripts::probe_js) + "\nreturn await probe(media, refused);",
            g_variant_builder_end(&arguments), "probe", [](SmokeRun& run, Json answer) {
    run.probed = true;
    run.report["page"] = std::move(answer);
    run.report["gpu"] = run.window->gpu;
    snapshot(run, run.screenshot, after_first_screenshot);
  });
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& run = *static_cast<SmokeRun*>(data);
  if (event == WEBKIT_LOAD_FINISHED && run.awaiting_page) {
    run.awaiting_page = false;
    on_page_back(run);
    return;
  }
  if (event != WEBKIT_LOAD_FINISHED || run.probing) return;
  run.probing = true;
  probe(run);
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// What the walk sees of the window's native side: the boxes it answers, the folders it picks,
/// the addresses that would have gone to the system browser.
void watch_native_side(SmokeRun& run, Window& window) {
  window.on_message_box = [&run](GtkDialog* dialog, const std::string& text) {
    run.report["walk"]["boxes"].push_back(text);
    // A person reads it, then presses OK.
    g_timeout_add(
        200,
        [](gpointer data) -> gboolean {
          gtk_dialog_response(GTK_DIALOG(data), GTK_RESPONSE_OK);
          g_object_unref(data);
          return G_SOURCE_REMOVE;
        },
        g_object_ref(dialog));
  };
  window.answer_folder_picker = [&run](const std::string& title) -> std::optional<std::string> {
    run.report["walk"]["pickers"].push_back(title);
    if (run.walk_music.empty()) return std::nullopt;
    return run.walk_music;
  };
  window.shell->watch_launches([&run](const std::string& uri) { run.report["walk"]["opened"].push_back(uri); });
}

void prepare_smoke_run(Window& window) {
  const std::string screenshot = env_text("TUNEGROVE_WINDOW_SMOKE");
  if (screenshot.empty()) return;
  // Lives until the process ends (which _Exit ends without unwinding).
  auto* run = new SmokeRun;
  run->window = &window;
  run->screenshot = screenshot;
  run->media = env_text("TUNEGROVE_WINDOW_SMOKE_MEDIA");
  run->refused = env_text("TUNEGROVE_WINDOW_SMOKE_REFUSED");
  run->kills_left = std::atoi(env_text("TUNEGROVE_WINDOW_SMOKE_KILLS").c_str());
  if (!run->media.empty()) window.shell->allow_local_folder(std::filesystem::path(run->media).parent_path());
  if (const std::string script = env_text("TUNEGROVE_WINDOW_WALK"); !script.empty()) {
    run->walk_script = file_text(script);
    if (run->walk_script.empty()) diag("smoke: no walk script at " + script);
    run->walk_music = env_text("TUNEGROVE_WINDOW_WALK_MUSIC");
    run->report["walk"] = Json::object();
    watch_native_side(*run, window);
  }
  window.on_view_ready = [run](Window& ready) {
    add_document_start_script(ready.view, scripts::error_recorder_js);
    g_signal_connect(ready.view, "load-changed", G_CALLBACK(on_load_changed), run);
    g_timeout_add_seconds(
        run->walk_script.empty() ? smoke_time_limit_seconds : walk_time_limit_seconds,
        [](gpointer data) -> gboolean {
          auto& run = *static_cast<SmokeRun*>(data);
          run.report["timeout"] = true;
          finish(run, 1);
          return G_SOURCE_REMOVE;
        },
        run);
    // Events come from another thread, as a long command's progress does: until the probe has
    // answered, each comes after a burst of progress far faster than a page can take in.
    App* app = ready.app;
    run->emitter = std::thread([run, app] {
      for (int i = 0; !run->done; ++i) {
        const std::string n = std::to_string(i);
        for (int k = 0; k < smoke_burst && !run->probed; ++k)
          app->emit("smoke-progress", "{\"n\":" + n + ",\"k\":" + std::to_string(k) + "}");
        app->emit("smoke-event", "{\"n\":" + n + "}");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    run->emitter.detach();
  };
}

/// The person closes the window as soon as it is there, whatever the core is still doing.
void prepare_close_at_once() {
  if (env_text("TUNEGROVE_WINDOW_CLOSE_AT_ONCE").empty()) return;
  g_idle_add(
      [](gpointer) -> gboolean {
        g_application_quit(g_application_get_default());
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

}  // namespace

void prepare_self_check(Window& window) {
  prepare_close_at_once();
  prepare_frame_count(window);
  prepare_startup_mark(window);
  prepare_smoke_run(window);
}

}  // namespace tg::shell
