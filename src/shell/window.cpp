// The window form: one GTK window holding one WebKitGTK view. The page comes from the embedded
// asset table through the "tunegrove" scheme, local files (limited by the local-file scope) from
// a loopback listener with a per-run secret, and page calls through a script message handler
// with replies (window_page_calls.cpp). Only the GTK thread touches GTK or WebKit: everything
// else reaches it through on_gtk_thread.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include "app/app.hpp"
#include "app/data_dir.hpp"
#include "core/diag.hpp"
#include "core/text.hpp"
#include "host/local_file_scope.hpp"
#include "host/page_scripts.hpp"
#include "host/serve_files.hpp"
#include "window_transport_js.hpp"
#include "shell/gtk_support.hpp"
#include "shell/window_entry.hpp"
#include "shell/window_parts.hpp"
#include "startup/setup.hpp"

namespace tg {

namespace shell {

namespace fs = std::filesystem;

namespace {

constexpr const char* page_scheme = "tunegrove";
constexpr std::string_view page_origin = "tunegrove://localhost";

fs::path home_folder() {
  const char* home = std::getenv("HOME");
  return home != nullptr && home[0] == '/' ? fs::path(home) : fs::path();
}

std::string media_type(std::string_view content_type) {
  return std::string(content_type.substr(0, content_type.find(';')));
}

void respond(WebKitURISchemeRequest* request, int status, std::string_view content_type, GInputStream* stream,
             gint64 length, const std::vector<std::pair<std::string, std::string>>& headers) {
  auto response = adopt(webkit_uri_scheme_response_new(stream, length));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), media_type(content_type).c_str());
  SoupMessageHeaders* fields = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) soup_message_headers_append(fields, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), fields);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void respond_bytes(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body,
                   const std::vector<std::pair<std::string, std::string>>& headers) {
  const gint64 length = static_cast<gint64>(body.size());
  auto* heap = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(heap->data(), heap->size(),
                                             [](gpointer text) { delete static_cast<std::string*>(text); }, heap);
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  respond(request, status, content_type, stream.get(), length, headers);
}

}  // namespace

// ---------------------------------------------------------------- facilities

WindowShell::WindowShell(const AppContext& context)
    : context_(context), scope_(context.local_file_deny, home_folder()) {}

void WindowShell::open_url(std::string_view url) {
  if (!opener_allows(context_, url)) {
    diag("opener: refused " + to_valid_utf8(url));
    return;
  }
  on_gtk_thread([this, url = std::string(url)] { launch_uri(url); });
}

void WindowShell::open_path(const fs::path& path) {
  on_gtk_thread([this, path] {
    GText uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (uri) launch_uri(uri.get());
  });
}

void WindowShell::reveal_path(const fs::path& path) {
  on_gtk_thread([this, path] { show_in_file_manager(path); });
}

void WindowShell::allow_local_folder(const fs::path& folder) {
  if (auto allowed = scope_.allow(folder); !allowed)
    diag("local files: cannot grant " + to_valid_utf8(folder.native()) + ": " + allowed.error());
}

Result<void> WindowShell::open_url_checked(std::string_view url) {
  if (!opener_allows(context_, url)) {
    diag("opener: refused " + to_valid_utf8(url));
    return fail("adresse refusée");
  }
  auto outcome = std::make_shared<std::promise<std::optional<std::string>>>();
  auto launched = outcome->get_future();
  on_gtk_thread([this, url = std::string(url), outcome] {
    launch_uri(url, [outcome](std::optional<std::string> error) { outcome->set_value(std::move(error)); });
  });
  // A desktop that takes longer than this to answer is taken to be opening the page.
  if (launched.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {};
  if (auto error = launched.get()) return fail(std::move(*error));
  return {};
}

void WindowShell::launch_uri(const std::string& uri, std::function<void(std::optional<std::string>)> done) {
#ifdef TUNEGROVE_DEBUG_BUILD
  if (launch_watch_) {
    launch_watch_(uri);
    if (done) done(std::nullopt);
    return;
  }
#endif
  GAppLaunchContext* launch = window_ != nullptr
                                  ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(gtk_widget_get_display(window_)))
                                  : g_app_launch_context_new();
  for (const auto& name : kept_from_launches_) g_app_launch_context_unsetenv(launch, name.c_str());
  using Done = std::function<void(std::optional<std::string>)>;
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), launch, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Done> done(static_cast<Done*>(data));
        GError* error = nullptr;
        std::optional<std::string> failure;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          failure = error ? error->message : "failed";
          diag("opener: " + *failure);
          g_clear_error(&error);
        }
        if (*done) (*done)(std::move(failure));
      },
      new Done(std::move(done)));
  g_object_unref(launch);
}

