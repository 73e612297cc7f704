# SPDX-License-Identifier: GPL-2.0-or-later
# What `cmake --install` puts where, in the freedesktop and GNU places, and the Debian package made of it.
# (GNUInstallDirs and KORVA_DATA_FROM_BIN are set up at the top, before the programs.)
set(KORVA_MAN_DATADIR ${CMAKE_INSTALL_FULL_DATADIR}/korva)
set(KORVA_MAN_MODULEDIR ${CMAKE_INSTALL_FULL_LIBDIR}/korva)

install(TARGETS korva korva-play korva-bsv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The modules install themselves (cmake/Modules.cmake).
install(FILES ${PROJECT_BINARY_DIR}/assets/screen1.bsv ${PROJECT_BINARY_DIR}/assets/screen2.bsv
              ${PROJECT_SOURCE_DIR}/assets/picture.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/korva)

# Manual pages: the version and the folders filled in, then compressed as man expects them.
set(man_pages "")
foreach(page app/korva.1 tools/play/korva-play.1 tools/bsv/korva-bsv.1)
  get_filename_component(name ${page} NAME)
  configure_file(${PROJECT_SOURCE_DIR}/${page} ${PROJECT_BINARY_DIR}/man/${name} @ONLY)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/man/${name}.gz
    COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/man/${name}
    DEPENDS ${PROJECT_BINARY_DIR}/man/${name}
    VERBATIM)
  list(APPEND man_pages ${PROJECT_BINARY_DIR}/man/${name}.gz)
endforeach()
add_custom_target(korva_man ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/korva.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${KORVA_ICON_SIZES})
  install(FILES ${PROJECT_BINARY_DIR}/assets/icons/${size}x${size}/korva.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/completions/korva ${PROJECT_SOURCE_DIR}/packaging/completions/korva-play
              ${PROJECT_SOURCE_DIR}/packaging/completions/korva-bsv
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSES.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB: the package's dependencies on shared libraries are worked out by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME korva)
set(CPACK_PACKAGE_VENDOR "the korva developers")
set(CPACK_PACKAGE_CONTACT "the korva developers <korva@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small PC greeting card with a picture, twinkling lights and a tune")
set(CPACK_PACKAGE_DESCRIPTION
    "korva shows a four-colour 320 x 200 Christmas picture, twenty twinkling lights and a five-line greeting,\n"
    "then plays its tune on the loudspeaker while the lights change, exactly as the PC card it ports did.\n"
    "It comes with korva-play, which plays music strings, and korva-bsv, which turns a PNG into the card's\n"
    "picture files and back.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
include(CPack)
