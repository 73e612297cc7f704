# SPDX-License-Identifier: GPL-2.0-or-later
# What `cmake --install` puts where, in the freedesktop and GNU places, and the Debian package made of it.
# (GNUInstallDirs is set up at the top and KORVA_DATA_FROM_BIN in cmake/Config.cmake, before the programs.)
install(TARGETS korva korva-play korva-bsv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The modules install themselves (cmake/Modules.cmake).
install(FILES ${PROJECT_BINARY_DIR}/assets/screen1.bsv ${PROJECT_BINARY_DIR}/assets/screen2.bsv
              ${PROJECT_SOURCE_DIR}/assets/picture.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/korva)

# Manual pages: the version and the installed folders filled in as they are installed, so that a page
# names the prefix given to `cmake --install --prefix`, then compressed as man expects them.
install(CODE "
  set(PROJECT_VERSION ${PROJECT_VERSION})
  set(KORVA_DATA_FROM_BIN ${KORVA_DATA_FROM_BIN})
  set(KORVA_MAN_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(KORVA_MAN_BUILD_DIR ${PROJECT_BINARY_DIR}/man)
  set(KORVA_MAN_DATADIR \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/korva)
  set(KORVA_MAN_MODULEDIR \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/korva)
  set(KORVA_MAN_DESTINATION \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1)
  include(${PROJECT_SOURCE_DIR}/cmake/InstallManPages.cmake)")

install(FILES ${PROJECT_SOURCE_DIR}/packaging/korva.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size ${KORVA_ICON_SIZES})
  install(FILES ${PROJECT_BINARY_DIR}/assets/icons/${size}x${size}/korva.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/completions/korva ${PROJECT_SOURCE_DIR}/packaging/completions/korva-play
              ${PROJECT_SOURCE_DIR}/packaging/completions/korva-bsv
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# The software centres' description of the program (AppStream), under its component id.
set(KORVA_APPSTREAM_ID "org.example.korva" CACHE STRING
    "The AppStream component id, a reversed domain name of whoever publishes korva")
configure_file(${PROJECT_SOURCE_DIR}/packaging/korva.metainfo.xml ${PROJECT_BINARY_DIR}/packaging/${KORVA_APPSTREAM_ID}.metainfo.xml
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${KORVA_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The web page, so that an installed korva can hand it on: the single file to send and the site to serve,
# from a web build made beforehand (scripts/web); none when no folder is named.
set(KORVA_WEB_BUILD "" CACHE PATH "A web build (scripts/web) whose page is installed in share/korva/web")
if(KORVA_WEB_BUILD)
  install(FILES ${KORVA_WEB_BUILD}/korva.html DESTINATION ${CMAKE_INSTALL_DATADIR}/korva/web)
  install(DIRECTORY ${KORVA_WEB_BUILD}/site/ DESTINATION ${CMAKE_INSTALL_DATADIR}/korva/web/site)
endif()

# Who makes the package: in its control file and its changelog. A packager gives their own.
set(KORVA_PACKAGE_MAINTAINER "korva packager <packager@example.org>" CACHE STRING
    "The Debian package's maintainer, as NAME <ADDRESS>")
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/packaging/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(korva_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/korva.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME korva)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSES.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB: the package's dependencies on shared libraries are worked out by dpkg-shlibdeps; the
# programs and modules are stripped (cmake/Buildflags.cmake gives them Debian's hardening).
set(CPACK_PACKAGE_NAME korva)
set(CPACK_PACKAGE_VENDOR "the korva developers")
set(CPACK_PACKAGE_CONTACT "${KORVA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small PC greeting card with a picture, twinkling lights and a tune")
# One string (a list would show its semicolons), lines of at most 80 columns, after the summary.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "korva shows a four-colour 320 x 200 Christmas picture, twenty twinkling
lights and a five-line greeting, then plays its tune on the loudspeaker
while the lights change, exactly as the PC card it ports did.
It comes with korva-play, which plays music strings, and korva-bsv, which
turns a PNG into the card's picture files and back.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_STRIP_FILES ON)
include(CPack)
