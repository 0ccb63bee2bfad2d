# Run by `cmake --install`: writes the desktop entry with Exec naming the installed executable.
# Expects PRODUCT_NAME, DESCRIPTION, IDENTIFIER, BINDIR and DATADIR.
set(BINARY "${CMAKE_INSTALL_PREFIX}/${BINDIR}/tunegrove")
# A path with a space or a quote is quoted as the desktop entry rules want.
if(BINARY MATCHES "[ \t\"'\\\\$`]")
  string(REGEX REPLACE "([\"\\\\$`])" "\\\\\\1" BINARY "${BINARY}")
  set(BINARY "\"${BINARY}\"")
endif()
set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${DATADIR}/applications/${IDENTIFIER}.desktop")
message(STATUS "Installing: ${entry}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/com.orvel.tunegrove.desktop.in "${entry}" @ONLY)
