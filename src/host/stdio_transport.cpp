#include "host/stdio_transport.hpp"

#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "host/dispatch.hpp"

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

void write_answer(const std::string& id_json, const Reply& reply) {
  write_line({"{\"id\":", id_json, reply.ok ? ",\"ok\":" : ",\"err\":", reply.json, "}"});
}

}  // namespace

int serve_stdio(App& app, std::istream& in) {
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = parse_json(line);
    if (!parsed && parsed.error() == too_deep_json_text) {
      write_answer("null", Reply::reject(std::string(too_deep_json_text)));
      continue;
    }
    Json request = parsed ? std::move(*parsed) : Json(Json::value_t::discarded);
    const bool well_formed = !request.is_discarded() && request.is_object() && request.contains("id") &&
                             request.contains("cmd") && request["cmd"].is_string() &&
                             (!request.contains("args") || request["args"].is_object());
    if (!well_formed) {
      write_answer("null", Reply::reject("Requête illisible : une ligne doit être un objet "
                                         "{\"id\":…,\"cmd\":\"…\",\"args\":{…}}."));
      continue;
    }
    std::string id_json = to_json_text(request["id"]);
    Json args = request.contains("args") ? std::move(request["args"]) : Json::object();
    handle_call(app, request["cmd"].get<std::string>(), std::move(args),
                [id_json](Reply reply) { write_answer(id_json, reply); });
  }
  app.runtime.request_stop();  // what waits on the browser ends; the other commands still answer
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
  static StdioEvents events;
  return events;
}

}  // namespace tg
