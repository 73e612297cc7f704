# SPDX-License-Identifier: GPL-2.0-or-later
# What the build holds, decided here once: the CMake files test these variables, and the sources the
# macros of the same names in one generated header, "korva/config.h" (cmake/config.h.in), with the version
# and the installed layout. No target or file has a definition of its own.
if(TARGET PNG::PNG)
  set(KORVA_PNG ON)
else()
  set(KORVA_PNG OFF)
endif()
set(KORVA_LIVE_HOST ${KORVA_LIVE})
set(KORVA_VIDEO_OUTPUT ${KORVA_VIDEO})

# The installed programs find their data folder from their own location, so that an install into any
# prefix, or one moved with its prefix, finds its pictures.
file(RELATIVE_PATH KORVA_DATA_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/korva)
# Their modules likewise (LIBDIR/korva), and in the build tree at the same place from bin/.
file(RELATIVE_PATH KORVA_MODULE_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/korva)

configure_file(${CMAKE_CURRENT_LIST_DIR}/config.h.in ${PROJECT_BINARY_DIR}/generated/korva/config.h @ONLY)
# Every file may include it; it names no layer.
include_directories(${PROJECT_BINARY_DIR}/generated)
