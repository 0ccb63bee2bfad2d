#pragma once
// The application's fixed configuration (config/app.json, embedded at build time) and the
// embedded page, built once before the window runs.

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/identity.hpp"
#include "host/assets.hpp"

namespace tg {

/// The one window.
struct WindowConfig {
  std::string label;
  std::string url;  // the page, from the asset table
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
};

/// One directive of the page's content security policy and its sources, in policy order.
struct PolicyDirective {
  std::string name;
  std::vector<std::string> sources;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::vector<std::string> authors;
  std::string short_name;
  std::string dev_url;

  WindowConfig window;
  /// Directives as configured, the development-server sources already dropped in release builds.
  std::vector<PolicyDirective> policy;
  /// Patterns of the local-file scope that win over any grant ("$HOME" and "**" as in globs).
  std::vector<std::string> local_file_deny;
  /// Address schemes the page may hand to the system's default handler.
  std::vector<std::string> opener_schemes;
  std::vector<std::string> bundle_icons;

  std::span<const EmbeddedAsset> assets;
  std::span<const unsigned char> window_icon_png;
};

/// Builds the application context (configuration and embedded assets); throws on a damaged
/// configuration, which start-up reports as a failed context build.
AppContext build_app_context();

/// The policy text sent with every page response. `additions` join the sources of their
/// directives: the origins of a form's own loopback listeners (the --serve bridge, the
/// window's file listener).
std::string content_security_policy(const AppContext& context, const std::vector<PolicyDirective>& additions = {});

/// Whether the opener may hand `url` to the system (its scheme is one of opener_schemes).
bool opener_allows(const AppContext& context, std::string_view url);

}  // namespace tg
