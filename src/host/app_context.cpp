/*
 * Turns the embedded JSON configuration into an AppContext, and answers from it what policy text
 * to send and which addresses may be opened. build_app_context reads and checks everything up
 * front, so the other two functions work on plain fields, change nothing and need no JSON.
 */
#include "host/app_context.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/json.hpp"
#include "core/text.hpp"

namespace tg {

namespace {

#ifdef TUNEGROVE_DEBUG_BUILD
constexpr bool debug_build = true;
#else
constexpr bool debug_build = false;
#endif

// Throws unless the value is an array of strings, so a malformed list stops the context build.
std::vector<std::string> texts(const Json& value) { return value.get<std::vector<std::string>>(); }

std::vector<PolicyDirective> read_policy(const Json& security) {
  const auto dev_sources = texts(security.at("devSources"));
  std::vector<PolicyDirective> policy;
  for (const auto& row : security.at("csp")) {
    PolicyDirective directive{row.at(0).get<std::string>(), {}};
    for (const auto& source : texts(row.at(1))) {
      // Sources are compared as whole texts, so a devSources entry must be spelled exactly as in
      // its csp row to be dropped from a release build. A directive left without sources keeps its
      // name, which in a policy allows nothing.
      const bool dev_only = std::find(dev_sources.begin(), dev_sources.end(), source) != dev_sources.end();
      if (!dev_only || debug_build) directive.sources.push_back(source);
    }
    policy.push_back(std::move(directive));
  }
  return policy;
}

}  // namespace

AppContext build_app_context() {
  const Json config = Json::parse(embedded_app_config());
  const Json& window = config.at("window");
  const Json& security = config.at("security");
  AppContext context;
  context.product_name = config.at("productName").get<std::string>();
  context.version = config.at("version").get<std::string>();
  context.identifier = config.at("identifier").get<std::string>();
  context.description = config.at("description").get<std::string>();
  context.authors = texts(config.at("authors"));
  context.short_name = config.at("shortName").get<std::string>();
  context.dev_url = config.at("build").at("devUrl").get<std::string>();
  // Filled by position: the order must follow WindowConfig's fields, and two swapped numbers would
  // still compile.
  context.window = WindowConfig{window.at("label").get<std::string>(),  window.at("url").get<std::string>(),
                                window.at("title").get<std::string>(),  window.at("width").get<int>(),
                                window.at("height").get<int>(),         window.at("minWidth").get<int>(),
                                window.at("minHeight").get<int>()};
  context.policy = read_policy(security);
  context.local_file_deny = texts(security.at("localFileScope").at("deny"));
  context.opener_schemes = texts(config.at("permissions").at("openerSchemes"));
  context.bundle_icons = texts(config.at("icons"));
  context.assets = embedded_assets();
  context.window_icon_png = embedded_window_icon();
  // Asset paths start with a slash, the configured url does not: "index.html" is looked up as
  // "/index.html".
  if (context.identifier != app_identifier || find_asset(context.assets, "/" + context.window.url) == nullptr)
    throw std::runtime_error("the embedded configuration does not match the program");
  return context;
}

std::string content_security_policy(const AppContext& context, const std::vector<PolicyDirective>& additions) {
  std::string text;
  for (const auto& directive : context.policy) {
    if (!text.empty()) text += "; ";
    text += directive.name;
    for (const auto& source : directive.sources) text += " " + source;
    // Additions only extend directives the policy already has; one naming another directive is
    // left out.
    for (const auto& addition : additions)
      if (addition.name == directive.name)
        for (const auto& source : addition.sources) text += " " + source;
  }
  return text;
}

bool opener_allows(const AppContext& context, std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  // Lowered because schemes ignore case: "HTTPS:x" gives "https". The comparison below is exact,
  // so opener_schemes must be configured in lower case, without the colon.
  const std::string scheme = ascii_lower(url.substr(0, colon));
  if (!std::all_of(scheme.begin(), scheme.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }))
    return false;
  return std::find(context.opener_schemes.begin(), context.opener_schemes.end(), scheme) != context.opener_schemes.end();
}

}  // namespace tg
