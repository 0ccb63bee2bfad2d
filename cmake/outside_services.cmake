# The outside services the core reaches (config/outside-services.json: name, environment variable,
# default base) become generated/outside_services.inc, one TG_OUTSIDE_SERVICE(name, "variable",
# "base") row each, which src/net/outside_services.hpp expands. The scripts that point the services
# at 127.0.0.1 read the same file.

set(services_json ${CMAKE_SOURCE_DIR}/config/outside-services.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${services_json})
file(READ ${services_json} services_text)
string(JSON service_count LENGTH "${services_text}")
math(EXPR service_last "${service_count} - 1")
set(service_rows "// Made at configure time from config/outside-services.json.\n")
foreach(i RANGE ${service_last})
  string(JSON name GET "${services_text}" ${i} name)
  string(JSON variable GET "${services_text}" ${i} variable)
  string(JSON base GET "${services_text}" ${i} base)
  string(APPEND service_rows "TG_OUTSIDE_SERVICE(${name}, \"${variable}\", \"${base}\")\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/outside_services.inc CONTENT "${service_rows}")
