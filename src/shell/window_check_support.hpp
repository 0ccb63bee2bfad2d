#pragma once
// What the window's self-check (window_smoke.cpp) and its benchmarks (window_bench.cpp) share;
// both are in the test build only, and these are defined with the self-check.

#include <gdk/gdkx.h>
#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "shell/window_parts.hpp"

namespace tg::shell {

/// The variable's value, empty when it is not set.
std::string env_text(const char* name);

/// Adds a script the page runs at document start, before its own.
void add_document_start_script(WebKitWebView* view, std::string_view source);

/// The web processes this program started, found as a person would: its children named
/// WebKitWebProcess (the kernel keeps 15 characters of a name).
std::vector<pid_t> web_processes();

/// The X server's test extension, loaded only once input is to be sent: it feeds events in as the
/// devices of the display do, so they take the path a person's mouse and keyboard take (GDK, GTK,
/// the view, the page), where events the page makes itself or GDK sends to a window do not.
struct FakeInput {
  using Motion = int (*)(Display*, int, int, int, unsigned long);
  using Button = int (*)(Display*, unsigned int, int, unsigned long);
  using Key = int (*)(Display*, unsigned int, int, unsigned long);
  Motion motion = nullptr;
  Button button = nullptr;
  Key key = nullptr;

  /// The extension, or none where the display server has none.
  static const FakeInput* load();
};

/// The benchmarks' runs (window_bench.cpp), each off unless its variable is set: the frame count
/// (TUNEGROVE_WINDOW_FRAMES, and TUNEGROVE_WINDOW_GL in any run) and the start-up marks.
void prepare_frame_count(Window& window);
void prepare_startup_mark(Window& window);

}  // namespace tg::shell