void WindowShell::show_in_file_manager(const fs::path& path) {
  // The desktop's file manager selects the item; without one, its folder opens instead.
  GText uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) return;
  struct Request {
    WindowShell* shell;
    fs::path path;
    std::string uri;
  };
  auto* request = new Request{this, path, uri.get()};
  g_bus_get(
      G_BUS_TYPE_SESSION, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        auto bus = adopt(g_bus_get_finish(result, nullptr));
        auto fall_back = [](Request& r) {
          GText folder(g_filename_to_uri(r.path.parent_path().c_str(), nullptr, nullptr));
          if (folder) r.shell->launch_uri(folder.get());
        };
        if (!bus) {
          fall_back(*request);
          return;
        }
        const char* items[] = {request->uri.c_str(), nullptr};
        Request* pending = request.release();
        g_dbus_connection_call(
            bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              std::unique_ptr<Request> request(static_cast<Request*>(data));
              GError* error = nullptr;
              GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
              if (reply != nullptr) {
                g_variant_unref(reply);
                return;
              }
              g_clear_error(&error);
              GText folder(g_filename_to_uri(request->path.parent_path().c_str(), nullptr, nullptr));
              if (folder) request->shell->launch_uri(folder.get());
            },
            pending);
      },
      request);
}

namespace {

// ---------------------------------------------------------------- schemes

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::vector<std::pair<std::string, std::string>> headers = {
      {"Content-Security-Policy", window.policy}, {"Cache-Control", "no-cache"}};
  std::optional<PageFile> file;
  if (uri.starts_with(std::string(page_origin) + "/")) file = load_page_file(window.context->assets, webkit_uri_scheme_request_get_path(request));
  if (!file) {
    respond_bytes(request, 404, "text/plain", "not found", headers);
    return;
  }
  respond_bytes(request, 200, file->content_type, std::move(file->bytes), headers);
}

// ---------------------------------------------------------------- navigation

bool own_page(std::string_view uri) {
  return uri.starts_with(std::string(page_origin) + "/") || uri == "about:blank" || uri == "about:srcdoc";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& window = *static_cast<Window*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && own_page(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Outside addresses go to the system browser; anything else (a dropped file, another
  // scheme) is dropped and the view stays where it is.
  if (opener_allows(*window.context, uri)) window.shell->launch_uri(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// window.open (from a click: the view opens no window on its own) sends an outside address to the
// system browser; the view never gets a second window.
GtkWidget* on_create_view(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri != nullptr && opener_allows(*window.context, uri)) window.shell->launch_uri(uri);
  return nullptr;
}

GdkPixbuf* window_icon(const AppContext& context) {
  auto loader = adopt(gdk_pixbuf_loader_new());
  if (!gdk_pixbuf_loader_write(loader.get(), context.window_icon_png.data(), context.window_icon_png.size(), nullptr) ||
      !gdk_pixbuf_loader_close(loader.get(), nullptr))
    return nullptr;
  GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get());
  return icon ? GDK_PIXBUF(g_object_ref(icon)) : nullptr;
}

WebKitWebContext* make_web_context(Window& window) {
  const fs::path base = window.data_dir / "webview";
  auto data = adopt(webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                    (base / "cache").c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data.get());
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);
  webkit_web_context_register_uri_scheme(context, page_scheme, on_page_request, &window, nullptr);
  return context;
}

WebKitUserContentManager* make_content_manager(Window& window) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  const std::string script = page_script(scripts::window_transport_js, Json{{"fileBase", window.file_base}}.dump());
  WebKitUserScript* bridge = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, bridge);
  webkit_user_script_unref(bridge);
  if (!window.gpu) {
    // Drawn on the CPU alone, the page chooses the cheaper of its equivalent pictures where it has
    // two (the style sheet's data-paint rules).
    WebKitUserScript* paint = webkit_user_script_new("document.documentElement.setAttribute('data-paint', 'software');",
                                                     WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, paint);
    webkit_user_script_unref(paint);
  }
  listen_to_page_calls(manager, window);
  return manager;
}

/// The web context and the view, made and loading as soon as the toolkit is up: WebKit starts the
/// web process with the first load, so that process loads its libraries and the page while the
/// application registers and the window is built around the view. GTK thread.
void make_view(Window& window) {
  auto web_context = adopt(make_web_context(window));
  auto content = adopt(make_content_manager(window));
  window.view = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                                               "user-content-manager", content.get(), nullptr)));
  WebKitSettings* settings = webkit_web_view_get_settings(window.view);
