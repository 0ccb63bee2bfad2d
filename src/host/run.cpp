/*
 * Turns the command line into one of three forms and runs it to its exit code. The options are all
 * read before the application context is built, and listing the commands returns earlier still.
 * The context is built for every form and passed to the window and serve forms, while the stdio
 * form sets up its own App over a headless shell.
 */
#include "host/run.hpp"

#include <pthread.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "core/diag.hpp"
#include "host/dispatch.hpp"
#include "host/headless_shell.hpp"
#include "host/stdio_transport.hpp"
#include "startup/setup.hpp"

namespace tg {

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

struct ContextBuild {
  AppContext context;
  bool ok = false;
};

void* build_context_thread(void* out) {
  auto* build = static_cast<ContextBuild*>(out);
  // An exception leaving a thread's start function would terminate the process, so it becomes a
  // flag for the joining thread to read.
  try {
    build->context = build_app_context();
    build->ok = true;
  } catch (...) {
    build->ok = false;
  }
  return nullptr;
}

// The context is built on a named thread with an 8 MiB stack that the main thread joins at once.
AppContext build_context_on_thread() {
  // Lives on this stack while the other thread fills it; the join below must come before any read
  // or return.
  ContextBuild build;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack_size);
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, build_context_thread, &build);
  pthread_attr_destroy(&attributes);
  // pthread calls return the error number instead of setting errno.
  if (error != 0) fatal_stop(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (!build.ok) fatal_stop("building the generated application context failed", 101);
  return build.context;
}

int run_stdio_form() {
  // Declared before the App that uses it, so it is destroyed after it.
  HeadlessShell shell;
  App app(stdio_events(), shell);
  if (auto ready = setup_app(app); !ready) fatal_stop("setup failed: " + ready.error());
  return serve_stdio(app, std::cin);
}

}  // namespace

int run(int argc, char** argv) {
  // The command table for the page's wrapper tests; needs no data folder, context or display.
  if (argc == 2 && std::string_view(argv[1]) == "--list-commands") {
    std::cout << command_list(command_table()).dump() << '\n';
    return 0;
  }
  // The last form option wins, but a port stays: "--serve=8080 --serve" still asks for 8080.
  enum class Form { window, serve, stdio } form = Form::window;
  std::uint16_t port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--stdio") {
      form = Form::stdio;
    } else if (arg == "--serve") {
      form = Form::serve;
    } else if (arg.starts_with("--serve=")) {
      form = Form::serve;
      const auto digits = arg.substr(8);
      // "65536" fails as out of range for 16 bits, "80x" because parsing stops before the end, and
      // an empty value because it has no digits.
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
      if (ec != std::errc() || end != digits.data() + digits.size())
        fatal_stop("invalid port for --serve: " + std::string(digits), 2);
    } else {
      fatal_stop("unknown option: " + std::string(arg) + " (use --stdio, --serve[=PORT] or --list-commands)", 2);
    }
  }
  const AppContext context = build_context_on_thread();
  switch (form) {
    case Form::stdio: return run_stdio_form();
    case Form::serve: return run_serve(context, port);
    case Form::window: break;
  }
  return run_window(context);
}

}  // namespace tg
