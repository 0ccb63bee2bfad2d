#pragma once
// The program's entry and its three forms: the window, --serve and --stdio.

#include <cstdint>
#include <optional>

#include "host/app_context.hpp"

namespace tg {

/// Builds the application and runs it until it ends; gives the process's exit code.
int run(int argc, char** argv);

/// The window form, which the executable (src/main.cpp) opens from the window shell's module.
int run_window(const AppContext& context);

/// The --serve form: the page and bridge on 127.0.0.1 for a browser.
int run_serve(const AppContext& context, std::uint16_t port);

}  // namespace tg
