#pragma once
// The window shell's one entry. The shell and its toolkit (GTK, WebKit and the libraries they
// bring) are built as a module that the executable loads only when it opens the window
// (src/main.cpp), so the other forms start without them. The module links no copy of the core:
// it calls the executable's own.

namespace tg {
struct AppContext;
}

/// The file name of the window's module, beside the executable or where the install puts it (must
/// match the module's name in CMakeLists.txt).
inline constexpr const char* window_module_file = "tunegrove-window.so";
/// The name the entry is found by in the module; C linkage, so it is that very text.
inline constexpr const char* window_entry_name = "tunegrove_open_window";

/// The window form until the window closes; gives the process's exit code.
extern "C" int tunegrove_open_window(const tg::AppContext* context);
using WindowEntry = int (*)(const tg::AppContext*);
