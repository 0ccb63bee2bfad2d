# The page (ui/) is built with npm at build time and packed, Brotli-compressed, into a
# generated C++ table of the core together with config/app.json and the window icon.

set(UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(UI_DIST ${CMAKE_BINARY_DIR}/ui-dist)
set(UI_STAMP ${CMAKE_BINARY_DIR}/ui-dist.stamp)
set(UI_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/ui_assets.cpp)

find_program(NPM_EXECUTABLE npm REQUIRED)

file(GLOB_RECURSE UI_SOURCES CONFIGURE_DEPENDS ${UI_DIR}/src/* ${UI_DIR}/public/*)
list(FILTER UI_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$")

# The debug (test) build carries the widget lab page for the browser tests; the release asset table never does.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(UI_WIDGET_LAB 1)
else()
  set(UI_WIDGET_LAB 0)
endif()

add_custom_command(
  OUTPUT ${UI_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env TUNEGROVE_WIDGET_LAB=${UI_WIDGET_LAB} ${NPM_EXECUTABLE} run --silent build -- --outDir ${UI_DIST} --emptyOutDir --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${UI_STAMP}
  WORKING_DIRECTORY ${UI_DIR}
  DEPENDS ${UI_SOURCES} ${UI_DIR}/index.html ${UI_DIR}/package.json ${UI_DIR}/package-lock.json
          ${UI_DIR}/vite.config.ts ${UI_DIR}/tsconfig.json
  COMMENT "Building the page (ui/)"
  VERBATIM)

add_executable(asset_pack ${CMAKE_SOURCE_DIR}/cmake/asset_pack.cpp)
target_link_libraries(asset_pack PRIVATE PkgConfig::BROTLI)

add_custom_command(
  OUTPUT ${UI_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:asset_pack>
          ${UI_ASSETS_CPP} ${CMAKE_SOURCE_DIR}/config/app.json ${CMAKE_SOURCE_DIR}/config/icons/128x128.png ${UI_DIST}
  DEPENDS asset_pack ${UI_STAMP} ${CMAKE_SOURCE_DIR}/config/app.json ${CMAKE_SOURCE_DIR}/config/icons/128x128.png
  COMMENT "Packing the page into the executable"
  VERBATIM)

target_sources(tunegrove_core PRIVATE ${UI_ASSETS_CPP})
