# Scripts the program runs in the page are kept as .js files, so node reads them as the page's
# tools do, and compiled in: tunegrove_embed_scripts(TARGET a.js b.js …) checks each with
# `node --check` and turns NAME.js into generated/NAME_js.hpp, which holds
# `inline constexpr std::string_view tg::scripts::NAME_js`. Data files that tests share with the
# page's tests (tests/data/*.json) are compiled into the tests the same way:
# tunegrove_embed_test_data(TARGET a.json …) turns NAME.json into generated/NAME_json.hpp with
# `tg::test_data::NAME_json`, so no test reads the checkout at run time. Run with -P, this file
# writes one such header (SCRIPT, HEADER, NAME and NAMESPACE given).

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ ${SCRIPT} text)
  string(FIND "${text}" ")tgjs\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${SCRIPT} holds the raw string's closing mark )tgjs\"")
  endif()
  file(WRITE ${HEADER} "#pragma once\n// Made at build time from ${SCRIPT}.\n#include <string_view>\n"
       "namespace ${NAMESPACE} {\ninline constexpr std::string_view ${NAME} = R\"tgjs(${text})tgjs\";\n}\n")
  return()
endif()

find_program(NODE_EXECUTABLE node REQUIRED)

# NAME.EXT becomes generated/NAME_EXT.hpp holding `NAMESPACE::NAME_EXT`, after the commands of
# CHECK (a list, possibly empty) have accepted the file.
function(tunegrove_embed_file target namespace file check comment)
  get_filename_component(name ${file} NAME_WE)
  get_filename_component(ext ${file} LAST_EXT)
  string(SUBSTRING ${ext} 1 -1 ext)
  set(header ${CMAKE_BINARY_DIR}/generated/${name}_${ext}.hpp)
  add_custom_command(
    OUTPUT ${header}
    ${check}
    COMMAND ${CMAKE_COMMAND} -DSCRIPT=${file} -DHEADER=${header} -DNAME=${name}_${ext} -DNAMESPACE=${namespace}
            -P ${CMAKE_SOURCE_DIR}/cmake/embedded_scripts.cmake
    DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/embedded_scripts.cmake
    COMMENT "${comment} ${name}.${ext}"
    VERBATIM)
  target_sources(${target} PRIVATE ${header})
endfunction()

function(tunegrove_embed_scripts target)
  foreach(script ${ARGN})
    tunegrove_embed_file(${target} tg::scripts ${script} "COMMAND;${NODE_EXECUTABLE};--check;${script}"
                         "Checking and embedding")
  endforeach()
endfunction()

function(tunegrove_embed_test_data target)
  foreach(data ${ARGN})
    tunegrove_embed_file(${target} tg::test_data ${data} "" "Embedding")
  endforeach()
endfunction()