#ifdef TUNEGROVE_DEBUG_BUILD
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  choose_drawing(settings, window.gpu);
  g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
  g_signal_connect(window.view, "create", G_CALLBACK(on_create_view), &window);
  window.events->attach(window.view);
#ifdef TUNEGROVE_DEBUG_BUILD
  if (window.on_view_ready) window.on_view_ready(window);
#endif
  window.start_uri = std::string(page_origin) + "/" + window.context->window.url;
  webkit_web_view_load_uri(window.view, window.start_uri.c_str());
}

void open_main_window(GtkApplication* application, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  const auto& config = window.context->window;
  window.widget = gtk_application_window_new(application);
  GtkWindow* gtk_window = GTK_WINDOW(window.widget);
  gtk_window_set_title(gtk_window, config.title.c_str());
  gtk_window_set_default_size(gtk_window, config.width, config.height);
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  gtk_window_set_geometry_hints(gtk_window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  if (auto icon = adopt(window_icon(*window.context))) gtk_window_set_icon(gtk_window, icon.get());
  window.shell->attach_window(window.widget);

  hold_view(window, window.widget);
  g_object_unref(window.view);  // the window's stack holds it from here
  gtk_widget_show_all(window.widget);
}

}  // namespace

}  // namespace shell

extern "C" int tunegrove_open_window(const AppContext* opened) {
  const AppContext& context = *opened;
  // The window's class is the identifier, so the desktop matches it to its installed entry.
  g_set_prgname(context.identifier.c_str());
  g_set_application_name(context.product_name.c_str());
  shell::WindowEvents events;
  shell::WindowShell facilities(context);
  App app(events, facilities);
  shell::Window window;
  window.context = &context;
  window.app = &app;
  window.shell = &facilities;
  window.events = &events;
  window.gpu = shell::gpu_render_node_present();
#ifdef TUNEGROVE_DEBUG_BUILD
  shell::prepare_self_check(window);
#endif
  // Without a GPU the view draws without GL, yet GDK would still start GL at display opening, and
  // WebKit would start EGL here to look for a render node to hand the web process, and for the
  // renderer that passes frames in GPU buffers: each time Mesa's software rasteriser and LLVM
  // loaded and set up for nothing, a good part of the start (WebKit's look, about 100 ms). There
  // is no render node to name, so the null device is named. The web process inherits these; the
  // programs the window opens (a browser, a file manager) do not. One the person set stays theirs.
  if (!window.gpu) {
    for (const auto& [name, value] : {std::pair{"GDK_GL", "disable"},
                                      {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                                      {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null"}}) {
      if (g_getenv(name) != nullptr) continue;
      g_setenv(name, value, TRUE);
      facilities.keep_from_launches(name);
    }
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    diag(std::string("cannot open display") + (display && display[0] ? std::string(" ") + display : std::string()) +
         ": the window needs a desktop (use --serve without one)");
    return 1;
  }
  if (!window.gpu) diag("no GPU render node: the page is drawn without GL");
  gdk_set_program_class(context.identifier.c_str());
  // The data folder exists, private, before the view's own data goes into it.
  auto data_dir = resolve_app_data_dir();
  if (!data_dir) fatal_stop("setup failed: " + data_dir.error());
  if (auto created = create_app_data_dir(*data_dir); !created) fatal_stop("setup failed: " + created.error());
  window.data_dir = *data_dir;
  // WebKit's media backend plays no custom scheme: local files come from a loopback listener.
  LocalFileServer files(facilities.scope());
  if (auto listening = files.start(); !listening) diag("local files: " + listening.error());
  window.file_base = files.base_url();
  window.policy = content_security_policy(context, {{"media-src", {files.origin()}}, {"img-src", {files.origin()}}});

  // The core's setup (token key, database, dictionary) runs beside the window's own start, so the
  // web process and the page's script come up meanwhile; the page's calls wait for it.
  std::thread setup([&app, &facilities, &window] {
    if (auto ready = setup_app(app); !ready) fatal_stop("setup failed: " + ready.error());
    facilities.scope().protect_folder(app.data_dir);
    shell::on_gtk_thread([&window] { shell::release_held_calls(window); });
  });
  shell::make_view(window);

  GtkApplication* application = gtk_application_new(context.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(shell::open_main_window), &window);
  const int status = g_application_run(G_APPLICATION(application), 0, nullptr);
  // A window closed while the setup still runs waits for it: the token key and the database are
  // then whole, never cut in the middle of their first writing.
  setup.join();
  // Closing the window ends the process at once: running tasks are not waited for.
  std::fflush(nullptr);
  std::_Exit(window.exit_code != 0 ? window.exit_code : status);
}

}  // namespace tg
