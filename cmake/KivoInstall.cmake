# Desktop integration and documentation installed beside the program (cmake --install build --prefix P):
# desktop entry, icons, AppStream metainfo, D-Bus activation and interface files, man page, copyright and changelog. The program itself, its page
# scripts and notice files are installed by app/ and DurUDOr/.
set(KIVO_APP_ID example.kivocloud.kivoSSO)
set(KIVO_DESKTOP_DIR ${PROJECT_SOURCE_DIR}/resources/desktop)
set(KIVO_ICON_DIR ${PROJECT_SOURCE_DIR}/resources/icons)
set(KIVO_GEN_DIR ${PROJECT_BINARY_DIR}/install-files)

install(FILES ${KIVO_DESKTOP_DIR}/${KIVO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KIVO_DESKTOP_DIR}/${KIVO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${KIVO_ICON_DIR}/hicolor/${size}x${size}/apps/${KIVO_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
# A bus call starts the window when it is not running; the interface description is for other programs' authors.
# The activation file names the program where this installation puts it, so it is written at install time: the
# prefix given then (cmake --install --prefix P; /usr for the package, which CPack installs with DESTDIR), not the
# one the tree was configured with.
install(CODE "
  set(CMAKE_INSTALL_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(kivo_service \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/dbus-1/services/${KIVO_APP_ID}.service\")
  message(STATUS \"Installing: \${kivo_service}\")
  configure_file(\"${KIVO_DESKTOP_DIR}/${KIVO_APP_ID}.service.in\" \"\${kivo_service}\" @ONLY)
")
install(FILES ${KIVO_DESKTOP_DIR}/${KIVO_APP_ID}.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/interfaces)
install(FILES ${KIVO_ICON_DIR}/${KIVO_APP_ID}.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Compressed without a time stamp, so the package is reproducible.
find_program(KIVO_GZIP gzip REQUIRED)
function(kivo_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${KIVO_GZIP} -9 -n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()
file(MAKE_DIRECTORY ${KIVO_GEN_DIR})
kivo_gzip(${KIVO_DESKTOP_DIR}/kivoSSO.1 ${KIVO_GEN_DIR}/kivoSSO.1.gz)
kivo_gzip(${KIVO_DESKTOP_DIR}/changelog ${KIVO_GEN_DIR}/changelog.gz)
add_custom_target(kivo_install_files ALL DEPENDS ${KIVO_GEN_DIR}/kivoSSO.1.gz ${KIVO_GEN_DIR}/changelog.gz)
install(FILES ${KIVO_GEN_DIR}/kivoSSO.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The copyright file carries the full license texts of what is compiled into the program (machine-readable
# format: blank lines inside a text become " .").
function(kivo_dep5_text file var)
  file(READ ${file} text)
  string(STRIP "${text}" text)
  string(REPLACE "\n" "\n " text " ${text}")
  string(REGEX REPLACE "\n[ \t]+\n" "\n .\n" text "${text}")
  string(REGEX REPLACE "\n[ \t]+\n" "\n .\n" text "${text}")
  string(REGEX REPLACE "[ \t]+\n" "\n" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()
kivo_dep5_text(${PROJECT_SOURCE_DIR}/resources/fonts/Delius-OFL.txt KIVO_DELIUS_OFL_DEP5)
kivo_dep5_text(${PROJECT_SOURCE_DIR}/resources/fonts/Iosevka-OFL.txt KIVO_IOSEVKA_OFL_DEP5)
configure_file(${KIVO_DESKTOP_DIR}/copyright.in ${KIVO_GEN_DIR}/copyright @ONLY)
# Named after the Debian package, which is lower case.
install(FILES ${KIVO_GEN_DIR}/copyright ${KIVO_GEN_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kivosso)
