// The window's self-check for the smoke test under Xvfb: once the page has loaded, it asks the
// page what it sees (through the same bridge the interface uses), checks that the window keeps
// its minimum size, writes a screenshot and quits. Off unless TUNEGROVE_WINDOW_SMOKE is set.

#include <cairo.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/diag.hpp"
#include "core/json.hpp"
#include "shell/gtk_support.hpp"
#include "shell/window_parts.hpp"

namespace tg::shell {

namespace {

constexpr guint smoke_time_limit_seconds = 90;

constexpr const char* probe_script = R"js(
  const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  async function until(test, ms) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
      const value = test();
      if (value) return value;
      await wait(25);
    }
    return null;
  }
  const settle = (promise) => promise.then((ok) => ({ ok }), (err) => ({ err }));
  const bridge = window.__TUNEGROVE__;
  const out = {
    href: location.href,
    title: document.title,
    lang: document.documentElement.lang,
    size: [innerWidth, innerHeight],
    bridge: !!bridge,
  };
  out.mounted = !!(await until(() => document.querySelector('.app-frame'), 10000));
  out.bootGone = !document.getElementById('boot-fallback');
  out.styleSheet = Array.from(document.styleSheets).some((s) => s.href && s.href.includes('/assets/index-'));
  out.dialogsReplaced = !String(window.alert).includes('[native code]') && !String(window.confirm).includes('[native code]');
  out.invoke = await settle(bridge.invoke('active_spotify_profile'));
  out.unknown = await settle(bridge.invoke('nope'));
  let deep = 0;
  for (let i = 0; i < 5000; i++) deep = [deep];
  out.deep = await settle(bridge.invoke('db_set_prefs', { prefs: { deep } }));
  const seen = [];
  const unlisten = await bridge.listen('smoke-event', (payload) => seen.push(payload));
  out.event = await until(() => seen[0], 5000);
  unlisten();
  try {
    localStorage.setItem('tunegrove.smoke', '1');
    out.storage = localStorage.getItem('tunegrove.smoke');
  } catch (error) {
    out.storage = String(error);
  }
  if (media) {
    const audio = new Audio(bridge.fileUrl(media));
    audio.muted = true;
    out.media = await new Promise((resolve) => {
      const result = {};
      const timer = setTimeout(() => resolve(Object.assign(result, { timeout: true })), 20000);
      audio.addEventListener('error', () => {
        clearTimeout(timer);
        resolve({ error: audio.error ? audio.error.code : -1 });
      });
      audio.addEventListener('loadedmetadata', async () => {
        try {
          await audio.play();
          result.played = true;
        } catch (error) {
          result.played = String(error);
        }
        result.advanced = !!(await until(() => audio.currentTime > 0.1, 5000));
        const seeked = new Promise((done) => audio.addEventListener('seeked', done, { once: true }));
        audio.currentTime = audio.duration * 0.75;
        await Promise.race([seeked, wait(5000)]);
        result.seekedTo = audio.currentTime;
        result.duration = audio.duration;
        audio.pause();
        clearTimeout(timer);
        resolve(result);
      }, { once: true });
    });
  }
  if (refused) {
    const audio = new Audio(bridge.fileUrl(refused));
    out.refused = await new Promise((resolve) => {
      audio.onerror = () => resolve('error');
      audio.onloadedmetadata = () => resolve('loaded');
      setTimeout(() => resolve('timeout'), 10000);
    });
  }
  return JSON.stringify(out);
)js";

struct SmokeRun {
  Window* window = nullptr;
  std::string screenshot;
  std::string media, refused;
  Json report;
  bool probing = false;
  std::atomic<bool> done = false;
  std::thread emitter;
};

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

void take_screenshot(SmokeRun& run) {
  webkit_web_view_get_snapshot(
      run.window->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto& run = *static_cast<SmokeRun*>(data);
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (surface == nullptr) {
          run.report["screenshot"] = std::string("failed: ") + (error ? error->message : "");
          g_clear_error(&error);
          finish(run, 1);
          return;
        }
        const bool written = cairo_surface_write_to_png(surface, run.screenshot.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(surface);
        run.report["screenshot"] = written ? run.screenshot : "not written";
        if (!written) {
          finish(run, 1);
          return;
        }
        check_minimum_size(run);
      },
      &run);
}

void probe(SmokeRun& run) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "media", g_variant_new_string(run.media.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "refused", g_variant_new_string(run.refused.c_str()));
  webkit_web_view_call_async_javascript_function(
      run.window->view, probe_script, -1, g_variant_builder_end(&arguments), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto& run = *static_cast<SmokeRun*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value == nullptr) {
          run.report["probe"] = std::string("failed: ") + (error ? error->message : "");
          g_clear_error(&error);
          finish(run, 1);
          return;
        }
        GText text(jsc_value_to_string(value));
        g_object_unref(value);
        run.report["page"] = Json::parse(text_of(text), nullptr, false);
        take_screenshot(run);
      },
      &run);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& run = *static_cast<SmokeRun*>(data);
  if (event != WEBKIT_LOAD_FINISHED || run.probing) return;
  run.probing = true;
  probe(run);
}

std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

void prepare_smoke_run(Window& window) {
  const std::string screenshot = env_text("TUNEGROVE_WINDOW_SMOKE");
  if (screenshot.empty()) return;
  // Lives until the process ends (which _Exit ends without unwinding).
  auto* run = new SmokeRun;
  run->window = &window;
  run->screenshot = screenshot;
  run->media = env_text("TUNEGROVE_WINDOW_SMOKE_MEDIA");
  run->refused = env_text("TUNEGROVE_WINDOW_SMOKE_REFUSED");
  if (!run->media.empty()) window.shell->allow_local_folder(std::filesystem::path(run->media).parent_path());
  window.on_view_ready = [run](Window& ready) {
    g_signal_connect(ready.view, "load-changed", G_CALLBACK(on_load_changed), run);
    g_timeout_add_seconds(
        smoke_time_limit_seconds,
        [](gpointer data) -> gboolean {
          auto& run = *static_cast<SmokeRun*>(data);
          run.report["timeout"] = true;
          finish(run, 1);
          return G_SOURCE_REMOVE;
        },
        run);
    // Events come from another thread, as a long command's progress does.
    App* app = ready.app;
    run->emitter = std::thread([run, app] {
      for (int i = 0; !run->done; ++i) {
        app->emit("smoke-event", "{\"n\":" + std::to_string(i) + "}");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
    run->emitter.detach();
  };
}

}  // namespace tg::shell
