// The window's benchmarks' runs, built into the test build only: the frame count (how fluid the
// page is while real input moves the pointer over a screen) and the start-up marks (the
// wall-clock times of the start's stages up to the gate drawn), and the probe style sheet either
// can add over the page's. Each is off unless its variable is set (window_parts.hpp).

#include <cairo.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/diag.hpp"
#include "core/json.hpp"
#include "shell/gtk_support.hpp"
#include "shell/window_check_support.hpp"
#include "shell/window_parts.hpp"
#include "frames_screen_js.hpp"
#include "gate_drawn_js.hpp"
#include "page_helpers_js.hpp"
#include "startup_marks_js.hpp"

namespace tg::shell {

namespace {

// Set while the window's module and the libraries it brings are loaded, once the process chose the
// window.
const gint64 loaded_us = g_get_real_time();

const std::string gate_drawn = std::string(scripts::gate_drawn_js) + "\nreturn await gateDrawn();";

/// The wall-clock times of the start's stages, up to the gate drawn.
struct StartupMark {
  Json stages = Json::object();
  void stamp(const char* stage) { stages[stage] = g_get_real_time(); }
};

void mark_gate_drawn(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& mark = *static_cast<StartupMark*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) mark.stamp("committedUs");
  if (event != WEBKIT_LOAD_FINISHED) return;
  mark.stamp("loadedUs");
  webkit_web_view_call_async_javascript_function(
      view, gate_drawn.c_str(), static_cast<gssize>(gate_drawn.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto& mark = *static_cast<StartupMark*>(data);
        mark.stamp("drawnUs");
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        GText text(value != nullptr ? jsc_value_to_string(value) : nullptr);
        if (value != nullptr) g_object_unref(value);
        const Json page = Json::parse(text_of(text), nullptr, false);
        if (page.is_object()) mark.stages.update(page);
        else mark.stages["gateDrawn"] = false;
        diag("startup: " + mark.stages.dump());
        g_application_quit(g_application_get_default());
      },
      data);
}

/// How fluid the page is while a person moves the pointer over the gate: every frame the view
/// draws (the frames the web process hands over) and the web process's CPU time meanwhile.
struct FrameCount {
  Window* window = nullptr;
  const FakeInput* input = nullptr;
  Display* display = nullptr;
  gint64 from_us = 0, until_us = 0;
  std::string screen;  // where the frames are counted: the gate unless named
  int tick = 0;
  gint64 settled_us = 0;  // when the count starts
  bool counting = false;
  std::vector<gint64> draws;
  double dirty_pixels = 0;  // the area of the view drawn again, summed over the frames
  std::vector<pid_t> web;
  long cpu_ticks_at_start = 0;
};

constexpr gint64 settle_us = G_USEC_PER_SEC;

long cpu_ticks(const std::vector<pid_t>& processes) {
  long total = 0;
  for (const pid_t pid : processes) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    // utime and stime are the 14th and 15th fields; the rest starts at the 3rd.
    long utime = 0, stime = 0;
    for (int i = 3; i <= 13 && rest >> field; ++i) {}
    rest >> utime >> stime;
    total += utime + stime;
  }
  return total;
}

void report_frames(FrameCount& count, gint64 span_us) {
  const auto& draws = count.draws;
  gint64 longest = 0;
  for (std::size_t i = 1; i < draws.size(); ++i) longest = std::max(longest, draws[i] - draws[i - 1]);
  const double seconds = static_cast<double>(span_us) / G_USEC_PER_SEC;
  const double cpu = static_cast<double>(cpu_ticks(count.web) - count.cpu_ticks_at_start) / sysconf(_SC_CLK_TCK);
  GtkWidget* view = GTK_WIDGET(count.window->view);
  const double view_pixels = static_cast<double>(gtk_widget_get_allocated_width(view)) * gtk_widget_get_allocated_height(view);
  const double dirty = draws.empty() || view_pixels == 0 ? 0 : count.dirty_pixels / draws.size() / view_pixels;
  diag("frames: " + Json{{"screen", count.screen.empty() ? "gate" : count.screen},
                         {"gpu", count.window->gpu},
                         {"frames", draws.size()},
                         {"fps", std::round(static_cast<double>(draws.size()) / seconds * 10) / 10},
                         {"longestMs", longest / 1000},
                         {"webProcessCpu", std::round(cpu / seconds * 100) / 100},
                         {"dirtyShare", std::round(dirty * 100) / 100}}
                        .dump());
}

void begin_counting(FrameCount& count, gint64 now) {
  count.web = web_processes();
  count.cpu_ticks_at_start = cpu_ticks(count.web);
  count.draws.clear();
  count.dirty_pixels = 0;
  count.counting = true;
  count.from_us = now;
  count.until_us = now + static_cast<gint64>(std::atof(env_text("TUNEGROVE_WINDOW_FRAMES").c_str()) * G_USEC_PER_SEC);
}

gboolean move_pointer(gpointer data) {
  auto& count = *static_cast<FrameCount*>(data);
  const gint64 now = g_get_monotonic_time();
  if (!count.counting && now >= count.settled_us) begin_counting(count, now);
  if (count.counting && now >= count.until_us) {
    count.counting = false;
    report_frames(count, now - count.from_us);
    g_application_quit(g_application_get_default());
    return G_SOURCE_REMOVE;
  }
  // A slow circle over the middle of the gate, as a hand drifts over its cards.
  int left = 0, top = 0;
  gdk_window_get_origin(gtk_widget_get_window(count.window->widget), &left, &top);
  const double angle = count.tick++ * 0.05;
  count.input->motion(count.display, -1, left + 720 + static_cast<int>(300 * std::cos(angle)),
                      top + 450 + static_cast<int>(200 * std::sin(angle)), 0);
  gdk_display_flush(gtk_widget_get_display(count.window->widget));
  return G_SOURCE_CONTINUE;
}

