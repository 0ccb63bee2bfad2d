/*
 * Carries the bridge over standard input and output. serve_stdio() hands each readable request to
 * handle_call(), and answers and events leave through write_line(), whose mutex keeps lines whole
 * when several threads write. Answers may come in another order than the requests; the id ties
 * them together.
 */
#include "host/stdio_transport.hpp"

#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "host/dispatch.hpp"
#include "host/stdio_lines.hpp"

namespace tg {

namespace {

std::mutex stdout_mutex;

/// One line of output from its pieces, written as they are: a large answer is not copied once more.
void write_line(std::initializer_list<std::string_view> pieces) {
  std::lock_guard lock(stdout_mutex);
  for (std::string_view piece : pieces) std::fwrite(piece.data(), 1, piece.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Both texts are pasted in unescaped and must already be JSON: id 7 with the result true gives
// {"id":7,"ok":true}.
void write_answer(const std::string& id_json, const Reply& reply) {
  write_line({"{\"id\":", id_json, reply.ok ? ",\"ok\":" : ",\"err\":", reply.json, "}"});
}

constexpr std::string_view not_an_object_text =
    "Requête illisible : une ligne doit être un objet {\"id\":…,\"cmd\":\"…\",\"args\":{…}}.";
constexpr std::string_view unreadable_text =
    "Requête illisible : cette ligne n’est pas un JSON valide (texte UTF-8 mal formé, échappement \\u isolé, "
    "nombre hors limites…) ; chaque ligne doit être un objet {\"id\":…,\"cmd\":\"…\",\"args\":{…}}.";

}  // namespace

int serve_stdio(App& app, std::istream& in) {
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines are skipped without an answer; a carriage return counts as blank.
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = parse_json(line);
    if (!parsed) {
      const bool too_deep = parsed.error() == too_deep_json_text;
      write_answer(unreadable_line_id(line).value_or("null"),
                   Reply::reject(std::string(too_deep ? too_deep_json_text : unreadable_text)));
      continue;
    }
    Json& request = *parsed;
    // `args` may be absent but not null, unlike in the HTTP form. The id may be any JSON value
    // here and comes back unchanged.
    const bool well_formed = request.is_object() && request.contains("id") && request.contains("cmd") &&
                             request["cmd"].is_string() && (!request.contains("args") || request["args"].is_object());
    if (!well_formed) {
      // A refusal repeats the id only when it is a number or a string, and says null otherwise.
      const bool has_id = request.is_object() && request.contains("id") &&
                          (request["id"].is_number() || request["id"].is_string());
      write_answer(has_id ? to_json_text(request["id"]) : "null", Reply::reject(std::string(not_an_object_text)));
      continue;
    }
    std::string id_json = to_json_text(request["id"]);
    Json args = request.contains("args") ? std::move(request["args"]) : Json::object();
    // The responder keeps its own copy of the id, because a long command answers after this loop
    // has moved on.
    handle_call(app, request["cmd"].get<std::string>(), std::move(args),
                [id_json](Reply reply) { write_answer(id_json, reply); });
  }
  app.runtime.request_stop();  // what waits on the browser ends; the other commands still answer
  // Returning earlier would lose the answers of commands still running.
  app.runtime.wait_idle();
  return 0;
}

/// Events of the --stdio form go to standard output, one line each.
class StdioEvents final : public EventSink {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    std::string name;
    append_json_string(name, event);
    write_line({"{\"event\":", name, ",\"payload\":", payload_json, "}"});
  }
};

EventSink& stdio_events() {
  // A static, so the returned reference stays valid until the program exits.
  static StdioEvents events;
  return events;
}

}  // namespace tg
