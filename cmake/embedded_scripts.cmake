# Scripts the program runs in the page are kept as .js files, so node reads them as the page's
# tools do, and compiled in: tunegrove_embed_scripts(TARGET a.js b.js …) checks each with
# `node --check` and turns NAME.js into generated/NAME_js.hpp, which holds
# `inline constexpr std::string_view tg::scripts::NAME_js`. Run with -P, this file writes one
# such header (SCRIPT, HEADER and NAME given).

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ ${SCRIPT} text)
  string(FIND "${text}" ")tgjs\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${SCRIPT} holds the raw string's closing mark )tgjs\"")
  endif()
  file(WRITE ${HEADER} "#pragma once\n// Made at build time from ${SCRIPT}.\n#include <string_view>\n"
       "namespace tg::scripts {\ninline constexpr std::string_view ${NAME} = R\"tgjs(${text})tgjs\";\n}\n")
  return()
endif()

find_program(NODE_EXECUTABLE node REQUIRED)

function(tunegrove_embed_scripts target)
  foreach(script ${ARGN})
    get_filename_component(name ${script} NAME_WE)
    set(header ${CMAKE_BINARY_DIR}/generated/${name}_js.hpp)
    add_custom_command(
      OUTPUT ${header}
      COMMAND ${NODE_EXECUTABLE} --check ${script}
      COMMAND ${CMAKE_COMMAND} -DSCRIPT=${script} -DHEADER=${header} -DNAME=${name}_js
              -P ${CMAKE_SOURCE_DIR}/cmake/embedded_scripts.cmake
      DEPENDS ${script} ${CMAKE_SOURCE_DIR}/cmake/embedded_scripts.cmake
      COMMENT "Checking and embedding ${name}.js"
      VERBATIM)
    target_sources(${target} PRIVATE ${header})
  endforeach()
endfunction()
