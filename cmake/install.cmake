# Installation and the Debian package: the two programs, the generated
# pictures and sounds, the man pages (from scdoc), the desktop entry and the
# icon drawn by the asset generator.
#   cmake --install BUILD [--prefix DIR]        installs
#   cpack --config BUILD/CPackConfig.cmake      builds grelmont_VERSION_ARCH.deb
include(GNUInstallDirs)

find_program(SCDOC scdoc REQUIRED)
set(man_pages grelmont.6 grelmont-replay.6 grelmont-server.8)
set(built_man_pages "")
foreach(page IN LISTS man_pages)
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.scd)
  set(output ${CMAKE_BINARY_DIR}/man/${page})
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${SCDOC} < ${source} > ${output}
    DEPENDS ${source} VERBATIM)
  list(APPEND built_man_pages ${output})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${built_man_pages})

install(TARGETS grelmont grelmont-replay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${GRELMONT_ASSET_DIR}/GM2.bmp ${GRELMONT_ASSET_DIR}/cell111.bmp
        DESTINATION ${GRELMONT_INSTALL_DATA_DIR})
install(DIRECTORY ${GRELMONT_ASSET_DIR}/sounds DESTINATION ${GRELMONT_INSTALL_DATA_DIR})
foreach(page IN LISTS built_man_pages)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()

# The meeting server and its systemd unit.
install(TARGETS grelmont-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(GRELMONT_SERVER_UNIT ${CMAKE_BINARY_DIR}/grelmont-server.service)
set(BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
configure_file(${PROJECT_SOURCE_DIR}/docs/systemd/grelmont-server.service ${GRELMONT_SERVER_UNIT} @ONLY)
install(FILES ${GRELMONT_SERVER_UNIT} DESTINATION lib/systemd/system)
install(FILES ${PROJECT_SOURCE_DIR}/docs/grelmont.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${GRELMONT_ASSET_DIR}/grelmont.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME grelmont)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small arcade shooter: invaders, bunkers, a hero cannon and a UFO")
set(CPACK_PACKAGE_CONTACT "Grelmont developers <grelmont@invalid>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The text's font is found at run time through fontconfig.
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-unifont)
# The package installs where the programs look for their data.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
