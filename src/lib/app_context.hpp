#pragma once
// The application's fixed configuration, built once before the window runs.

#include <string>

namespace tg {

inline constexpr const char* app_identifier = "com.orvel.tunegrove";
inline constexpr const char* product_name = "Tunegrove";

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
};

/// Builds the application context (configuration and embedded assets).
AppContext build_app_context();

}  // namespace tg