gboolean start_moving(gpointer data) {
  auto& count = *static_cast<FrameCount*>(data);
  // The pointer moves at once; the count starts once the screen's entrance (its fades and the
  // glows joining, under a second) is over, however long its first frame took.
  count.settled_us = g_get_monotonic_time() + settle_us;
  g_timeout_add(16, move_pointer, &count);
  return G_SOURCE_REMOVE;
}

/// Once the gate is drawn: the pointer moves there, or on the screen TUNEGROVE_WINDOW_FRAMES_SCREEN
/// names (home, local, spotify) once a person has entered and gone to it.
void count_frames_on_screen(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_call_async_javascript_function(
      view, gate_drawn.c_str(), static_cast<gssize>(gate_drawn.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult*, gpointer data) {
        auto& count = *static_cast<FrameCount*>(data);
        if (count.screen.empty() || count.screen == "gate") {
          start_moving(data);
          return;
        }
        static const std::string show = std::string(scripts::page_helpers_js) + std::string(scripts::frames_screen_js) + "\nreturn await showScreen(screen);";
        GVariantBuilder arguments;
        g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&arguments, "{sv}", "screen", g_variant_new_string(count.screen.c_str()));
        webkit_web_view_call_async_javascript_function(
            WEBKIT_WEB_VIEW(view), show.c_str(), static_cast<gssize>(show.size()), g_variant_builder_end(&arguments), nullptr,
            nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
              JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
              GText text(value != nullptr ? jsc_value_to_string(value) : nullptr);
              if (value != nullptr) g_object_unref(value);
              if (!Json::parse(text_of(text), nullptr, false).value("shown", false))
                fatal_stop("frames: the screen " + static_cast<FrameCount*>(data)->screen + " is not shown");
              start_moving(data);
            },
            data);
      },
      data);
}

/// A style sheet over the page's own (TUNEGROVE_WINDOW_STYLE), to see what one element costs by
/// taking it away.
void add_probe_style(WebKitWebView* view) {
  const std::string style = env_text("TUNEGROVE_WINDOW_STYLE");
  if (style.empty()) return;
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(style.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(view), sheet);
  webkit_user_style_sheet_unref(sheet);
}

}  // namespace

void prepare_frame_count(Window& window) {
  if (const std::string gl = env_text("TUNEGROVE_WINDOW_GL"); !gl.empty()) window.gpu = gl == "1";
  if (env_text("TUNEGROVE_WINDOW_FRAMES").empty()) return;
  window.on_view_ready = [](Window& ready) {
    auto* count = new FrameCount;  // lives until the process ends
    count->window = &ready;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(ready.view));
    count->input = GDK_IS_X11_DISPLAY(display) ? FakeInput::load() : nullptr;
    if (count->input == nullptr) fatal_stop("frames: no input through the display server");
    count->display = gdk_x11_display_get_xdisplay(display);
    // A frame's clip is the part of the view the web process drew again (all of it where it
    // composites with GL).
    g_signal_connect(ready.view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer data) -> gboolean {
      auto& count = *static_cast<FrameCount*>(data);
      if (!count.counting) return FALSE;
      count.draws.push_back(g_get_monotonic_time());
      cairo_rectangle_list_t* clip = cairo_copy_clip_rectangle_list(cr);
      if (clip->status == CAIRO_STATUS_SUCCESS)
        for (int i = 0; i < clip->num_rectangles; ++i) count.dirty_pixels += clip->rectangles[i].width * clip->rectangles[i].height;
      cairo_rectangle_list_destroy(clip);
      return FALSE;
    }), count);
    add_probe_style(ready.view);
    count->screen = env_text("TUNEGROVE_WINDOW_FRAMES_SCREEN");
    g_signal_connect(ready.view, "load-changed", G_CALLBACK(count_frames_on_screen), count);
  };
}

void prepare_startup_mark(Window& window) {
  if (env_text("TUNEGROVE_WINDOW_STARTUP_MARK").empty()) return;
  auto* mark = new StartupMark;  // lives until the process ends
  mark->stages["mainUs"] = loaded_us;
  mark->stamp("setupUs");
  window.on_view_ready = [mark](Window& ready) {
    mark->stamp("viewUs");
    add_probe_style(ready.view);
    add_document_start_script(ready.view, scripts::startup_marks_js);
    // The view is made before its window: the mark goes on the window once the view is in it.
    g_signal_connect(ready.view, "hierarchy-changed", G_CALLBACK(+[](GtkWidget* view, GtkWidget*, gpointer data) {
      GtkWidget* top = gtk_widget_get_toplevel(view);
      if (!gtk_widget_is_toplevel(top) || g_object_get_data(G_OBJECT(top), "startup-mark") != nullptr) return;
      g_object_set_data(G_OBJECT(top), "startup-mark", data);
      g_signal_connect(top, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
        static_cast<StartupMark*>(data)->stamp("mappedUs");
        return FALSE;
      }), data);
    }), mark);
    g_signal_connect(ready.view, "load-changed", G_CALLBACK(mark_gate_drawn), mark);
  };
}

}  // namespace tg::shell
