// The page's calls and the core's events between the view and the core: the script message
// handler that takes each call to the core (or to a native box or folder picker) and settles its
// reply, a large answer handed over in pieces the page fetches at its pace, and the events run
// in the page, each progress event only once the one before it has been. Only the GTK thread
// touches WebKit: replies and events settled elsewhere reach it through on_gtk_thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app.hpp"
#include "core/json.hpp"
#include "host/answer_pieces.hpp"
#include "host/app_context.hpp"
#include "host/dispatch.hpp"
#include "host/page_scripts.hpp"
#include "shell/gtk_support.hpp"
#include "shell/window_parts.hpp"

namespace tg::shell {

// ---------------------------------------------------------------- events

namespace {

WindowEvents* attached_events = nullptr;  // GTK thread only

bool progress_event(std::string_view event) { return event.ends_with("-progress"); }

/// What the page's run of a progress event's script hands back: the events and which one.
struct ProgressRun {
  WindowEvents* events;
  std::string name;
};

}  // namespace

void WindowEvents::attach(WebKitWebView* view) {
  view_ = view;
  attached_events = this;
}

void WindowEvents::emit(std::string_view event, std::string payload_json) {
  std::string script = "window.__TUNEGROVE_EVENT__&&window.__TUNEGROVE_EVENT__(";
  append_json_string(script, event);
  script += "," + payload_json + ");";
  const bool progress = progress_event(event);
  on_gtk_thread([this, name = std::string(event), progress, script = std::move(script)]() mutable {
    if (view_ == nullptr) return;
    if (!progress) {
      send_waiting();
      run(std::move(script), nullptr);
      return;
    }
    Progress& state = progress_[name];
    if (state.in_page) {
      state.waiting = std::move(script);
      return;
    }
    state.in_page = true;
    run(std::move(script), &name);
  });
}

void WindowEvents::send_waiting() {
  for (auto& [name, state] : progress_)
    if (state.waiting) run(*std::exchange(state.waiting, std::nullopt), &name);
}

void WindowEvents::run(std::string script, const std::string* progress) {
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, progress ? on_run : nullptr,
                                      progress ? new ProgressRun{this, *progress} : nullptr);
}

void WindowEvents::on_run(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ProgressRun> ran(static_cast<ProgressRun*>(data));
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error))
    g_object_unref(value);
  if (error != nullptr) g_error_free(error);
  Progress& state = ran->events->progress_[ran->name];
  if (state.waiting)
    ran->events->run(*std::exchange(state.waiting, std::nullopt), &ran->name);
  else
    state.in_page = false;
}

void send_waiting_events() {
  if (attached_events != nullptr) attached_events->send_waiting();
}

// ---------------------------------------------------------------- page calls

namespace {

// The name the page posts its calls under (window_transport.js).
constexpr const char* message_handler = "tunegrove";

/// A large answer whose pieces the page has yet to fetch.
struct AnswerInPieces {
  std::uint64_t id = 0;
  std::vector<std::string> pieces;
};

// GTK thread only. A page gone mid-way (reloaded, its process ended) leaves its pieces behind:
// only the latest few answers are kept.
std::deque<AnswerInPieces> answers_in_pieces;
std::uint64_t last_answer_id = 0;
constexpr std::size_t answers_in_pieces_kept = 4;

/// Keeps `pieces` for the page; the text that tells it how many to fetch, and under which id.
std::string keep_pieces(std::vector<std::string> pieces, std::size_t bytes) {
  const std::uint64_t id = ++last_answer_id;
  const std::size_t count = pieces.size();
  answers_in_pieces.push_back({id, std::move(pieces)});
  if (answers_in_pieces.size() > answers_in_pieces_kept) answers_in_pieces.pop_front();
  return "{\"pieces\":" + std::to_string(id) + ",\"count\":" + std::to_string(count) + ",\"bytes\":" + std::to_string(bytes) + "}";
}

/// Piece `index` of answer `id`, handed over once; once every piece is out, in whatever order
/// they were asked for, the answer is let go.
std::optional<std::string> take_piece(std::uint64_t id, std::size_t index) {
  auto answer = std::find_if(answers_in_pieces.begin(), answers_in_pieces.end(), [id](const auto& a) { return a.id == id; });
  if (answer == answers_in_pieces.end() || index >= answer->pieces.size() || answer->pieces[index].empty()) return std::nullopt;
  std::string piece = std::move(answer->pieces[index]);
  answer->pieces[index].clear();
  if (std::all_of(answer->pieces.begin(), answer->pieces.end(), [](const std::string& p) { return p.empty(); }))
    answers_in_pieces.erase(answer);
  return piece;
}

}  // namespace

