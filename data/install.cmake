# The program as a desktop installs it: the executable, a desktop entry and AppStream metainfo
# named after the identifier, and the icons in the hicolor theme. The texts come from
# config/app.json, so the menu shows what the window and the package information say.

file(READ ${CMAKE_SOURCE_DIR}/config/app.json TUNEGROVE_APP_JSON)
string(JSON IDENTIFIER GET "${TUNEGROVE_APP_JSON}" identifier)
string(JSON PRODUCT_NAME GET "${TUNEGROVE_APP_JSON}" productName)
string(JSON DESCRIPTION GET "${TUNEGROVE_APP_JSON}" description)
string(JSON VERSION GET "${TUNEGROVE_APP_JSON}" version)
string(JSON AUTHORS GET "${TUNEGROVE_APP_JSON}" authors 0)

install(TARGETS tunegrove RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The desktop entry names the executable where this install put it: the prefix is known only
# when installing (cmake --install --prefix), so the entry is written then.
install(CODE "set(PRODUCT_NAME [[${PRODUCT_NAME}]])
  set(DESCRIPTION [[${DESCRIPTION}]])
  set(IDENTIFIER [[${IDENTIFIER}]])
  set(BINDIR [[${CMAKE_INSTALL_BINDIR}]])
  set(DATADIR [[${CMAKE_INSTALL_DATADIR}]])
  include([[${CMAKE_CURRENT_LIST_DIR}/desktop_entry.cmake]])")
set(BINARY tunegrove)
configure_file(${CMAKE_CURRENT_LIST_DIR}/com.orvel.tunegrove.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/data/${IDENTIFIER}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/data/${IDENTIFIER}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Source picture, theme size.
foreach(icon "16x16.png;16x16" "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
  list(GET icon 0 source)
  list(GET icon 1 size)
  install(FILES ${CMAKE_SOURCE_DIR}/config/icons/${source}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps RENAME ${IDENTIFIER}.png)
endforeach()
