/*
 * Assembles the page script as text, wrapped in a function so its declarations stay out of the
 * page's global scope. The settings are pasted in as source, so they must already be valid JSON.
 */
#include "host/page_scripts.hpp"

#include "bridge_js.hpp"
#include "serve_transport_js.hpp"

namespace tg {

std::string page_script(std::string_view transport, std::string_view settings_json) {
  std::string script = "(function () {\n'use strict';\n";
  script.append(transport);
  script.append(scripts::bridge_js);
  script.append("installBridge(makeTransport(");
  script.append(settings_json);
  script.append("));\n})();\n");
  return script;
}

// The reply already holds JSON text, so it is inserted without quoting: a void command's "null"
// becomes {"ok":null}.
std::string bridge_answer(const Reply& reply) {
  return std::string(reply.ok ? "{\"ok\":" : "{\"err\":") + reply.json + "}";
}

const std::string_view serve_transport_script = scripts::serve_transport_js;

}  // namespace tg