PendingReply::PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

PendingReply::~PendingReply() {
  // Reached only when a call was dropped unanswered; the page's promise then never settles.
  if (reply_ != nullptr) webkit_script_message_reply_unref(reply_);
  if (context_ != nullptr) g_object_unref(context_);
}

void PendingReply::finish(std::string answer_json) {
  // A large answer (a whole library) is cut here, off the GTK thread when the call ran on a task:
  // the page then asks for its pieces and parses each in a short task, where the whole text
  // would cross and be parsed in one long hold of the page (and of the GTK thread).
  std::vector<std::string> pieces = answer_pieces(answer_json);
  if (pieces.empty()) {
    finish_as_is(std::move(answer_json));
    return;
  }
  settle([pieces = std::move(pieces), bytes = answer_json.size()]() mutable { return keep_pieces(std::move(pieces), bytes); });
}

void PendingReply::finish_as_is(std::string text) {
  settle([text = std::move(text)]() mutable { return std::move(text); });
}

void PendingReply::settle(std::function<std::string()> text) {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
  {
    std::lock_guard lock(mutex_);
    std::swap(reply, reply_);
    std::swap(context, context_);
  }
  if (reply == nullptr) return;
  on_gtk_thread([reply, context, text = std::move(text)] {
    // The progress the page has yet to see came before this answer: it goes first.
    send_waiting_events();
    const std::string answer = text();
    JSCValue* value = jsc_value_new_string(context, answer.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
}

namespace {

GtkMessageType message_type(std::string_view level, GtkMessageType fallback) {
  if (level == "warning") return GTK_MESSAGE_WARNING;
  if (level == "error") return GTK_MESSAGE_ERROR;
  if (level == "info") return GTK_MESSAGE_INFO;
  return fallback;
}

std::string text_field(const Json& message, const char* key) {
  auto it = message.find(key);
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

using Pending = std::shared_ptr<PendingReply>;

// A large answer's pieces go out one a turn, a millisecond apart: all at once they would reach
// the view in one unbroken run of its main loop, which then draws no frame until the last. Handing
// one over takes the GTK thread a millisecond or two (its JavaScript string made, then sent), so
// that gap is enough for a frame to be drawn; a wider one only leaves the page waiting for its
// next piece.
// GTK thread only; never destroyed, as a reply cannot be let go once GTK is gone.
constexpr guint piece_pace_ms = 1;
auto& paced_pieces = *new std::deque<std::pair<Pending, std::string>>;
guint pacing_source = 0;

gboolean send_paced_piece(gpointer) {
  if (paced_pieces.empty()) {
    pacing_source = 0;
    return G_SOURCE_REMOVE;
  }
  auto [pending, piece] = std::move(paced_pieces.front());
  paced_pieces.pop_front();
  pending->finish_as_is(std::move(piece));
  return G_SOURCE_CONTINUE;
}

/// Sends `piece` now when none waits, else after those that do.
void send_piece(Pending pending, std::string piece) {
  if (pacing_source == 0) {
    pending->finish_as_is(std::move(piece));
    pacing_source = g_timeout_add(piece_pace_ms, send_paced_piece, nullptr);
    return;
  }
  paced_pieces.emplace_back(std::move(pending), std::move(piece));
}

/// A native message box; with `answer`, a confirmation whose choice settles the call.
void show_message_box(Window& window, const Json& message, GtkButtonsType buttons, Pending answer) {
  const std::string text = text_field(message, "text");
  const std::string title = text_field(message, "title");
  const GtkMessageType type =
      message_type(text_field(message, "level"), answer ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO);
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window.widget), GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                             buttons, "%s", text.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_title(GTK_WINDOW(dialog), title.empty() ? window.context->product_name.c_str() : title.c_str());
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        if (auto* pending = static_cast<Pending*>(data); *pending)
          (*pending)->finish(bridge_answer(Reply::resolve(response == GTK_RESPONSE_OK ? "true" : "false")));
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      new Pending(std::move(answer)), [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
      GConnectFlags(0));
  gtk_widget_show(dialog);
#ifdef TUNEGROVE_DEBUG_BUILD
  if (window.on_message_box) window.on_message_box(GTK_DIALOG(dialog), text);
#endif
}

void pick_folder(Window& window, const Json& message, Pending pending) {
  const std::string title = text_field(message, "title");
#ifdef TUNEGROVE_DEBUG_BUILD
  if (window.answer_folder_picker) {
    pending->finish(bridge_answer(Reply::resolve(to_json_text(window.answer_folder_picker(title)))));
    return;
  }
#endif
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.empty() ? "Choisir un dossier" : title.c_str(), GTK_WINDOW(window.widget),
                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  g_signal_connect_data(
      chooser, "response", G_CALLBACK(+[](GtkNativeDialog* self, gint response, gpointer data) {
        std::optional<std::string> folder;
        if (response == GTK_RESPONSE_ACCEPT) {
          GText chosen(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(self)));
          if (chosen) folder = chosen.get();
        }
        (*static_cast<Pending*>(data))->finish(bridge_answer(Reply::resolve(to_json_text(folder))));
        g_object_unref(self);
      }),
      new Pending(std::move(pending)), [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
      GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

using CallHandler = void (*)(Window&, Json&, Pending);

constexpr std::pair<std::string_view, CallHandler> call_kinds[] = {
    {"invoke",
     [](Window& window, Json& message, Pending pending) {
       auto cmd = message.find("cmd");
       if (cmd == message.end() || !cmd->is_string()) {
         pending->finish(bridge_answer(Reply::reject("command name must be a string")));
         return;
       }
       auto args = message.find("args");
       Json arguments = args != message.end() && args->is_object() ? std::move(*args) : Json::object();
       auto call = [&window, name = cmd->get<std::string>(), arguments = std::move(arguments), pending]() mutable {
         handle_call(*window.app, name, std::move(arguments), [pending](Reply reply) { pending->finish(bridge_answer(reply)); });
       };
       // The page's first calls can come before the core's setup is done: they wait for it, in order.
       if (window.core_ready) call();
       else window.held_calls.push_back(std::move(call));
     }},
    {"open_url",
     [](Window& window, Json& message, Pending pending) {
       const std::string url = text_field(message, "url");
       if (!opener_allows(*window.context, url)) {
         pending->finish(bridge_answer(Reply::reject("address not allowed: " + url)));
         return;
       }
       window.shell->launch_uri(url);
       pending->finish(bridge_answer(Reply::resolve("null")));
     }},
    {"piece",
     [](Window&, Json& message, Pending pending) {
       auto id = message.find("id");
       auto index = message.find("index");
       std::optional<std::string> piece;
       if (id != message.end() && id->is_number_unsigned() && index != message.end() && index->is_number_unsigned())
         piece = take_piece(id->get<std::uint64_t>(), index->get<std::size_t>());
       if (piece) send_piece(std::move(pending), std::move(*piece));
       else pending->finish_as_is(bridge_answer(Reply::reject("answer piece not kept")));
     }},
    {"pick_folder", [](Window& window, Json& message, Pending pending) { pick_folder(window, message, pending); }},
    {"message",
     [](Window& window, Json& message, Pending pending) {
       show_message_box(window, message, GTK_BUTTONS_OK, nullptr);
       pending->finish(bridge_answer(Reply::resolve("null")));  // alert does not wait for the box
     }},
    {"confirm",
     [](Window& window, Json& message, Pending pending) {
       show_message_box(window, message, GTK_BUTTONS_OK_CANCEL, pending);
     }},
};

gboolean on_page_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  GText text(jsc_value_is_string(value) ? jsc_value_to_string(value) : jsc_value_to_json(value, 0));
  auto parsed = parse_json(text_of(text));
  if (!parsed && parsed.error() == too_deep_json_text) {
    pending->finish(bridge_answer(Reply::reject(std::string(too_deep_json_text))));
    return TRUE;
  }
  Json message = parsed ? std::move(*parsed) : Json(Json::value_t::discarded);
  const std::string kind = message.is_object() ? text_field(message, "kind") : std::string();
  for (const auto& [name, handler] : call_kinds) {
    if (name == kind) {
      handler(window, message, pending);
      return TRUE;
    }
  }
  pending->finish(bridge_answer(Reply::reject("unknown bridge call: " + kind)));
  return TRUE;
}

}  // namespace

void listen_to_page_calls(WebKitUserContentManager* manager, Window& window) {
  g_signal_connect(manager, (std::string("script-message-with-reply-received::") + message_handler).c_str(),
                   G_CALLBACK(on_page_call), &window);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, message_handler, nullptr);
}

void release_held_calls(Window& window) {
  window.core_ready = true;
  auto held = std::move(window.held_calls);
  for (auto& call : held) call();
}

}  // namespace tg::shell
