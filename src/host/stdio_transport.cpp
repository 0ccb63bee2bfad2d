#include "host/stdio_transport.hpp"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "app/app.hpp"
#include "host/dispatch.hpp"

namespace tg {

namespace {

std::mutex stdout_mutex;

void write_line(const std::string& line) {
  std::lock_guard lock(stdout_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void write_answer(const std::string& id_json, const Reply& reply) {
  std::string line = "{\"id\":";
  line += id_json;
  line += reply.ok ? ",\"ok\":" : ",\"err\":";
  line += reply.json;
  line += "}";
  write_line(line);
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
    std::string line = "{\"event\":";
    append_json_string(line, event);
    line += ",\"payload\":";
    line += payload_json;
    line += "}";
    write_line(line);
  }
};

EventSink& stdio_events() {
  static StdioEvents events;
  return events;
}

}  // namespace tg
