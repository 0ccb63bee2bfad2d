// The web content process under the view: how it draws, and what the window does when it dies.
// Without a GPU, WebKit's GL runs in Mesa's software rasteriser, which has been seen to crash the
// web process; the view then keeps its last picture and takes no input. So GL stays out of the
// web process where the machine has no render node, and an ended web process gets the page
// loaded again (everything the person did lives in the core), a few times, then a message.

#include <glob.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>

#include "core/diag.hpp"
#include "shell/window_parts.hpp"

namespace tg::shell {

namespace {

// More ends than this within the span, and the page is not loaded again.
constexpr std::size_t reloads_allowed = 3;
constexpr gint64 reload_span_us = 60 * G_USEC_PER_SEC;

constexpr const char* halted_text =
    "L’affichage de Tunegrove s’est arrêté plusieurs fois de suite ; tes données sont intactes, "
    "tu peux réessayer ou relancer l’application.";

// The page's own colours (its tokens), so the message reads as part of the program.
constexpr const char* halted_style = R"css(
  .halted { background: #000000; }
  .halted label { color: #f6f1e8; font-size: 15px; }
  .halted button { color: #7dffd4; background: rgba(255, 255, 255, 0.045);
                   border: 1px solid rgba(125, 255, 212, 0.45); border-radius: 12px;
                   padding: 6px 18px; box-shadow: none; background-image: none; text-shadow: none; }
)css";

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was ended by the program";
  }
  return "ended";
}

void load_start_page(Window& window) { webkit_web_view_load_uri(window.view, window.start_uri.c_str()); }

void show_page(Window& window) {
  gtk_stack_set_visible_child(GTK_STACK(window.stack), GTK_WIDGET(window.view));
  gtk_widget_grab_focus(GTK_WIDGET(window.view));
}

void on_retry(GtkButton*, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  window.web_process_ends.clear();
  diag("web process: the page is loaded again at the person's request");
  show_page(window);
  load_start_page(window);
}

GtkWidget* make_halted_message(Window& window) {
  auto* style = gtk_css_provider_new();
  gtk_css_provider_load_from_data(style, halted_style, -1, nullptr);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 18);
  gtk_widget_set_halign(box, GTK_ALIGN_FILL);
  gtk_widget_set_valign(box, GTK_ALIGN_FILL);
  GtkWidget* label = gtk_label_new(halted_text);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_widget_set_halign(label, GTK_ALIGN_CENTER);  // so the line wraps at its width, not the window's
  gtk_widget_set_valign(label, GTK_ALIGN_END);
  gtk_widget_set_vexpand(label, TRUE);
  GtkWidget* retry = gtk_button_new_with_label("Réessayer");
  gtk_widget_set_halign(retry, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(retry, GTK_ALIGN_START);
  gtk_widget_set_vexpand(retry, TRUE);
  g_signal_connect(retry, "clicked", G_CALLBACK(on_retry), &window);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), retry, TRUE, TRUE, 0);
  for (GtkWidget* widget : {box, label, retry}) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(style),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  gtk_style_context_add_class(gtk_widget_get_style_context(box), "halted");
  g_object_unref(style);
  window.halted_label = label;
  window.halted_retry = retry;
  return box;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  const gint64 now = g_get_monotonic_time();
  auto& ends = window.web_process_ends;
  std::erase_if(ends, [now](gint64 at) { return now - at > reload_span_us; });
  ends.push_back(now);
  const std::string what = std::string("web process ") + reason_text(reason);
  if (ends.size() > reloads_allowed) {
    diag(what + ", " + std::to_string(ends.size()) + " times within a minute: the window shows a message instead of the page");
    gtk_stack_set_visible_child(GTK_STACK(window.stack), window.halted);
    gtk_widget_grab_focus(window.halted_retry);
    return;
  }
  diag(what + ": loading the page again");
  load_start_page(window);
}

}  // namespace

bool gpu_render_node_present() {
  glob_t found{};
  const bool present = glob("/dev/dri/renderD*", GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc > 0;
  globfree(&found);
  return present;
}

void hold_view(Window& window, GtkWidget* parent) {
  window.stack = gtk_stack_new();
  window.halted = make_halted_message(window);
  gtk_stack_add_named(GTK_STACK(window.stack), GTK_WIDGET(window.view), "page");
  gtk_stack_add_named(GTK_STACK(window.stack), window.halted, "halted");
  gtk_container_add(GTK_CONTAINER(parent), window.stack);
  g_signal_connect(window.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &window);
}

void choose_drawing(WebKitSettings* settings, bool with_gpu) {
  // Without a render node WebKit's GL is Mesa's software one; the web process then paints on
  // the CPU alone, with no GL context and no compositor thread of its own.
  if (!with_gpu) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace tg::shell
