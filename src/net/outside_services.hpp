#pragma once
// The outside services the core reaches, listed once in config/outside-services.json (name,
// environment variable, default base) and compiled in from there. The variable, when set and not
// empty, replaces the service's scheme, host and port, so tests and benchmarks point a service at a
// fake on 127.0.0.1; the scripts that do so read the same file, so none can miss one.

#include <span>
#include <string>
#include <string_view>

namespace tg {

enum class OutsideService {
#define TG_OUTSIDE_SERVICE(name, variable, base) name,
#include "outside_services.inc"
#undef TG_OUTSIDE_SERVICE
};

struct OutsideServiceRow {
  OutsideService service;
  std::string_view name;
  /// The environment variable that replaces the default base.
  std::string_view variable;
  std::string_view default_base;
};

/// Every service, in the file's order.
std::span<const OutsideServiceRow> outside_services();

/// The service's base address (trailing "/" removed): its variable's value when set, else its default.
std::string outside_service_base(OutsideService service);

}  // namespace tg
