/*
 * Turns the service list into a compile-time table and resolves a service's base address from it.
 */
#include "net/outside_services.hpp"

#include "net/http_client.hpp"

namespace tg {

namespace {

constexpr OutsideServiceRow rows[] = {
#define TG_OUTSIDE_SERVICE(name, variable, base) {OutsideService::name, #name, variable, base},
#include "outside_services.inc"
#undef TG_OUTSIDE_SERVICE
};

}  // namespace

std::span<const OutsideServiceRow> outside_services() { return rows; }

std::string outside_service_base(OutsideService service) {
  // The enum and the table expand the same list, so the enum value is the row index.
  const OutsideServiceRow& row = rows[static_cast<std::size_t>(service)];
  return service_base_from_env(std::string(row.variable).c_str(), row.default_base);
}

}  // namespace tg
